// The client against the built foveal-sim: every reply shape, ordering,
// desktops switched under a running child, large replies, the parent's pid.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { spawnFoveal, FovealExitError, FovealClosedError } from '../index.js';
import { alive, examples, fovealSim, tempFolder, textEditDesktop, writeDesktop } from './support.js';

const TEXTEDIT = { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412 };
const NOTES = { ...TEXTEDIT, title: 'Notes.txt', url: 'file:///Users/me/Notes.txt', windowId: '140737488355328' };
const EMPTY = { body: '', selection: '', truncated: false };
const allowed = { contentApps: ['com.apple.textedit'] };

// foveal-sim on one desktop file; ownPid left out so that the examples' pid
// 412 cannot meet the test runner's own. The timeout is far above foveal-sim's
// answers, so that a busy machine cannot make one look hung.
function sim(desktop, options = {}) {
  return spawnFoveal({ command: fovealSim, args: [desktop], ownPid: null, timeoutMs: 20000, ...options });
}

describe('every reply shape', () => {
  const cases = [
    ['locked screen', 'locked.json', {}, { reason: 'locked' }],
    ['excluded by name', 'textedit.json', { excludedApps: ['textedit'] }, { reason: 'excluded' }],
    ['excluded as the parent', 'textedit.json', { ownPid: 412 }, { reason: 'excluded' }],
    ['browser identity', 'browser.json', allowed, { appId: 'com.apple.Safari', appName: 'Safari', browser: true, pid: 620 }],
    ['identity only', 'textedit.json', { identityOnly: true }, TEXTEDIT],
    ['no readable window', 'no-window.json', allowed, { ...TEXTEDIT, reason: 'no-window' }],
    ['no permission', 'no-permission.json', {}, { ...TEXTEDIT, reason: 'permission' }],
    ['no permission, content allowed', 'no-permission.json', allowed,
      { ...TEXTEDIT, reason: 'permission', content: { ...EMPTY, status: 'permission' } }],
    ['window', 'textedit.json', {}, NOTES],
    ['window with captured text', 'textedit.json', allowed,
      { ...NOTES, content: { body: 'Hello, world', selection: 'world', status: 'captured', truncated: false } }],
    ['secure field', 'secure-field.json', allowed,
      { ...TEXTEDIT, title: 'Unlock Note', url: 'file:///Users/me/Private.rtf', windowId: '140737488355329',
        content: { ...EMPTY, status: 'unsupported' } }],
  ];
  for (const [name, file, request, expected] of cases) {
    it(name, async () => {
      const foveal = sim(path.join(examples, file));
      try {
        assert.deepEqual(await foveal.snapshot(request), expected);
      } finally {
        await foveal.close();
      }
    });
  }

  // foveal answers a line over its limit with {"reason":"unavailable"}; the
  // client refuses such a request before writing it, at the same limit.
  it('a line foveal refuses for its length is refused by the client at the same limit', async () => {
    const desktop = path.join(examples, 'textedit.json');
    const padding = (bytes) => ({ excludedApps: ['x'.repeat(bytes - '{"excludedApps":[""]}'.length)] });
    const foveal = sim(desktop);
    try {
      for (const bytes of [65535, 65536]) {
        const line = JSON.stringify(padding(bytes));
        assert.equal(Buffer.byteLength(line), bytes);
        const direct = spawnSync(fovealSim, [desktop], { input: `${line}\n`, encoding: 'utf8' }).stdout;
        if (bytes === 65535) {
          assert.deepEqual(JSON.parse(direct), NOTES);
          assert.deepEqual(await foveal.snapshot(padding(bytes)), NOTES);
        } else {
          assert.equal(direct, '{"reason":"unavailable"}\n');
          await assert.rejects(foveal.snapshot(padding(bytes)), { name: 'TypeError', message: /limit of 65535 bytes/ });
        }
      }
    } finally {
      await foveal.close();
    }
  });

  it('no frontmost application', async () => {
    const foveal = sim(writeDesktop({}));
    assert.deepEqual(await foveal.snapshot(), { reason: 'no-window' });
    await foveal.close();
  });
});

describe('ownPid', () => {
  it('defaults to the parent\'s own pid, can be overridden per client and per call, and null leaves it out', async () => {
    const desktop = writeDesktop(textEditDesktop({ pid: process.pid }));
    const byDefault = spawnFoveal({ command: fovealSim, args: [desktop] });
    const other = spawnFoveal({ command: fovealSim, args: [desktop], ownPid: process.pid + 1 });
    try {
      assert.deepEqual(await byDefault.snapshot(), { reason: 'excluded' });
      assert.equal((await byDefault.snapshot({ ownPid: null })).pid, process.pid);
      assert.equal((await byDefault.snapshot({ ownPid: process.pid + 1 })).pid, process.pid);
      assert.equal((await other.snapshot()).pid, process.pid);
      assert.deepEqual(await other.snapshot({ ownPid: process.pid }), { reason: 'excluded' });
    } finally {
      await Promise.all([byDefault.close(), other.close()]);
    }
  });
});

describe('ordering', () => {
  it('answers many concurrent calls each with its own reply, in order', async () => {
    // Request i sees desktop i, whose window is titled with i.
    const count = 300;
    const sequence = Array.from({ length: count }, (_, i) => textEditDesktop({ title: `window ${i}` }));
    const foveal = sim(writeDesktop({ sequence }));
    try {
      const replies = await Promise.all(Array.from({ length: count }, () => foveal.snapshot()));
      assert.deepEqual(replies.map((reply) => reply.title), sequence.map((_, i) => `window ${i}`));
    } finally {
      await foveal.close();
    }
  });

  it('keeps the order of calls made while others are in flight', async () => {
    const sequence = Array.from({ length: 20 }, (_, i) => textEditDesktop({ title: `t${i}` }));
    const foveal = sim(writeDesktop({ sequence }));
    const titles = [];
    const calls = [];
    for (let i = 0; i < 20; i += 1) {
      calls.push(foveal.snapshot().then((reply) => titles.push(reply.title)));
      if (i % 3 === 0) await calls[calls.length - 1];
    }
    await Promise.all(calls);
    await foveal.close();
    assert.deepEqual(titles, sequence.map((_, i) => `t${i}`));
  });
});

describe('desktop file rewritten under a running child', () => {
  it('gives each call the desktop the file holds at that time', async () => {
    const folder = tempFolder();
    const file = writeDesktop(textEditDesktop({ title: 'first' }), folder);
    const foveal = sim(file);
    try {
      assert.equal((await foveal.snapshot()).title, 'first');
      const pid = foveal.pid;
      fs.writeFileSync(file, JSON.stringify(textEditDesktop({ title: 'second' })));
      assert.equal((await foveal.snapshot()).title, 'second');
      fs.writeFileSync(file, JSON.stringify({ session: { CGSSessionScreenIsLocked: true } }));
      assert.deepEqual(await foveal.snapshot(), { reason: 'locked' });
      assert.equal(foveal.pid, pid, 'the same child answered all three');
    } finally {
      await foveal.close();
    }
  });
});

describe('large replies', () => {
  it('passes on capped texts of many bytes, split across reads, unchanged', async () => {
    // Two- and four-byte characters, so that reads split inside a character.
    const text = 'é😀 line\n'.repeat(4000);
    const title = 'ß'.repeat(5000);
    const foveal = sim(writeDesktop(textEditDesktop({ text, title, selection: [3, 20000] })));
    try {
      const reply = await foveal.snapshot(allowed);
      assert.equal(reply.content.status, 'captured');
      assert.equal(reply.content.truncated, true);
      const body = Buffer.byteLength(reply.content.body);
      assert.ok(body > 12000 && body <= 12288, `body of ${body} bytes`);
      assert.ok(text.startsWith(reply.content.body), 'the body is the start of the text');
      assert.ok(Buffer.byteLength(reply.content.selection) <= 4096);
      assert.ok(text.slice(3).startsWith(reply.content.selection), 'the selection starts where it should');
      assert.equal(reply.title, 'ß'.repeat(4096));
    } finally {
      await foveal.close();
    }
  });
});

describe('foveal-sim failing', () => {
  it('rejects with the exit status and what it wrote on standard error', async () => {
    const folder = tempFolder();
    const file = path.join(folder, 'bad.json');
    fs.writeFileSync(file, '{"trusted": "yes"}');
    const foveal = sim(file);
    await assert.rejects(foveal.snapshot(), (error) => {
      assert.ok(error instanceof FovealExitError);
      assert.equal(error.exitCode, 2);
      assert.match(error.stderr, /bad\.json: trusted/);
      assert.match(error.message, /^foveal-sim exited with status 2 before it answered: foveal-sim: .*bad\.json/);
      return true;
    });
    await foveal.close();
  });
});

describe('close', () => {
  it('ends the child, rejects what is queued and every later call', async () => {
    const foveal = sim(path.join(examples, 'textedit.json'));
    await foveal.snapshot();
    const pid = foveal.pid;
    const queued = [foveal.snapshot(), foveal.snapshot(), foveal.snapshot()];
    const closing = foveal.close();
    for (const call of queued) await assert.rejects(call, FovealClosedError);
    await closing;
    assert.equal(alive(pid), false, 'the child has gone');
    await assert.rejects(foveal.snapshot(), { code: 'FOVEAL_CLOSED' });
    await foveal.close();
  });
});
