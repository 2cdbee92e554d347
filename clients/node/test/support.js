// What the client tests share: where the built foveal-sim and the stand-in
// child are, and small desktop files written for one test.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const examples = path.join(repoRoot, 'examples');
export const standIn = path.join(repoRoot, 'clients/testing/stand-in-child');
export const fovealSim = process.env.FOVEAL_SIM ?? path.join(repoRoot, 'build/foveal-sim');

if (!fs.existsSync(fovealSim)) {
  throw new Error(`${fovealSim} is not built: run scripts/build first, or set FOVEAL_SIM`);
}

/** A fresh folder that is removed when the process ends. */
export function tempFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'foveal-'));
  process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

/** Writes a desktop file and returns its path. */
export function writeDesktop(desktop, folder = tempFolder()) {
  const file = path.join(folder, 'desktop.json');
  fs.writeFileSync(file, JSON.stringify(desktop));
  return file;
}

/** A TextEdit desktop with one window and its focused text, like examples/textedit.json. */
export function textEditDesktop({ title = 'Notes.txt', text = 'Hello, world', selection = [7, 5], pid = 412 } = {}) {
  return {
    frontmost: {
      bundleIdentifier: 'com.apple.TextEdit',
      localizedName: 'TextEdit',
      processIdentifier: pid,
      bundleURL: 'file:///System/Applications/TextEdit.app/',
      bundle: { CFBundleURLTypes: [] },
    },
    trusted: true,
    elements: {
      app: { attributes: { AXFocusedWindow: { element: 'win' }, AXFocusedUIElement: { element: 'body' } } },
      win: { hash: 7, attributes: { AXTitle: { string: title }, AXDocument: { string: 'file:///tmp/Notes.txt' } } },
      body: {
        text,
        attributes: {
          AXRole: { string: 'AXTextArea' },
          AXWindow: { element: 'win' },
          AXNumberOfCharacters: { number: text.length },
          AXSelectedTextRange: { range: selection },
        },
      },
    },
  };
}

/** Whether a process with this id still runs (a zombie waiting to be reaped does not). */
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

/**
 * Whether the process has stopped running within a few seconds: a signal
 * takes effect at the kernel's pace, not at once.
 */
export async function endsSoon(pid) {
  for (let waited = 0; waited < 5000; waited += 10) {
    if (!alive(pid)) return true;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return false;
}
