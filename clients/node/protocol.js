// What the client checks of what crosses the pipe: a request before it is
// written, and a reply before it is handed to the parent. Neither does I/O.

const REQUEST_KEYS = new Set(['excludedApps', 'ownPid', 'identityOnly', 'contentApps']);
// foveal refuses a longer line (not counting its line feed) with
// {"reason":"unavailable"}, which says nothing of why.
export const MAX_REQUEST_BYTES = 65535;
// The largest process id foveal takes: it ignores an ownPid outside signed
// 32 bits, and no process has an id of 0 or less.
const MAX_PID = 2 ** 31 - 1;

/**
 * The request as it goes on the line, or a TypeError. foveal ignores a key of
 * the wrong type, so `excludedApps: 'slack'` would exclude nothing: the
 * client refuses it instead, and a key foveal does not read (a misspelling).
 */
export function requestToSend(request) {
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    throw new TypeError('snapshot() takes a request object');
  }
  const body = {};
  for (const [key, value] of Object.entries(request)) {
    if (value === undefined) continue;
    if (!REQUEST_KEYS.has(key)) throw new TypeError(`${key} is not a request key (${[...REQUEST_KEYS].join(', ')})`);
    body[key] = value;
  }
  for (const key of ['excludedApps', 'contentApps']) {
    if (key in body && !isStrings(body[key])) throw new TypeError(`${key} must be an array of strings`);
  }
  if ('identityOnly' in body && typeof body.identityOnly !== 'boolean') {
    throw new TypeError('identityOnly must be a boolean');
  }
  if ('ownPid' in body && body.ownPid !== null) checkPid(body.ownPid);
  for (const key of ['excludedApps', 'contentApps']) {
    body[key]?.forEach((entry, index) => checkScalars(entry, `${key}[${index}]`));
  }
  // foveal compares the entries with the lower-cased id and name, unchanged:
  // an entry with capitals would never match and exclude nothing.
  if (body.excludedApps) body.excludedApps = body.excludedApps.map(lowerCase);
  return body;
}

/**
 * A process id foveal compares with the application's, or a TypeError: an
 * ownPid foveal ignores (2^31 or more) or that names no process would turn
 * the own-process exclusion off without a word.
 */
export function checkPid(pid, what = 'ownPid') {
  if (!Number.isInteger(pid) || pid < 1 || pid > MAX_PID) {
    throw new TypeError(`${what} must be a process id (an integer from 1 to ${MAX_PID}) or null, not ${String(pid)}`);
  }
}

/**
 * The request's line (without its line feed), or a TypeError when foveal
 * would refuse it for its length.
 */
export function requestLine(body) {
  const line = JSON.stringify(body);
  const bytes = Buffer.byteLength(line, 'utf8');
  if (bytes > MAX_REQUEST_BYTES) {
    throw new TypeError(`the request would be a line of ${bytes} bytes, over foveal's limit of ${MAX_REQUEST_BYTES} bytes`
      + ' (foveal would answer it with {"reason":"unavailable"})');
  }
  return line;
}

// A lone surrogate has no UTF-8 form: JSON.stringify writes it as an escape
// that foveal cannot take as text, and the request would be refused.
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

function checkScalars(text, what) {
  const found = LONE_SURROGATE.exec(text);
  if (found) {
    const unit = found[0].charCodeAt(0).toString(16).toUpperCase();
    throw new TypeError(`${what} holds a lone surrogate (U+${unit}) at index ${found.index}, which is no Unicode text:`
      + ` ${JSON.stringify(text)}`);
  }
}

/**
 * Lower case as foveal takes it: Unicode's full mapping, one scalar at a
 * time, so that no context rule (a final sigma) applies.
 */
export function lowerCase(text) {
  let lowered = '';
  for (const scalar of text) lowered += scalar.toLowerCase();
  return lowered;
}

// What foveal compares of a reply to tell a change; the rest (the names, the
// browser flag, the text excerpt) is not what the user looks at.
export const COMPARED_KEYS = Object.freeze(['appId', 'pid', 'windowId', 'title', 'reason']);
// The bounds foveal takes for waitMs.
export const MAX_WAIT_MS = 60000;

/** The compared keys of a reply: what a wait sends as waitForChange. */
export function comparedPart(reply) {
  const part = {};
  for (const key of COMPARED_KEYS) if (key in reply) part[key] = reply[key];
  return part;
}

/** Whether two replies tell of something else, as foveal decides it. */
export function differs(a, b) {
  return COMPARED_KEYS.some((key) => (key in a) !== (key in b) || a[key] !== b[key]);
}

/** A waitMs foveal takes, or a TypeError. */
export function checkWaitMs(waitMs) {
  if (!Number.isInteger(waitMs) || waitMs < 1 || waitMs > MAX_WAIT_MS) {
    throw new TypeError(`waitMs must be an integer from 1 to ${MAX_WAIT_MS}, not ${String(waitMs)}`);
  }
}

function isStrings(value) {
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string');
}

const BARE_REASONS = new Set(['locked', 'no-window', 'excluded', 'unavailable']);
const IDENTITY = { appId: 'string', appName: 'string', pid: 'integer', browser: 'boolean' };
const WINDOW = { windowId: 'string', title: 'string', url: 'string' };

/**
 * Why a parsed reply is none of the shapes foveal writes, or null when it is
 * one: a line of another program (an echo of the request, say) must not pass
 * for an answer.
 */
export function replyFault(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return 'is not one JSON object';
  const keys = Object.keys(reply);
  if (!('appId' in reply)) {
    if (keys.length === 1 && BARE_REASONS.has(reply.reason)) return null;
    return 'is no reply foveal writes: neither a reason alone nor an application';
  }
  for (const [key, type] of Object.entries(IDENTITY)) {
    if (!hasType(reply[key], type)) return `has no ${type} ${key}`;
  }
  const rest = keys.filter((key) => !(key in IDENTITY));
  const reason = reply.reason;
  if (reason === undefined && 'windowId' in reply) {
    for (const key of rest) {
      if (key in WINDOW) {
        if (!hasType(reply[key], WINDOW[key])) return `has a ${key} that is not a ${WINDOW[key]}`;
      } else if (key !== 'content') {
        return `has a key foveal does not write beside a window: ${key}`;
      }
    }
    return 'content' in reply ? contentFault(reply.content, ['captured', 'unsupported']) : null;
  }
  if (reason === undefined || reason === 'no-window') {
    const extra = rest.filter((key) => key !== 'reason');
    return extra.length === 0 ? null : `has keys foveal does not write with this reply: ${extra.join(', ')}`;
  }
  if (reason === 'permission') {
    const extra = rest.filter((key) => key !== 'reason' && key !== 'content');
    if (extra.length > 0) return `has keys foveal does not write with this reply: ${extra.join(', ')}`;
    return 'content' in reply ? contentFault(reply.content, ['permission']) : null;
  }
  return `has a reason foveal does not give with an application: ${JSON.stringify(reason)}`;
}

function contentFault(content, statuses) {
  if (content === null || typeof content !== 'object' || Array.isArray(content)) return 'has a content that is no object';
  const keys = Object.keys(content).sort().join(',');
  if (keys !== 'body,selection,status,truncated') return `has a content with keys ${keys}`;
  if (!statuses.includes(content.status)) return `has a content of status ${JSON.stringify(content.status)} here`;
  if (typeof content.body !== 'string' || typeof content.selection !== 'string' ||
      typeof content.truncated !== 'boolean') {
    return 'has a content whose texts or truncated flag have the wrong type';
  }
  if (content.status !== 'captured' && (content.body !== '' || content.selection !== '' || content.truncated)) {
    return `has text in a content of status ${content.status}`;
  }
  return null;
}

function hasType(value, type) {
  return type === 'integer' ? Number.isInteger(value) : typeof value === type;
}
