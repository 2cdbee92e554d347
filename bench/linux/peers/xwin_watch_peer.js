// x-win's subscribeActiveWindow() as a watcher: one JSON line
// ({"pid", "title", "window"}) each time it calls back, at its default
// interval. x-win is loaded from the folder named by the first argument
// (scripts/bench-changes installs it there from the npm registry).
"use strict";
const path = require("path");
const xwin = require(path.join(process.argv[2], "node_modules", "@miniben90", "x-win"));

xwin.subscribeActiveWindow((error, window) => {
  const reply = error ? { error: String(error) } : { pid: window.info.processId, title: window.title, window: window.id };
  process.stdout.write(JSON.stringify(reply) + "\n");
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
