// The oldest C library the bundled binaries run on. Below it the system's
// loader refuses them with lines of its own on every start; the client says
// so once, in words, before it starts anything.

/** The glibc the bundled foveal and foveal-sim are built against. */
export const GLIBC_FLOOR = '2.31';

// What the report said, once asked.
let glibc = null;

/**
 * The running C library's glibc version ('2.36'), or null when it is not
 * glibc (musl, say). Node's diagnostic report is where Node says it.
 */
export function glibcVersion() {
  // The report takes milliseconds to make, and the answer cannot change
  // while the process runs.
  glibc ??= { version: process.report?.getReport?.().header?.glibcVersionRuntime ?? null };
  return glibc.version;
}

/**
 * Why the bundled binaries cannot run on this system, or null when they can:
 * the version found, the one needed, and what to do.
 */
export function belowFloor(found = glibcVersion()) {
  if (found !== null && !olderThan(found, GLIBC_FLOOR)) return null;
  const system = found === null ? 'this system\'s C library is not glibc' : `this system has glibc ${found}`;
  return `${system}, and the bundled foveal needs glibc ${GLIBC_FLOOR} or later:`
    + ' upgrade the system (Debian 11, Ubuntu 20.04, RHEL 9 or later), or build foveal on it'
    + ' (see its README, "Installing foveal") and give its path as the command option';
}

function olderThan(version, floor) {
  const [major, minor] = version.split('.').map(Number);
  const [floorMajor, floorMinor] = floor.split('.').map(Number);
  return major < floorMajor || (major === floorMajor && minor < floorMinor);
}
