// Compiled, never run: the declared types must accept what foveal writes and
// refuse what it never writes. Each @ts-expect-error fails the check when the
// line below it compiles.
import {
  spawnFoveal, bundledCommand, FovealError, FovealExitError, FovealStartError, FovealTimeoutError,
  type SnapshotReply, type SnapshotRequest, type Content, type Watch,
} from '../../index.js';

// Every reply shape the protocol lists is a SnapshotReply.
const shapes: SnapshotReply[] = [
  { reason: 'locked' },
  { reason: 'excluded' },
  { reason: 'no-window' },
  { reason: 'unavailable' },
  { appId: 'com.apple.Safari', appName: 'Safari', browser: true, pid: 620 },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, reason: 'no-window' },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, reason: 'permission' },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, reason: 'permission',
    content: { body: '', selection: '', status: 'permission', truncated: false } },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, title: 'Notes.txt',
    url: 'file:///Users/me/Notes.txt', windowId: '140737488355328' },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, windowId: '1' },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, windowId: '1', title: '',
    content: { body: 'Hello, world', selection: 'world', status: 'captured', truncated: false } },
  { appId: 'com.apple.TextEdit', appName: 'TextEdit', browser: false, pid: 412, windowId: '1',
    content: { body: '', selection: '', status: 'unsupported', truncated: false } },
];

// Shapes foveal never writes are refused.
// @ts-expect-error a reason foveal does not have
const badReason: SnapshotReply = { reason: 'busy' };
// @ts-expect-error a bare reason with identity keys is the no-window or permission shape only
const lockedWithIdentity: SnapshotReply = { reason: 'locked', appId: 'a', appName: 'a', browser: false, pid: 1 };
// @ts-expect-error window keys never come with a reason
const windowWithReason: SnapshotReply = { appId: 'a', appName: 'a', browser: false, pid: 1, reason: 'no-window', windowId: '1' };
// @ts-expect-error an empty status carries empty texts
const unsupportedWithText: Content = { body: 'x', selection: '', status: 'unsupported', truncated: false };
// @ts-expect-error the window id is a decimal string, not a number
const numericWindowId: SnapshotReply = { appId: 'a', appName: 'a', browser: false, pid: 1, windowId: 1 };
// @ts-expect-error a window reply's content is never the permission one
const windowPermissionContent: SnapshotReply = { appId: 'a', appName: 'a', browser: false, pid: 1, windowId: '1',
  content: { body: '', selection: '', status: 'permission', truncated: false } };

// Requests: the four keys, with their types.
const requests: SnapshotRequest[] = [
  {}, { excludedApps: ['slack'] }, { ownPid: 1 }, { ownPid: null }, { identityOnly: true },
  { contentApps: ['org.gnome.texteditor'] },
];
// @ts-expect-error identityOnly is a Boolean
const badIdentityOnly: SnapshotRequest = { identityOnly: 'true' };
// @ts-expect-error contentApps is an array of strings
const badContentApps: SnapshotRequest = { contentApps: 'com.apple.textedit' };
// @ts-expect-error a key foveal does not read
const unknownKey: SnapshotRequest = { contentapps: [] };

async function parent(): Promise<string> {
  const foveal = spawnFoveal({ command: 'foveal-sim', args: ['desktop.json'], timeoutMs: 500 });
  try {
    const reply = await foveal.snapshot({ contentApps: ['com.apple.textedit'] });
    // Narrowing by the keys a parent reads.
    if (reply.reason === 'locked') return 'locked';
    if (reply.appId === undefined) return reply.reason;
    const name: string = reply.appName;
    if ('windowId' in reply && reply.windowId !== undefined) {
      const title: string | undefined = reply.title;
      if (reply.content?.status === 'captured') return `${name} ${title} ${reply.content.body}`;
      // @ts-expect-error a window reply has no permission content
      if (reply.content?.status === 'permission') return 'never';
    }
    return name;
  } catch (error) {
    if (error instanceof FovealTimeoutError) return `timeout ${error.timeoutMs}`;
    if (error instanceof FovealExitError) return `exit ${error.exitCode} ${error.signal} ${error.stderr}`;
    if (error instanceof FovealStartError) return `start ${error.cause.code} ${error.stderr}`;
    if (error instanceof FovealError) return error.code;
    throw error;
  } finally {
    await foveal.close();
  }
}

// The README's example narrows by windowId alone.
async function readme(): Promise<void> {
  const foveal = spawnFoveal();
  const reply = await foveal.snapshot({ contentApps: ['org.gnome.texteditor'] });
  if (reply.windowId !== undefined) {
    const body: string | undefined = reply.content?.body;
    const title: string | undefined = reply.title;
    void [reply.appName.length, body, title];
  }
  await foveal.close();
}

// @ts-expect-error the command is a string
spawnFoveal({ command: ['foveal'] });

export { shapes, requests, parent, readme, badReason, lockedWithIdentity, windowWithReason, unsupportedWithText,
  numericWindowId, windowPermissionContent, badIdentityOnly, badContentApps, unknownKey };

// Exits and restarts are told as events.
const watched = spawnFoveal({ command: bundledCommand('foveal-sim') ?? 'foveal-sim', args: ['desktop.json'] });
watched.on('exit', ({ pid, exitCode, signal, error }) => console.log(pid, exitCode, signal, error?.code));
watched.on('restart', ({ pid }) => console.log(pid));
// @ts-expect-error a restart names only the new child's pid
watched.on('restart', ({ exitCode }) => console.log(exitCode));

// A watch hands over replies and stops with one call.
async function watching(): Promise<void> {
  const foveal = spawnFoveal();
  const watch: Watch = foveal.watch({ excludedApps: ['keepassxc'] }, (reply: SnapshotReply) => {
    if (reply.windowId !== undefined) console.log(reply.title);
  }, { waitMs: 30000 });
  await watch.stop();
  await watch.done;
  // @ts-expect-error the handler takes a reply
  foveal.watch({}, (reply: number) => reply);
  // @ts-expect-error waitMs is a number
  foveal.watch({}, () => {}, { waitMs: '100' });
  await foveal.close();
}
export { watching };
