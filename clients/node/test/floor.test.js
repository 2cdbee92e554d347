// The bundled binaries' floor, glibc 2.31: below it the client says so in
// one error before it starts anything. The parent runs in a process of its
// own, where a stand-in platform package (its foveal is the stand-in child)
// is found through NODE_PATH and Node's report gives the C library's version
// the case names.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { standIn, tempFolder } from './support.js';

const client = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../index.js');

// A node_modules folder holding this platform's package of binaries.
function platformPackage(starts) {
  const modules = path.join(tempFolder(), 'node_modules');
  const folder = path.join(modules, `foveal-${process.platform}-${process.arch}`);
  fs.mkdirSync(path.join(folder, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'package.json'), JSON.stringify({ name: path.basename(folder), version: '0.0.0' }));
  // Records each start, then answers as the stand-in does.
  fs.writeFileSync(path.join(folder, 'bin', 'foveal'), `#!/bin/sh\necho start >>${JSON.stringify(starts)}\nexec ${JSON.stringify(standIn)} answer\n`,
    { mode: 0o755 });
  return modules;
}

// Runs a parent with the C library's version given as Node's report would
// give it (null: not glibc), and the command option given (or none).
function runParent(glibc, command) {
  const starts = path.join(tempFolder(), 'starts');
  const options = command === undefined ? '{}' : JSON.stringify({ command });
  const script = `
const report = process.report.getReport();
process.report.getReport = () => ({ ...report, header: { ...report.header, glibcVersionRuntime: ${JSON.stringify(glibc ?? undefined)} } });
const { spawnFoveal } = await import(${JSON.stringify(client)});
try {
  const foveal = spawnFoveal(${options});
  console.log(JSON.stringify({ reply: await foveal.snapshot() }));
  await foveal.close();
} catch (error) {
  console.log(JSON.stringify({ name: error.name, code: error.code, message: error.message,
    glibcFound: error.glibcFound, glibcNeeded: error.glibcNeeded }));
}`;
  const env = { ...process.env, NODE_PATH: platformPackage(starts) };
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['--input-type=module', '-e', script], { env, timeout: 20000 }, (error, stdout, stderr) => {
      if (error) reject(error);
      else resolve({ said: JSON.parse(stdout), stderr, starts: fs.existsSync(starts) ? fs.readFileSync(starts, 'utf8') : '' });
    });
  });
}

describe('the bundled binaries\' floor', () => {
  const below = [
    ['glibc 2.28 (Debian 10)', '2.28', /^could not start foveal: this system has glibc 2\.28, and the bundled foveal needs glibc 2\.31 or later: upgrade the system .* or build foveal on it .* give its path as the command option$/],
    ['glibc 2.9, which sorts after 2.31 as text', '2.9', /this system has glibc 2\.9, and the bundled foveal needs glibc 2\.31/],
    ['a C library that is not glibc', null, /^could not start foveal: this system's C library is not glibc, and the bundled foveal needs glibc 2\.31 or later/],
  ];
  for (const [name, glibc, message] of below) {
    it(`below it (${name}): one clear error from spawnFoveal, and nothing started`, async () => {
      const { said, stderr, starts } = await runParent(glibc);
      assert.equal(said.name, 'FovealStartError');
      assert.equal(said.code, 'FOVEAL_START');
      assert.match(said.message, message);
      assert.equal(said.glibcFound, glibc);
      assert.equal(said.glibcNeeded, '2.31');
      assert.equal(starts, '', 'the bundled foveal was not started');
      assert.equal(stderr, '');
    });
  }

  for (const glibc of ['2.31', '2.36', '3.0']) {
    it(`at or above it (glibc ${glibc}): the bundled foveal runs`, async () => {
      const { said, starts } = await runParent(glibc);
      assert.equal(said.reply?.appId, 'stand-in');
      assert.equal(starts, 'start\n');
    });
  }

  it('does not hold for a foveal the parent names: it was built for its own system', async () => {
    const { said } = await runParent('2.28', standIn);
    assert.equal(said.reply?.appId, 'stand-in');
  });
});
