// The example parent (examples/parents/ask-every-second.mjs) against foveal-sim.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { describe, it } from 'node:test';
import { examples, fovealSim, textEditDesktop, writeDesktop } from './support.js';

const script = path.join(examples, 'parents/ask-every-second.mjs');

function run(args) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [script, ...args], { timeout: 30000 }, (error, stdout, stderr) =>
      (error ? reject(error) : resolve({ stdout, stderr })));
  });
}

describe('the example parent', () => {
  const long = 'A first line\nthat goes on and on, '.repeat(10);
  const cases = [
    ['a window with its text', path.join(examples, 'textedit.json'), 'TextEdit — Notes.txt — “Hello, world” selected “world”'],
    ['a browser', path.join(examples, 'browser.json'), 'Safari — (a web browser: its name only)'],
    ['a locked screen', path.join(examples, 'locked.json'), 'the screen is locked'],
    ['a long text, cut on one line', writeDesktop(textEditDesktop({ title: 'Long', text: long, selection: [0, 0] })),
      `TextEdit — Long — “${long.replace(/\s+/g, ' ').slice(0, 60)}…”`],
  ];
  for (const [name, desktop, expected] of cases) {
    it(`prints ${name} once a second`, async () => {
      const { stdout, stderr } = await run(['--count', '2', fovealSim, desktop]);
      assert.equal(stderr, '');
      const lines = stdout.split('\n').filter(Boolean);
      assert.equal(lines.length, 2);
      for (const line of lines) assert.match(line, /^\d\d:\d\d:\d\d {2}/);
      assert.deepEqual(lines.map((line) => line.slice(10)), [expected, expected]);
    });
  }

  it('says why there is no answer and goes on', async () => {
    const { stdout } = await run(['--count', '2', '/nonexistent/foveal']);
    const lines = stdout.split('\n').filter(Boolean).map((line) => line.slice(10));
    // The child made with the client fails the first call; the second call's
    // fails the same way, so the client says it will not try again.
    const failed = '(no answer: could not start foveal: spawn /nonexistent/foveal ENOENT';
    assert.deepEqual(lines, [`${failed})`, `${failed}; it failed so at its start twice in a row and is not started`
      + ' again (close() this client and spawn a new one to try again))']);
  });
});
