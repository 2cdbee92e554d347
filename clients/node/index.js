// A client for foveal: starts it as a child process, writes one request line
// at a time and resolves each call with the line that answers it.
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  FovealClosedError, FovealError, FovealExitError, FovealProtocolError, FovealStartError, FovealTimeoutError,
} from './errors.js';
import { belowFloor, GLIBC_FLOOR, glibcVersion } from './floor.js';
import {
  checkPid, checkWaitMs, comparedPart, differs, replyFault, requestLine, requestToSend,
} from './protocol.js';

export {
  FovealClosedError, FovealError, FovealExitError, FovealProtocolError, FovealStartError, FovealTimeoutError,
  GLIBC_FLOOR,
};

const DEFAULTS = Object.freeze({
  command: 'foveal',
  args: [],
  timeoutMs: 2000,
  restartDelayMs: 100,
  maxRestartDelayMs: 5000,
  // Far above any reply foveal writes; a line longer than this means the
  // stream is broken, not that the reply is large.
  maxReplyBytes: 8 * 1024 * 1024,
});

// How long one wait of watch() lasts unless told: foveal answers at once on
// a change, so this only bounds how long a quiet wait holds the child.
const DEFAULT_WAIT_MS = 30000;

// What is kept of the child's standard error for the exit error's message.
const STDERR_TAIL_CHARS = 2000;
// How long close() waits for the child to leave after its input ends.
const CLOSE_GRACE_MS = 500;

/**
 * Starts foveal (or foveal-sim) and returns the client that talks to it.
 * @param {import('./index.js').FovealOptions} [options]
 */
export function spawnFoveal(options = {}) {
  return new Foveal(options);
}

const require = createRequire(import.meta.url);

/**
 * The path of `foveal` or `foveal-sim` from this platform's package of
 * binaries (foveal-linux-x64 or foveal-win32-x64, say; foveal.exe on
 * Windows), or undefined when it is not
 * installed or the name is another.
 */
export function bundledCommand(name) {
  if (name !== 'foveal' && name !== 'foveal-sim') return undefined;
  let manifest;
  try {
    manifest = require.resolve(`foveal-${process.platform}-${process.arch}/package.json`);
  } catch {
    return undefined;
  }
  const file = path.join(path.dirname(manifest), 'bin', process.platform === 'win32' ? `${name}.exe` : name);
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return file;
  } catch {
    return undefined;
  }
}

export class Foveal extends EventEmitter {
  #options;
  #name;
  #queue = [];
  #current = null;
  // A line written while the current call waits for a change: it ends that
  // wait at once, and is answered right after it.
  #behind = null;
  #child = null;
  #closed = false;
  // Children in a row that died or misbehaved without one good answer.
  #failures = 0;
  #notBefore = 0;
  #restartTimer = null;
  #exited = Promise.resolve();
  // Whether a child has been started before: the next one is a restart.
  #started = false;
  // How the last child that wrote nothing failed, while none has answered
  // since; and the error every call gets once the next failed the same way.
  #startFailure = null;
  #stuck = null;

  constructor(options = {}) {
    super();
    const merged = { ...DEFAULTS, ...dropUndefined(options) };
    checkOptions(merged);
    merged.ownPid = 'ownPid' in options && options.ownPid !== undefined ? options.ownPid : process.pid;
    // The bare names run the binaries this package brought, else PATH's.
    const bundled = bundledCommand(merged.command);
    // Named as on every system: a Windows program's .exe is no part of it.
    this.#name = path.basename(merged.command).replace(/\.exe$/i, '');
    // Only the bundled binaries have a floor: a foveal built on this system
    // runs on its C library.
    const unfit = bundled && process.platform === 'linux' ? belowFloor() : null;
    if (unfit !== null) {
      throw Object.assign(new FovealStartError(this.#name, new Error(unfit)),
        { glibcFound: glibcVersion(), glibcNeeded: GLIBC_FLOOR });
    }
    merged.command = bundled ?? merged.command;
    this.#options = merged;
    this.#start();
  }

  /** The running child's process id, or undefined while none runs. */
  get pid() {
    return this.#child?.process.pid;
  }

  /** Whether close() was called. */
  get closed() {
    return this.#closed;
  }

  /**
   * Asks foveal once. Resolves with its reply; rejects with a FovealError.
   * @param {import('./index.js').SnapshotRequest} [request]
   */
  snapshot(request = {}) {
    let body;
    try {
      body = requestToSend(request);
    } catch (error) {
      return Promise.reject(error);
    }
    if (this.#closed) return Promise.reject(new FovealClosedError());
    if (this.#stuck) return Promise.reject(this.#stuck);
    let line;
    try {
      line = requestLine(this.#withOwnPid(body));
    } catch (error) {
      return Promise.reject(error);
    }
    return new Promise((resolve, reject) => {
      this.#queue.push({ line, resolve, reject, timeoutMs: this.#options.timeoutMs, waits: false });
      this.#pump();
    });
  }

  /**
   * Watches what the user looks at: calls onChange with the first reply, then
   * with each reply that differs from the last one reported (in appId, pid,
   * windowId, title or reason). The waits go back to back; each carries the
   * last reply reported, so a child that restarted answers as the old one
   * would: nothing is reported twice and no change is lost.
   * @param {import('./index.js').SnapshotRequest} request
   * @param {(reply: import('./index.js').SnapshotReply) => void} onChange
   * @param {import('./index.js').WatchOptions} [options]
   */
  watch(request, onChange, options = {}) {
    const body = requestToSend(request ?? {});
    if (typeof onChange !== 'function') throw new TypeError('watch() takes a function to call on a change');
    const { waitMs = DEFAULT_WAIT_MS, ...others } = options;
    for (const key of Object.keys(others)) throw new TypeError(`${key} is not a watch option (waitMs)`);
    checkWaitMs(waitMs);
    return new Watch(this, body, onChange, waitMs);
  }

  // Whether calls can no longer be answered: the child failed at its start
  // twice in a row. For Watch, which must not ask again then.
  get _stuck() {
    return this.#stuck !== null;
  }

  // One wait for a change from `last`, or a plain request when there is no
  // reply to compare with yet. Its time is the wait's and the reply's. For
  // Watch only.
  _waitFor(body, last, waitMs) {
    if (this.#closed) return Promise.reject(new FovealClosedError());
    if (this.#stuck) return Promise.reject(this.#stuck);
    const asked = this.#withOwnPid({ ...body });
    if (last !== null) Object.assign(asked, { waitForChange: comparedPart(last), waitMs });
    const line = requestLine(asked);
    const timeoutMs = last === null ? this.#options.timeoutMs : waitMs + this.#options.timeoutMs;
    return new Promise((resolve, reject) => {
      this.#queue.push({ line, resolve, reject, timeoutMs, waits: last !== null });
      this.#pump();
    });
  }

  /**
   * Ends the child and rejects every call not yet answered. Resolves once the
   * child has gone.
   */
  close() {
    if (!this.#closed) {
      this.#closed = true;
      clearTimeout(this.#restartTimer);
      const calls = [this.#current, this.#behind, ...this.#queue].filter((call) => call !== null);
      this.#current = null;
      this.#behind = null;
      this.#queue = [];
      for (const call of calls) {
        clearTimeout(call.timer);
        call.reject(new FovealClosedError());
      }
      if (this.#child) this.#endGently(this.#child);
      this.#child = null;
    }
    return this.#exited;
  }

  #withOwnPid(body) {
    if (!('ownPid' in body)) body.ownPid = this.#options.ownPid;
    if (body.ownPid === null) delete body.ownPid;
    return body;
  }

  #pump() {
    if (this.#stuck) {
      for (const call of this.#queue.splice(0)) call.reject(this.#stuck);
      return;
    }
    if (this.#closed || this.#queue.length === 0) return;
    // A call behind a wait ends it: foveal answers the wait with what it
    // sees now, then this one.
    if (this.#current) {
      if (this.#current.waits && !this.#behind && this.#child) {
        this.#behind = this.#queue.shift();
        this.#write(this.#behind);
      }
      return;
    }
    if (!this.#child) {
      const wait = this.#notBefore - Date.now();
      if (wait > 0) {
        if (!this.#restartTimer) {
          this.#restartTimer = setTimeout(() => {
            this.#restartTimer = null;
            this.#pump();
          }, wait);
        }
        return;
      }
      this.#start();
    }
    const call = this.#queue.shift();
    this.#current = call;
    this.#write(call);
  }

  #write(call) {
    call.timer = setTimeout(() => this.#timedOut(call), call.timeoutMs);
    this.#child.process.stdin.write(call.line + '\n');
  }

  #start() {
    const { command, args, env, cwd } = this.#options;
    const child = {
      process: spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env, cwd }),
      chunks: [],
      pending: 0,
      // Whether it has written anything on standard output.
      wrote: false,
      stderr: '',
      gone: false,
      // The error that ended it, when the client ended it.
      ended: null,
    };
    this.#child = child;
    const proc = child.process;
    if (this.#started && proc.pid !== undefined) this.emit('restart', { pid: proc.pid });
    this.#started = true;
    // The client keeps no process alive on its own: a call's timer does while
    // it waits, and the back-off timer while a restart waits.
    proc.unref();
    for (const stream of [proc.stdin, proc.stdout, proc.stderr]) stream.unref?.();
    // A child that died leaves a broken pipe; its exit is what gets reported.
    proc.stdin.on('error', () => {});
    proc.stdout.on('data', (data) => this.#received(child, data));
    proc.stderr.setEncoding('utf8');
    proc.stderr.on('data', (text) => {
      child.stderr = (child.stderr + text).slice(-STDERR_TAIL_CHARS);
    });
    let exitCode = null;
    let signal = null;
    proc.on('exit', (code, sig) => {
      exitCode = code;
      signal = sig;
    });
    this.#exited = new Promise((resolve) => {
      // A child that could not be started gives 'error' and may give no 'close'.
      proc.on('error', (error) => {
        this.#died(child, new FovealStartError(this.#name, error, lastLine(child.stderr)));
        if (proc.pid === undefined) resolve();
      });
      // 'close' comes after the last of its output, so a reply written just
      // before the exit is still delivered.
      proc.on('close', (code, sig) => {
        const asked = child !== this.#child || this.#current !== null;
        const exit = new FovealExitError(this.#name, exitCode ?? code, signal ?? sig, child.stderr.trim(), asked);
        const cause = child.ended ?? exit;
        this.#died(child, exit);
        resolve();
        // Also while idle: the parent hears of every child that goes.
        this.emit('exit', {
          pid: proc.pid, exitCode: exitCode ?? code, signal: signal ?? sig, error: this.#closed && !child.ended ? null : cause,
        });
      });
    });
  }

  #received(child, data) {
    if (child !== this.#child) return;
    child.wrote = true;
    let start = 0;
    let newline;
    while ((newline = data.indexOf(0x0a, start)) !== -1) {
      child.chunks.push(data.subarray(start, newline));
      const line = Buffer.concat(child.chunks).toString('utf8');
      child.chunks = [];
      child.pending = 0;
      start = newline + 1;
      // The next request is written only once this read is done, so that a
      // second line in it is seen for what it is: one that answers nothing.
      this.#answered(child, line);
      if (child !== this.#child) return;
    }
    this.#pump();
    if (start < data.length) {
      child.chunks.push(data.subarray(start));
      child.pending += data.length - start;
      if (child.pending > this.#options.maxReplyBytes) {
        this.#broken(child, `wrote a reply line longer than ${this.#options.maxReplyBytes} bytes`, '');
      }
    }
  }

  #answered(child, line) {
    const call = this.#current;
    if (!call) {
      this.#broken(child, 'wrote a line that answers no request', line);
      return;
    }
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      reply = undefined;
    }
    const fault = replyFault(reply);
    if (fault !== null) {
      this.#broken(child, reply === undefined ? 'answered with a line that is not one JSON object'
        : `answered with a line that ${fault}`, line);
      return;
    }
    clearTimeout(call.timer);
    this.#current = this.#behind;
    this.#behind = null;
    this.#failures = 0;
    this.#startFailure = null;
    call.resolve(reply);
  }

  // The stream can no longer be trusted: the call in flight fails, the child
  // is ended and the next call gets a new one.
  #broken(child, what, line) {
    this.#fail(new FovealProtocolError(this.#name, what, line, lastLine(child.stderr)));
  }

  // A timer that fires late, after the parent's own work kept the event loop
  // busy, runs before the loop reads the pipes: the reply may be waiting
  // there. setImmediate runs after that read, so the call fails only for a
  // reply that has really not come.
  #timedOut(call) {
    if (call !== this.#current && call !== this.#behind) return;
    setImmediate(() => {
      if (call !== this.#current && call !== this.#behind) return;
      this.#fail(new FovealTimeoutError(this.#name, call.timeoutMs, lastLine(this.#child.stderr)));
    });
  }

  #fail(error) {
    const child = this.#child;
    child.ended = error;
    this.#startFailure = null;
    this.#forget(child, error);
    child.process.kill('SIGKILL');
    holdOpen(child.process);
  }

  #died(child, error) {
    if (child.gone || child !== this.#child) return;
    if (!child.wrote) this.#failedAtStart(error);
    this.#forget(child, error);
  }

  // A child that fails at its start the way the one before it did (a loader
  // that refuses it, a desktop file foveal-sim cannot read) would fail so
  // on every restart: it is not started again, and every call is told why.
  #failedAtStart(error) {
    const how = error instanceof FovealStartError ? `start ${error.cause?.code}`
      : `exit ${error.exitCode} ${error.signal} ${error.stderr}`;
    if (how !== this.#startFailure) {
      this.#startFailure = how;
      return;
    }
    error.message += '; it failed so at its start twice in a row and is not started again'
      + ' (close() this client and spawn a new one to try again)';
    this.#stuck = error;
  }

  #forget(child, error) {
    child.gone = true;
    this.#child = null;
    this.#failures += 1;
    this.#notBefore = Date.now() + this.#restartDelay();
    const calls = [this.#current, this.#behind].filter((call) => call !== null);
    this.#current = null;
    this.#behind = null;
    for (const call of calls) {
      clearTimeout(call.timer);
      call.reject(error);
    }
    this.#pump();
  }

  // The first restart after a child that worked is immediate; a child that
  // keeps failing waits twice as long each time, up to the cap.
  #restartDelay() {
    if (this.#failures <= 1) return 0;
    const { restartDelayMs, maxRestartDelayMs } = this.#options;
    return Math.min(maxRestartDelayMs, restartDelayMs * 2 ** (this.#failures - 2));
  }

  #endGently(child) {
    child.gone = true;
    const proc = child.process;
    proc.stdin.end();
    holdOpen(proc);
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const kill = setTimeout(() => proc.kill('SIGKILL'), CLOSE_GRACE_MS);
    proc.once('exit', () => clearTimeout(kill));
  }
}

// One watch: waits back to back until stop(). A failed wait (the child died,
// timed out, or broke the protocol) is asked again of the next child, with
// the same last reply; only a client that cannot go on ends the watch.
class Watch {
  #foveal;
  #stopped = false;
  #asking = null;
  done;

  constructor(foveal, body, onChange, waitMs) {
    this.#foveal = foveal;
    this.done = this.#run(body, onChange, waitMs);
    // The parent learns of the end through done; an unhandled rejection
    // would end its process.
    this.done.catch(() => {});
  }

  async #run(body, onChange, waitMs) {
    let last = null;
    while (!this.#stopped) {
      let reply;
      try {
        this.#asking = this.#foveal._waitFor(body, last, waitMs);
        reply = await this.#asking;
      } catch (error) {
        if (this.#stopped || error instanceof FovealClosedError) return;
        if (this.#foveal._stuck || this.#foveal.closed) throw error;
        continue;
      } finally {
        this.#asking = null;
      }
      if (this.#stopped) return;
      if (last === null || differs(last, reply)) {
        last = reply;
        onChange(reply);
      }
    }
  }

  /** Ends the watch: a wait under way is ended at once. Resolves when it has. */
  async stop() {
    if (!this.#stopped) {
      this.#stopped = true;
      // Any line ends foveal's wait; its own reply is dropped.
      if (this.#asking) this.#foveal.snapshot({ identityOnly: true }).catch(() => {});
    }
    await this.done.catch(() => {});
  }
}

// Keeps the event loop alive until a child that is being ended has gone, so
// that `await foveal.close()` returns instead of leaving the loop empty.
function holdOpen(proc) {
  proc.ref();
  for (const stream of [proc.stdout, proc.stderr]) stream.ref?.();
}

// The child's last line on standard error (foveal-sim's word on a broken
// desktop file, say), or ''.
function lastLine(text) {
  const lines = text.trim().split('\n');
  return lines[lines.length - 1].trim();
}

function dropUndefined(options) {
  return Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined));
}

const OPTION_KEYS = new Set([...Object.keys(DEFAULTS), 'env', 'cwd', 'ownPid']);

function checkOptions(options) {
  // A misspelt option would leave its default in force without a word.
  for (const key of Object.keys(options)) {
    if (!OPTION_KEYS.has(key)) throw new TypeError(`${key} is not an option (${[...OPTION_KEYS].join(', ')})`);
  }
  if (typeof options.command !== 'string' || options.command === '') {
    throw new TypeError('command must be a non-empty string');
  }
  if (!Array.isArray(options.args) || !options.args.every((arg) => typeof arg === 'string')) {
    throw new TypeError('args must be an array of strings');
  }
  for (const key of ['timeoutMs', 'maxReplyBytes']) {
    if (!Number.isFinite(options[key]) || options[key] <= 0) throw new TypeError(`${key} must be a positive number`);
  }
  for (const key of ['restartDelayMs', 'maxRestartDelayMs']) {
    if (!Number.isFinite(options[key]) || options[key] < 0) throw new TypeError(`${key} must be a number >= 0`);
  }
  if (options.ownPid !== undefined && options.ownPid !== null) checkPid(options.ownPid);
}
