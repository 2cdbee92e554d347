// The client against a stand-in child for the faults foveal never shows: a
// hang, an exit in the middle of a reply, a crash, garbage, a child that dies
// at once, a command that does not exist.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import {
  spawnFoveal, FovealExitError, FovealProtocolError, FovealStartError, FovealTimeoutError,
} from '../index.js';
import { alive, endsSoon, standIn, tempFolder } from './support.js';

// Long enough that a busy machine's slow start of the stand-in is no hang.
const TIMEOUT_MS = 4000;

function standInClient(args, options = {}) {
  return spawnFoveal({ command: standIn, args, timeoutMs: TIMEOUT_MS, ...options });
}

// The first call is answered by the first child; the second meets the fault;
// the third must be answered by a new child.
async function faultThenFreshChild(args, check) {
  const foveal = standInClient(args);
  try {
    const first = await foveal.snapshot();
    assert.equal(first.pid, foveal.pid, 'the first child answers the first call');
    const second = foveal.snapshot();
    const queued = foveal.snapshot();
    await assert.rejects(second, check);
    const third = await queued.catch((error) => error);
    assert.ok(!(third instanceof Error), `the call queued behind the fault is answered, not rejected: ${third}`);
    assert.notEqual(third.pid, first.pid, 'a new child answers after the fault');
    assert.ok(await endsSoon(first.pid), 'the faulty child has been ended');
  } finally {
    await foveal.close();
  }
}

describe('a child that misbehaves is ended and replaced', () => {
  it('hangs: the call times out', async () => {
    await faultThenFreshChild(['hang-on-second'], (error) => {
      assert.ok(error instanceof FovealTimeoutError);
      assert.equal(error.code, 'FOVEAL_TIMEOUT');
      assert.equal(error.timeoutMs, TIMEOUT_MS);
      assert.match(error.message, /did not answer within 4000 ms; the child was ended/);
      return true;
    });
  });

  it('exits in the middle of a reply: the call names the status', async () => {
    await faultThenFreshChild(['exit-mid-reply'], (error) => {
      assert.ok(error instanceof FovealExitError);
      assert.equal(error.exitCode, 3);
      assert.equal(error.signal, null);
      assert.match(error.message, /^stand-in-child exited with status 3 before it answered$/);
      return true;
    });
  });

  it('crashes: the call names the signal', async () => {
    await faultThenFreshChild(['signal-on-second'], (error) => {
      assert.ok(error instanceof FovealExitError);
      assert.equal(error.signal, 'SIGSEGV');
      assert.match(error.message, /was ended by signal SIGSEGV/);
      return true;
    });
  });

  const garbage = [
    ['not JSON', 'Segmentation fault'],
    ['an array', '[1,2]'],
    ['a string', '"locked"'],
    ['null', 'null'],
    ['two objects', '{"reason":"locked"}{"reason":"locked"}'],
    ['an empty line', ''],
    ['a cut object', '{"reason":"lock'],
  ];
  for (const [name, line] of garbage) {
    it(`answers with ${name}: the call is rejected as a broken stream`, async () => {
      await faultThenFreshChild(['garbage-on-second', line], (error) => {
        assert.ok(error instanceof FovealProtocolError);
        assert.equal(error.line, line);
        assert.match(error.message, /answered with a line that is not one JSON object; the child was ended/);
        return true;
      });
    });
  }
});

describe('a child that writes a line nobody asked for', () => {
  it('is ended, and the call after it is answered by a new child', async () => {
    const foveal = standInClient(['two-lines-on-second']);
    try {
      const first = await foveal.snapshot();
      const [second, third] = await Promise.all([foveal.snapshot(), foveal.snapshot()]);
      assert.deepEqual(second, { reason: 'locked' });
      assert.equal(third.appId, 'stand-in', 'the extra line answers no call');
      assert.notEqual(third.pid, first.pid);
      assert.ok(await endsSoon(first.pid));
    } finally {
      await foveal.close();
    }
  });
});

describe('a child that exits while idle', () => {
  it('is started again by the next call', async () => {
    const foveal = standInClient(['exit-when-idle']);
    try {
      const first = await foveal.snapshot();
      // The client notices the exit by itself, with no call in flight.
      while (foveal.pid !== undefined) await new Promise((resolve) => setTimeout(resolve, 10));
      assert.equal(alive(first.pid), false);
      const second = await foveal.snapshot();
      assert.notEqual(second.pid, first.pid);
    } finally {
      await foveal.close();
    }
  });
});

describe('a child that dies at once', () => {
  it('rejects each call with its exit and stderr, and is restarted with a growing wait', async () => {
    const starts = path.join(tempFolder(), 'starts');
    const foveal = standInClient(['die-at-once', starts], { restartDelayMs: 100, maxRestartDelayMs: 400 });
    try {
      const times = [];
      for (let i = 0; i < 6; i += 1) {
        await assert.rejects(foveal.snapshot(), (error) => {
          assert.ok(error instanceof FovealExitError);
          assert.equal(error.exitCode, 1);
          assert.equal(error.stderr, 'stand-in: told to die at once');
          assert.match(error.message, /exited with status 1 before it answered: stand-in: told to die at once$/);
          return true;
        });
        times.push(Date.now());
      }
      // The child started by spawnFoveal meets the first call, and each later
      // call starts one more: none is started between calls.
      assert.equal(fs.readFileSync(starts, 'utf8').split('\n').filter(Boolean).length, 6);
      // The waits double from the second restart on and stop at the cap.
      const gaps = times.slice(1).map((time, i) => time - times[i]);
      for (const [i, least] of [100, 200, 400, 400].entries()) {
        assert.ok(gaps[i + 1] >= least - 5, `wait ${i + 1} was ${gaps[i + 1]} ms, at least ${least} ms expected`);
      }
    } finally {
      await foveal.close();
    }
  });
});

describe('a command that cannot be started', () => {
  const cases = [
    ['a name not on PATH', 'foveal-no-such-command'],
    ['a path that does not exist', '/nonexistent/foveal'],
    ['a file that is not executable', fileURLToPathSafe()],
  ];
  for (const [name, command] of cases) {
    it(`${name}: the call says it could not start`, async () => {
      const foveal = spawnFoveal({ command });
      await assert.rejects(foveal.snapshot(), (error) => {
        assert.ok(error instanceof FovealStartError);
        assert.match(error.message, new RegExp(`^could not start ${path.basename(command)}: .*(ENOENT|EACCES)`));
        return true;
      });
      await foveal.close();
    });
  }
});

function fileURLToPathSafe() {
  const file = path.join(tempFolder(), 'not-executable');
  fs.writeFileSync(file, '#!/bin/sh\n', { mode: 0o644 });
  return file;
}

describe('options', () => {
  const bad = [
    [{ command: '' }, /command/],
    [{ args: 'desktop.json' }, /args/],
    [{ timeoutMs: 0 }, /timeoutMs/],
    [{ timeoutMs: Infinity }, /timeoutMs/],
    [{ restartDelayMs: -1 }, /restartDelayMs/],
    [{ ownPid: 1.5 }, /ownPid/],
    [{ ownPid: '412' }, /ownPid/],
  ];
  for (const [options, message] of bad) {
    it(`refuses ${JSON.stringify(options)}`, () => {
      assert.throws(() => spawnFoveal(options), { name: 'TypeError', message });
    });
  }

  it('refuses a request that is not an object', async () => {
    const foveal = standInClient(['answer']);
    for (const request of [null, [], 'x']) await assert.rejects(foveal.snapshot(request), TypeError);
    assert.equal((await foveal.snapshot()).appId, 'stand-in');
    await foveal.close();
  });
});
