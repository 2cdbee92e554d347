// The client in a parent process of its own: an idle client does not keep
// the parent alive, and `await close()` returns.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { examples, fovealSim } from './support.js';

const client = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../index.js');

function runParent(body) {
  const script = `import { spawnFoveal } from ${JSON.stringify(client)};
const foveal = spawnFoveal({ command: ${JSON.stringify(fovealSim)},
  args: [${JSON.stringify(path.join(examples, 'textedit.json'))}], ownPid: null });
${body}`;
  return new Promise((resolve) => {
    // The limit only stops a parent that would otherwise never end.
    execFile(process.execPath, ['--input-type=module', '-e', script], { timeout: 20000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code ?? error.signal : 0, stdout, stderr }));
  });
}

describe('the parent process', () => {
  const cases = [
    ['runs on after await close()', `console.log((await foveal.snapshot()).title);
await foveal.close();
console.log('closed');`, 'Notes.txt\nclosed\n'],
    ['ends by itself with an idle client it never closed', `console.log((await foveal.snapshot()).title);`,
      'Notes.txt\n'],
    ['ends by itself with a client it never used', `console.log('unused');`, 'unused\n'],
  ];
  for (const [name, body, expected] of cases) {
    it(name, async () => {
      const { code, stdout, stderr } = await runParent(body);
      assert.equal(stderr, '');
      assert.equal(code, 0);
      assert.equal(stdout, expected);
    });
  }
});
