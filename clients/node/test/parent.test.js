// What a parent meets first: requests of the wrong type refused, exclusion
// entries lower-cased, replies that are no shape of foveal's refused, the
// child's last word on standard error in the error, and its exits and
// restarts told while the parent waits for nothing.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { spawnFoveal, FovealExitError, FovealProtocolError, FovealTimeoutError } from '../index.js';
import { lowerCase } from '../protocol.js';
import { endsSoon, fovealSim, standIn, textEditDesktop, writeDesktop } from './support.js';

const TIMEOUT_MS = 4000;

describe('requests', () => {
  const bad = [
    [{ excludedApps: 'textedit' }, /excludedApps must be an array of strings/],
    [{ excludedApps: ['textedit', 3] }, /excludedApps must be an array of strings/],
    [{ contentApps: 'org.gnome.texteditor' }, /contentApps must be an array of strings/],
    [{ identityOnly: 'true' }, /identityOnly must be a boolean/],
    [{ identityOnly: 1 }, /identityOnly must be a boolean/],
    [{ ownPid: '412' }, /ownPid must be a process id/],
    [{ excludeApps: ['textedit'] }, /excludeApps is not a request key/],
  ];
  for (const [request, message] of bad) {
    it(`refuses ${JSON.stringify(request)} without writing it`, async () => {
      const foveal = spawnFoveal({ command: standIn, args: ['answer'], timeoutMs: TIMEOUT_MS });
      try {
        const pid = (await foveal.snapshot()).pid;
        await assert.rejects(foveal.snapshot(request), { name: 'TypeError', message });
        assert.equal((await foveal.snapshot()).pid, pid, 'the same child answers on');
      } finally {
        await foveal.close();
      }
    });
  }

  const excluded = [
    ['the id with capitals', ['COM.Apple.TextEdit']],
    ['the name with capitals', ['TextEdit']],
    ['a final sigma, lower-cased one scalar at a time', ['ΟΔΟΣ']],
  ];
  for (const [name, excludedApps] of excluded) {
    it(`excludes by ${name}`, async () => {
      const desktop = textEditDesktop();
      if (excludedApps[0] === 'ΟΔΟΣ') desktop.frontmost.localizedName = 'ΟΔΟΣ';
      const foveal = spawnFoveal({ command: fovealSim, args: [writeDesktop(desktop)], timeoutMs: TIMEOUT_MS });
      try {
        assert.deepEqual(await foveal.snapshot({ excludedApps }), { reason: 'excluded' });
      } finally {
        await foveal.close();
      }
    });
  }

  it('lower-cases as foveal does: full mapping, no context rules', () => {
    assert.equal(lowerCase('ΟΔΟΣ'), 'οδοσ');
    assert.equal(lowerCase('İstanbul'), 'i̇stanbul');
    assert.equal(lowerCase('org.gnome.TextEditor'), 'org.gnome.texteditor');
  });
});

describe('replies that are none of foveal\'s shapes', () => {
  it('an echo of the request (cat) is a protocol error, not a reply', async () => {
    const foveal = spawnFoveal({ command: 'cat', timeoutMs: TIMEOUT_MS, ownPid: 412 });
    try {
      await assert.rejects(foveal.snapshot({ identityOnly: true }), (error) => {
        assert.ok(error instanceof FovealProtocolError);
        assert.equal(error.line, '{"identityOnly":true,"ownPid":412}');
        return true;
      });
    } finally {
      await foveal.close();
    }
  });

  const identity = '"appId":"a","appName":"A","browser":false,"pid":1';
  const content = (status, body = '') => `"content":{"body":"${body}","selection":"","status":"${status}","truncated":false}`;
  const lines = [
    ['an empty object', '{}'],
    ['a reason foveal does not have', '{"reason":"busy"}'],
    ['a bare reason with more keys', '{"reason":"locked","title":"x"}'],
    ['an identity without its pid', '{"appId":"a","appName":"A","browser":false}'],
    ['a pid that is a string', '{"appId":"a","appName":"A","browser":false,"pid":"1"}'],
    ['a pid that is not integral', '{"appId":"a","appName":"A","browser":false,"pid":1.5}'],
    ['locked with an identity', `{${identity},"reason":"locked"}`],
    ['a window id that is a number', `{${identity},"windowId":7}`],
    ['a window with a reason', `{${identity},"reason":"no-window","windowId":"7"}`],
    ['a key foveal never writes', `{${identity},"windowId":"7","colour":"red"}`],
    ['a title without a window', `{${identity},"title":"x"}`],
    ['a window with permission content', `{${identity},"windowId":"7",${content('permission')}}`],
    ['unsupported content with text', `{${identity},"windowId":"7",${content('unsupported', 'x')}}`],
    ['permission with captured content', `{${identity},"reason":"permission",${content('captured', 'x')}}`],
  ];
  for (const [name, line] of lines) {
    it(`${name} ends the child`, async () => {
      const foveal = spawnFoveal({ command: standIn, args: ['garbage-on-second', line], timeoutMs: TIMEOUT_MS });
      try {
        const first = await foveal.snapshot();
        await assert.rejects(foveal.snapshot(), (error) => {
          assert.ok(error instanceof FovealProtocolError, String(error));
          assert.equal(error.line, line);
          assert.match(error.message, /answered with a line that .*; the child was ended/);
          return true;
        });
        assert.ok(await endsSoon(first.pid));
      } finally {
        await foveal.close();
      }
    });
  }

  it('every shape foveal writes passes', async () => {
    const shapes = [
      '{"reason":"locked"}', '{"reason":"excluded"}', '{"reason":"no-window"}', '{"reason":"unavailable"}',
      `{${identity}}`, `{${identity},"reason":"no-window"}`, `{${identity},"reason":"permission"}`,
      `{${identity},"reason":"permission",${content('permission')}}`, `{${identity},"windowId":"7"}`,
      `{${identity},"title":"","url":"file:///n","windowId":"7",${content('captured', 'Hello')}}`,
      `{${identity},"windowId":"7",${content('unsupported')}}`,
    ];
    for (const line of shapes) {
      const foveal = spawnFoveal({ command: standIn, args: ['garbage-on-second', line], timeoutMs: TIMEOUT_MS });
      try {
        await foveal.snapshot();
        assert.deepEqual(await foveal.snapshot(), JSON.parse(line));
      } finally {
        await foveal.close();
      }
    }
  });
});

describe('the child\'s standard error', () => {
  it('its last line is in the error of a call that timed out', async () => {
    const foveal = spawnFoveal({ command: standIn, args: ['complain-and-hang'], timeoutMs: 1500 });
    try {
      await foveal.snapshot();
      await assert.rejects(foveal.snapshot(), (error) => {
        assert.ok(error instanceof FovealTimeoutError);
        assert.equal(error.stderr, 'stand-in: desktop.json: frontmost: expected an object');
        assert.match(error.message, /its last line on standard error: stand-in: desktop\.json: frontmost/);
        return true;
      });
    } finally {
      await foveal.close();
    }
  });
});

describe('exits and restarts, told as events', () => {
  it('a child that exits while idle is told at once, and its replacement when the next call starts it', async () => {
    const foveal = spawnFoveal({ command: standIn, args: ['exit-when-idle'], timeoutMs: TIMEOUT_MS });
    const events = [];
    foveal.on('exit', (event) => events.push(['exit', event]));
    foveal.on('restart', (event) => events.push(['restart', event]));
    try {
      const first = await foveal.snapshot();
      while (events.length === 0) await new Promise((resolve) => setTimeout(resolve, 10));
      const [[kind, exit]] = events;
      assert.equal(kind, 'exit');
      assert.equal(exit.pid, first.pid);
      assert.equal(exit.exitCode, 0);
      assert.ok(exit.error instanceof FovealExitError);
      const second = await foveal.snapshot();
      assert.deepEqual(events[1], ['restart', { pid: second.pid }]);
    } finally {
      await foveal.close();
    }
  });

  it('a child ended for a timeout is told with that error; close() ends the last with none', async () => {
    const foveal = spawnFoveal({ command: standIn, args: ['hang-on-second'], timeoutMs: 1000 });
    const exits = [];
    foveal.on('exit', (event) => exits.push(event));
    const first = await foveal.snapshot();
    await assert.rejects(foveal.snapshot(), FovealTimeoutError);
    const second = await foveal.snapshot();
    await foveal.close();
    assert.equal(exits.length, 2);
    assert.equal(exits[0].pid, first.pid);
    assert.equal(exits[0].signal, 'SIGKILL');
    assert.ok(exits[0].error instanceof FovealTimeoutError);
    assert.equal(exits[1].pid, second.pid);
    assert.equal(exits[1].error, null);
  });
});
