// The errors a call can reject with. Each carries a `code` so that a parent
// can switch on it without importing the classes.

export class FovealError extends Error {
  constructor(message, code, options) {
    super(message, options);
    this.name = new.target.name;
    this.code = code;
  }
}

/** The child did not answer in time; it was ended, and the next call starts a new one. */
export class FovealTimeoutError extends FovealError {
  constructor(command, timeoutMs, stderr = '') {
    super(`${command} did not answer within ${timeoutMs} ms; the child was ended and the next call starts a new one`
      + said(stderr), 'FOVEAL_TIMEOUT');
    this.timeoutMs = timeoutMs;
    this.stderr = stderr;
  }
}

/**
 * The child exited, or was ended by a signal, before it answered (or, told
 * by the exit event, while no call was waiting).
 */
export class FovealExitError extends FovealError {
  constructor(command, exitCode, signal, stderr, asked = true) {
    const how = signal ? `was ended by signal ${signal}` : `exited with status ${exitCode}`;
    const when = asked ? 'before it answered' : 'while no call was waiting';
    const said = stderr ? `: ${stderr}` : '';
    super(`${command} ${how} ${when}${said}`, 'FOVEAL_EXIT');
    this.exitCode = exitCode;
    this.signal = signal;
    this.stderr = stderr;
  }
}

/** The child could not be started at all (for example, no such command). */
export class FovealStartError extends FovealError {
  constructor(command, cause, stderr = '') {
    super(`could not start ${command}: ${cause.message}`, 'FOVEAL_START', { cause });
    this.stderr = stderr;
  }
}

/** The child answered with something that is not one JSON object; it was ended. */
export class FovealProtocolError extends FovealError {
  constructor(command, what, line, stderr = '') {
    super(`${command} ${what}; the child was ended and the next call starts a new one${said(stderr)}`,
      'FOVEAL_PROTOCOL');
    this.line = line;
    this.stderr = stderr;
  }
}

// The child's last word on standard error, for a message.
function said(stderr) {
  return stderr ? ` (its last line on standard error: ${stderr})` : '';
}

/** close() was called before the call was answered, or the call was made after it. */
export class FovealClosedError extends FovealError {
  constructor() {
    super('the foveal client was closed', 'FOVEAL_CLOSED');
  }
}
