#!/usr/bin/env node
// A parent application in a few lines: asks foveal once a second and prints
// what the user is looking at.
//
//   node ask-every-second.mjs [--count N] [COMMAND [ARGS...]]
//   node examples/parents/ask-every-second.mjs build/foveal-sim examples/textedit.json
//
// COMMAND defaults to `foveal` on PATH.

// The client installed beside the parent (npm), else the one in this
// repository, else the one the foveal package installs beside these examples
// (they sit in share/doc/foveal/examples/parents/, the client in share/foveal/).
const { spawnFoveal } = await import('foveal')
  .catch(() => import('../../clients/node/index.js'))
  .catch(() => import('../../../../foveal/clients/node/index.js'));

let args = process.argv.slice(2);
let count = Infinity;
if (args[0] === '--count') {
  count = Number(args[1]);
  args = args.slice(2);
}
const [command = 'foveal', ...rest] = args;

const foveal = spawnFoveal({ command, args: rest });
process.on('SIGINT', () => foveal.close().then(() => process.exit(0)));

for (let asked = 0; asked < count; asked += 1) {
  if (asked > 0) await new Promise((resolve) => setTimeout(resolve, 1000));
  const time = new Date().toTimeString().slice(0, 8);
  try {
    // The editors whose text foveal may read: GNOME Text Editor on Linux, TextEdit elsewhere.
    const reply = await foveal.snapshot({ contentApps: ['org.gnome.texteditor', 'com.apple.textedit'] });
    console.log(`${time}  ${describe(reply)}`);
  } catch (error) {
    console.log(`${time}  (no answer: ${error.message})`);
  }
}
await foveal.close();

function describe(reply) {
  const why = {
    locked: 'the screen is locked',
    'no-window': 'no window that can be read',
    excluded: 'an excluded application',
    permission: 'no accessibility permission',
    unavailable: 'the request was refused',
  };
  if (!reply.appId) return reply.reason === 'no-window' ? 'no application in front' : why[reply.reason] ?? reply.reason;
  const parts = [reply.appName];
  if (reply.browser) parts.push('(a web browser: its name only)');
  if (reply.title !== undefined) parts.push(reply.title === '' ? '(untitled)' : reply.title);
  if (reply.reason) parts.push(`(${why[reply.reason]})`);
  const content = reply.content;
  if (content?.status === 'captured') {
    parts.push(`“${cut(content.body, 60)}”${content.selection ? ` selected “${cut(content.selection, 30)}”` : ''}`);
  } else if (content) {
    parts.push(`(text: ${content.status})`);
  }
  return parts.join(' — ');
}

// The first characters of a text, on one line.
function cut(text, length) {
  const line = text.replace(/\s+/g, ' ').trim();
  const characters = [...line];
  return characters.length > length ? `${characters.slice(0, length).join('')}…` : line;
}
