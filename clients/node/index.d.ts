// Types of foveal's requests and replies, key for key as the protocol names them.

/** One request line. Only these keys are read; all are optional. */
export interface SnapshotRequest {
  /**
   * Application ids or names to say nothing about, compared with the lower-cased id and name.
   * The client lower-cases the entries (foveal compares them unchanged).
   */
  excludedApps?: string[];
  /**
   * The parent's process id: if the frontmost application has it, the reply is `excluded`.
   * Defaults to the client's `ownPid` (the parent's own pid); `null` leaves the key out.
   */
  ownPid?: number | null;
  /** Report the application identity and stop. */
  identityOnly?: boolean;
  /** Lower-case application ids whose focused text may be read, e.g. `"org.gnome.texteditor"`. */
  contentApps?: string[];
}

/** Why a reply carries less. */
export type Reason = 'locked' | 'no-window' | 'excluded' | 'permission' | 'unavailable';

/** `content.status`. */
export type ContentStatus = 'captured' | 'unsupported' | 'permission';

/** The focused text was read. */
export interface CapturedContent {
  status: 'captured';
  /** At most 12288 UTF-8 bytes. */
  body: string;
  /** At most 4096 UTF-8 bytes. */
  selection: string;
  truncated: boolean;
}

/** The focus is not a readable, non-secure text area of the focused window, or a read failed. */
export interface UnsupportedContent {
  status: 'unsupported';
  body: '';
  selection: '';
  truncated: false;
}

/** The accessibility permission is missing. */
export interface PermissionContent {
  status: 'permission';
  body: '';
  selection: '';
  truncated: false;
}

export type Content = CapturedContent | UnsupportedContent | PermissionContent;

/** The frontmost application, as every reply that names it starts. */
export interface Identity {
  /** Bundle identifier or desktop-file id; else the executable's file name; else `"unknown"`. */
  appId: string;
  /** Localized name; else the `appId`. */
  appName: string;
  pid: number;
  /** The application is classified as a web browser. */
  browser: boolean;
}

/** Nothing about the desktop: locked screen, no frontmost application, excluded, or a refused line. */
export interface BareReply {
  reason: 'locked' | 'no-window' | 'excluded' | 'unavailable';
  appId?: never;
  appName?: never;
  pid?: never;
  browser?: never;
  windowId?: never;
  title?: never;
  url?: never;
  content?: never;
}

/** The identity alone: a web browser, or a request with `identityOnly`. */
export interface IdentityReply extends Identity {
  reason?: never;
  windowId?: never;
  title?: never;
  url?: never;
  content?: never;
}

/** The application has no focused window that can be read. */
export interface NoWindowReply extends Identity {
  reason: 'no-window';
  windowId?: never;
  title?: never;
  url?: never;
  content?: never;
}

/** foveal lacks the accessibility permission; `content` only for the allowed editor. */
export interface PermissionReply extends Identity {
  reason: 'permission';
  content?: PermissionContent;
  windowId?: never;
  title?: never;
  url?: never;
}

/** The focused window, and for the allowed editor its focused text. */
export interface WindowReply extends Identity {
  reason?: never;
  /** The platform's hash of the window, unsigned decimal. */
  windowId: string;
  /** At most 4096 characters; absent when unreadable, `""` when empty. */
  title?: string;
  /** The document's location as the platform reports it, same cap. */
  url?: string;
  content?: CapturedContent | UnsupportedContent;
}

/** Every reply has one of these shapes. */
export type SnapshotReply = BareReply | IdentityReply | NoWindowReply | PermissionReply | WindowReply;

export interface FovealOptions {
  /**
   * The executable. `"foveal"` (the default) and `"foveal-sim"` run the binaries of this platform's
   * package (`foveal-linux-x64`, `foveal-linux-arm64` or `foveal-win32-x64`) when it is installed, else
   * those on `PATH`; any other name is looked up on `PATH`, a path is run as it is.
   */
  command?: string;
  /** Its arguments, e.g. `["desktop.json"]` for foveal-sim. Default `[]`. */
  args?: string[];
  /** Environment of the child. Default: the parent's. */
  env?: Record<string, string | undefined>;
  /** Working directory of the child. Default: the parent's. */
  cwd?: string;
  /** `ownPid` sent with every request that does not set it. Default `process.pid`; `null` sends none. */
  ownPid?: number | null;
  /** How long one request may wait for its reply, in milliseconds. Default 2000. */
  timeoutMs?: number;
  /** The wait before the second restart in a row; each further one doubles it. Default 100. */
  restartDelayMs?: number;
  /** The longest wait before a restart. Default 5000. */
  maxRestartDelayMs?: number;
  /** The longest reply line accepted, in bytes. Default 8 MiB. */
  maxReplyBytes?: number;
}

export type FovealErrorCode = 'FOVEAL_TIMEOUT' | 'FOVEAL_EXIT' | 'FOVEAL_START' | 'FOVEAL_PROTOCOL' | 'FOVEAL_CLOSED';

export class FovealError extends Error {
  readonly code: FovealErrorCode;
}

/** No reply within `timeoutMs`; the child was ended and the next call starts a new one. */
export class FovealTimeoutError extends FovealError {
  readonly code: 'FOVEAL_TIMEOUT';
  readonly timeoutMs: number;
  /** The child's last line on standard error, or `""`. */
  readonly stderr: string;
}

/** The child exited or was ended by a signal before it answered. */
export class FovealExitError extends FovealError {
  readonly code: 'FOVEAL_EXIT';
  readonly exitCode: number | null;
  readonly signal: string | null;
  /** The end of what the child wrote on standard error, if anything. */
  readonly stderr: string;
}

/**
 * The child could not be started (no such command, not executable); thrown by `spawnFoveal` when the
 * bundled binaries cannot run on this system's C library (below glibc `GLIBC_FLOOR`).
 */
export class FovealStartError extends FovealError {
  readonly code: 'FOVEAL_START';
  /** Why: the error `spawn` gave (`code` `ENOENT`, `EACCES`, ...), or what the floor check found. */
  readonly cause: Error & { code?: string; errno?: number; syscall?: string; path?: string };
  /** The child's last line on standard error, or `""`. */
  readonly stderr: string;
  /** From the floor check: the system's glibc version (`null` when its C library is not glibc). */
  readonly glibcFound?: string | null;
  /** From the floor check: the glibc the bundled binaries need. */
  readonly glibcNeeded?: string;
}

/** The oldest glibc the bundled binaries run on, `"2.31"`. */
export const GLIBC_FLOOR: string;

/** The child wrote a line that is not one JSON object; it was ended. */
export class FovealProtocolError extends FovealError {
  readonly code: 'FOVEAL_PROTOCOL';
  /** The offending line. */
  readonly line: string;
  /** The child's last line on standard error, or `""`. */
  readonly stderr: string;
}

/** `close()` came before the reply, or the call came after `close()`. */
export class FovealClosedError extends FovealError {
  readonly code: 'FOVEAL_CLOSED';
}

/** A child that went, whoever ended it: told also while no call waits. */
export interface FovealExitEvent {
  pid: number | undefined;
  exitCode: number | null;
  signal: string | null;
  /** Why it went, as a waiting call would have been told; `null` when `close()` ended it. */
  error: FovealError | null;
}

/** A child started in the place of one that went (not the first child). */
export interface FovealRestartEvent {
  pid: number;
}

export interface WatchOptions {
  /**
   * How long one wait may last, in milliseconds, from 1 to 60000. Default 30000. foveal answers
   * at once on a change; a quiet wait ends after this long and the next one begins.
   */
  waitMs?: number;
}

/** A watch under way (see `Foveal.watch`). */
export interface Watch {
  /** Ends the watch, and a wait under way at once; resolves when it has. Never rejects. */
  stop(): Promise<void>;
  /**
   * Resolves once the watch has stopped (`stop()` or `close()`); rejects when the client cannot go
   * on (the child failed at its start twice in a row).
   */
  readonly done: Promise<void>;
}

/** An EventEmitter of `exit` and `restart` events. */
export class Foveal {
  constructor(options?: FovealOptions);
  off(event: 'exit' | 'restart', listener: (...args: any[]) => void): this;
  on(event: 'exit', listener: (event: FovealExitEvent) => void): this;
  on(event: 'restart', listener: (event: FovealRestartEvent) => void): this;
  once(event: 'exit', listener: (event: FovealExitEvent) => void): this;
  once(event: 'restart', listener: (event: FovealRestartEvent) => void): this;
  /** The running child's process id, or undefined while none runs. */
  readonly pid: number | undefined;
  readonly closed: boolean;
  /** Asks once. Rejects with one of the FovealError classes. */
  snapshot(request?: SnapshotRequest): Promise<SnapshotReply>;
  /**
   * Calls `onChange` with the first reply, then with each reply that differs from the last one
   * reported in `appId`, `pid`, `windowId`, `title` or `reason`: foveal waits for the change and
   * answers the moment it comes. Survives a restart of the child without reporting a change twice
   * or losing one. A `snapshot()` meanwhile is answered at once.
   */
  watch(request: SnapshotRequest, onChange: (reply: SnapshotReply) => void, options?: WatchOptions): Watch;
  /** Ends the child and rejects every call not yet answered; resolves once the child has gone. */
  close(): Promise<void>;
}

/** Starts foveal (or foveal-sim) as a child process. */
export function spawnFoveal(options?: FovealOptions): Foveal;

/** The path of the bundled `foveal` or `foveal-sim`, or undefined when this platform's package is not installed. */
export function bundledCommand(name: 'foveal' | 'foveal-sim'): string | undefined;
