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
  it('the same way twice in a row: is not started again, and every call is told why', async () => {
    const starts = path.join(tempFolder(), 'starts');
    const foveal = standInClient(['die-at-once', starts], { restartDelayMs: 100, maxRestartDelayMs: 400 });
    try {
      const calls = Array.from({ length: 3 }, () => foveal.snapshot());
      const later = [];
      // The first child's failure answers the first call; the second's,
      // the same, answers the others and says it is the last.
      for (const [i, call] of calls.entries()) {
        await assert.rejects(call, (error) => {
          assert.ok(error instanceof FovealExitError);
          assert.equal(error.exitCode, 1);
          assert.equal(error.stderr, 'stand-in: told to die at once');
          const said = 'exited with status 1 before it answered: stand-in: told to die at once';
          const last = '; it failed so at its start twice in a row and is not started again';
          assert.ok(error.message.endsWith(i === 0 ? said : `${said}${last} (close() this client and spawn a new one to try again)`),
            error.message);
          return true;
        });
      }
      for (let i = 0; i < 3; i += 1) later.push(await foveal.snapshot().catch((error) => error));
      assert.ok(later.every((error) => error === later[0] && error instanceof FovealExitError), 'later calls get the same error');
      // The child spawnFoveal started, and the one the first call started:
      // no third, and none between the calls.
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(fs.readFileSync(starts, 'utf8').split('\n').filter(Boolean).length, 2);
    } finally {
      await foveal.close();
    }
  });

  it('each time differently: each call is told, and restarts wait longer each time', async () => {
    const starts = path.join(tempFolder(), 'starts');
    const foveal = standInClient(['die-differently', starts], { restartDelayMs: 100, maxRestartDelayMs: 400 });
    try {
      const times = [];
      for (let i = 0; i < 6; i += 1) {
        await assert.rejects(foveal.snapshot(), (error) => {
          assert.ok(error instanceof FovealExitError);
          assert.equal(error.exitCode, 1);
          assert.match(error.message, /exited with status 1 before it answered: stand-in \d+: told to die at once$/);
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

// Blocks the event loop, as a parent busy with its own work does.
function busy(ms) {
  const until = Date.now() + ms;
  while (Date.now() < until);
}

describe('a parent whose event loop is busy past the timeout', () => {
  it('gets the reply that arrived meanwhile, from the same child', async () => {
    const foveal = standInClient(['answer'], { timeoutMs: 300 });
    const exits = [];
    foveal.on('exit', (event) => exits.push(event));
    try {
      const first = await foveal.snapshot();
      const second = foveal.snapshot();
      // The request is written at once; the stand-in answers in a few ms.
      busy(900);
      const reply = await second;
      assert.equal(reply.pid, first.pid, 'the healthy child answered, and is still the one asked');
      assert.equal(foveal.pid, first.pid);
      assert.equal(alive(first.pid), true);
      assert.deepEqual(exits, []);
    } finally {
      await foveal.close();
    }
  });

  it('still times out a call whose reply has not come', async () => {
    const foveal = standInClient(['hang-on-second'], { timeoutMs: 300 });
    try {
      await foveal.snapshot();
      const second = foveal.snapshot();
      busy(900);
      await assert.rejects(second, FovealTimeoutError);
    } finally {
      await foveal.close();
    }
  });
});

describe('requests foveal would refuse', () => {
  const cases = [
    ['a line over foveal\'s 65535-byte limit',
      { excludedApps: Array.from({ length: 100000 }, (_, i) => `app${i}`) }, /65535 bytes/],
    ['a line one byte over the limit', { excludedApps: ['x'.repeat(65535 - '{"excludedApps":[""]}'.length + 1)] },
      /65536 bytes, over foveal's limit of 65535 bytes/],
    ['a lone high surrogate', { excludedApps: ['ok', 'Sl\ud800ck'] }, /excludedApps\[1\].*U\+D800/],
    ['a lone low surrogate', { contentApps: ['\udc00'] }, /contentApps\[0\].*U\+DC00/],
  ];
  for (const [name, request, message] of cases) {
    it(`refuses ${name} before sending it`, async () => {
      const foveal = standInClient(['answer'], { ownPid: null });
      try {
        const before = await foveal.snapshot();
        await assert.rejects(foveal.snapshot(request), { name: 'TypeError', message });
        // Nothing was written: the same child answers the next call.
        assert.equal((await foveal.snapshot()).pid, before.pid);
      } finally {
        await foveal.close();
      }
    });
  }

  it('sends a line of exactly 65535 bytes, and a surrogate pair', async () => {
    const foveal = standInClient(['answer'], { ownPid: null });
    try {
      const longest = { excludedApps: ['x'.repeat(65535 - '{"excludedApps":[""]}'.length)] };
      assert.equal((await foveal.snapshot(longest)).appId, 'stand-in');
      assert.equal((await foveal.snapshot({ excludedApps: ['😀 app'] })).appId, 'stand-in');
    } finally {
      await foveal.close();
    }
  });
});

describe('options foveal would not take as meant', () => {
  const bad = [
    [{ timeout: 500 }, /timeout is not an option.*timeoutMs/],
    [{ comand: 'foveal' }, /comand is not an option/],
    [{ ownPid: 2 ** 31 }, /ownPid/],
    [{ ownPid: 0 }, /ownPid/],
    [{ ownPid: -1 }, /ownPid/],
  ];
  for (const [options, message] of bad) {
    it(`refuses ${JSON.stringify(options)}`, () => {
      assert.throws(() => spawnFoveal({ command: standIn, ...options }), { name: 'TypeError', message });
    });
  }

  it('refuses an ownPid foveal would ignore in a request too', async () => {
    const foveal = standInClient(['answer']);
    try {
      for (const ownPid of [2 ** 31, 0, -5, 1.5]) {
        await assert.rejects(foveal.snapshot({ ownPid }), { name: 'TypeError', message: /ownPid/ });
      }
      assert.equal((await foveal.snapshot({ ownPid: 2 ** 31 - 1 })).appId, 'stand-in');
    } finally {
      await foveal.close();
    }
  });
});

describe('an idle child that is killed', () => {
  it('is told as gone while idle, not "before it answered"', async () => {
    const foveal = standInClient(['answer']);
    const exits = [];
    foveal.on('exit', (event) => exits.push(event));
    try {
      const first = await foveal.snapshot();
      process.kill(first.pid, 'SIGKILL');
      while (exits.length === 0) await new Promise((resolve) => setTimeout(resolve, 10));
      assert.equal(exits[0].signal, 'SIGKILL');
      assert.ok(exits[0].error instanceof FovealExitError);
      assert.doesNotMatch(exits[0].error.message, /before it answered/);
      assert.match(exits[0].error.message, /^stand-in-child was ended by signal SIGKILL while no call was waiting$/);
      // The next call is answered by a new child.
      assert.notEqual((await foveal.snapshot()).pid, first.pid);
    } finally {
      await foveal.close();
    }
  });
});
