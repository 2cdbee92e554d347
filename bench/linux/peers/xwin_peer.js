// x-win's activeWindow() as a long-running process: one line in, one JSON
// line out ({"pid", "title", "name", "window"}), as foveal's benchmark drives
// every approach. x-win is loaded from the folder named by the first argument
// (scripts/bench-linux installs it there from the npm registry).
"use strict";
const path = require("path");
const readline = require("readline");
const xwin = require(path.join(process.argv[2], "node_modules", "@miniben90", "x-win"));

const lines = readline.createInterface({ input: process.stdin, terminal: false });
lines.on("line", () => {
  let reply;
  try {
    const window = xwin.activeWindow();
    const info = window.info;
    reply = { pid: info.processId, title: window.title, name: info.name, window: window.id };
  } catch (error) {
    reply = { error: String(error) };
  }
  process.stdout.write(JSON.stringify(reply) + "\n");
});
lines.on("close", () => process.exit(0));
