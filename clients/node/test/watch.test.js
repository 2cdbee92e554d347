// watch() against the built foveal-sim, whose desktop file rewritten on disk
// is the desktop's announcement: changes reported once each, in order,
// across a child killed with SIGKILL, and a watch that stops at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { spawnFoveal } from '../index.js';
import { fovealSim, textEditDesktop, writeDesktop } from './support.js';

function sim(desktop) {
  return spawnFoveal({ command: fovealSim, args: [desktop], ownPid: null, timeoutMs: 20000 });
}

// Collects what a watch reports, and lets a test await the n-th report.
function recorder() {
  const replies = [];
  const waiting = [];
  return {
    replies,
    onChange(reply) {
      replies.push(reply);
      for (const wait of waiting.splice(0)) wait();
    },
    async count(n) {
      while (replies.length < n) await new Promise((resolve) => waiting.push(resolve));
    },
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('watch', { timeout: 30000 }, () => {
  it('reports the first reply, then each change once, and nothing the compared keys do not show', async () => {
    const file = writeDesktop(textEditDesktop({ title: 'one.txt' }));
    const foveal = sim(file);
    const seen = recorder();
    const watch = foveal.watch({ contentApps: ['com.apple.textedit'] }, seen.onChange, { waitMs: 60000 });
    try {
      await seen.count(1);
      // Typing changes the excerpt only: no report.
      fs.writeFileSync(file, JSON.stringify(textEditDesktop({ title: 'one.txt', text: 'Hello, there' })));
      await pause(200);
      fs.writeFileSync(file, JSON.stringify(textEditDesktop({ title: 'two.txt', text: 'Hello, there' })));
      await seen.count(2);
      fs.writeFileSync(file, JSON.stringify({ session: { CGSSessionScreenIsLocked: true } }));
      await seen.count(3);
      assert.deepEqual(seen.replies.map((reply) => reply.title ?? reply.reason), ['one.txt', 'two.txt', 'locked']);
      // The reply that answers a wait carries the excerpt it was asked for.
      assert.equal(seen.replies[1].content.body, 'Hello, there');
    } finally {
      await watch.stop();
      await foveal.close();
    }
  });

  it('goes on across a child killed with SIGKILL without reporting a change twice or losing one', async () => {
    const file = writeDesktop(textEditDesktop({ title: 'one.txt' }));
    const foveal = sim(file);
    const seen = recorder();
    const restarted = new Promise((resolve) => foveal.once('restart', resolve));
    const watch = foveal.watch({}, seen.onChange, { waitMs: 60000 });
    try {
      await seen.count(1);
      const first = foveal.pid;
      process.kill(first, 'SIGKILL');
      await restarted;
      // The new child's first wait carries the last reply: the same desktop
      // is no change.
      await pause(300);
      assert.equal(seen.replies.length, 1);
      // A change made while no child runs is the next one's first answer.
      const before = foveal.pid;
      process.kill(before, 'SIGKILL');
      fs.writeFileSync(file, JSON.stringify(textEditDesktop({ title: 'two.txt' })));
      await seen.count(2);
      fs.writeFileSync(file, JSON.stringify(textEditDesktop({ title: 'three.txt' })));
      await seen.count(3);
      await pause(200);
      assert.deepEqual(seen.replies.map((reply) => reply.title), ['one.txt', 'two.txt', 'three.txt']);
      assert.notEqual(foveal.pid, first);
    } finally {
      await watch.stop();
      await foveal.close();
    }
  });

  it('stops at once with one call, and a snapshot meanwhile is answered at once', async () => {
    const file = writeDesktop(textEditDesktop());
    const foveal = sim(file);
    const seen = recorder();
    // Far longer than the test may run: only an ended wait lets it finish.
    const watch = foveal.watch({}, seen.onChange, { waitMs: 60000 });
    try {
      await seen.count(1);
      await pause(100);
      assert.deepEqual(await foveal.snapshot({ identityOnly: true }),
        { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412 });
      await watch.stop();
      await watch.done;
      assert.equal(seen.replies.length, 1);
      // The client is still usable.
      assert.equal((await foveal.snapshot()).title, 'Notes.txt');
    } finally {
      await foveal.close();
    }
  });

  it('refuses a waitMs foveal would refuse, and options it does not know', () => {
    const foveal = sim(writeDesktop(textEditDesktop()));
    try {
      for (const waitMs of [0, 60001, 2.5, '100']) {
        assert.throws(() => foveal.watch({}, () => {}, { waitMs }), TypeError, String(waitMs));
      }
      assert.throws(() => foveal.watch({}, () => {}, { wait: 5 }), TypeError);
      assert.throws(() => foveal.watch({}, 'not a function'), TypeError);
    } finally {
      foveal.close();
    }
  });

  it('ends when close() is called', async () => {
    const foveal = sim(writeDesktop(textEditDesktop()));
    const seen = recorder();
    const watch = foveal.watch({}, seen.onChange, { waitMs: 60000 });
    await seen.count(1);
    await foveal.close();
    await watch.done;
  });
});
