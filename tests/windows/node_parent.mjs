// A parent on Windows, run by Node's own Windows build under Wine: the client
// from an npm-style node_modules (foveal, and foveal-win32-x64 with the
// Windows programs, as npm lays them out), started by its bare names as a
// parent on Windows starts it, asked one snapshot each. Prints the replies
// as one JSON line.
//
//   node.exe node_parent.mjs DESKTOP.json
import { spawnFoveal, bundledCommand } from 'foveal';

const desktop = process.argv[2];
const replies = {};
for (const [name, args] of [['foveal', []], ['foveal-sim', [desktop]]]) {
  const foveal = spawnFoveal({ command: name, args });
  try {
    replies[name] = { command: bundledCommand(name), reply: await foveal.snapshot() };
  } finally {
    await foveal.close();
  }
}
console.log(JSON.stringify(replies));
