// Writes the package README's ten-line parent as a TypeScript project into
// a folder: its code as parent.ts, its package.json's "type" and its
// tsconfig.json as the README gives them, so that scripts/test-clients can
// compile what a reader would copy.
//
//   node readme-parent.mjs FOLDER
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const readme = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../README.md'), 'utf8');
const [folder] = process.argv.slice(2);

// The fenced block whose info string is `info`, after the heading `after`.
function block(info, after) {
  const start = readme.indexOf(after);
  const found = new RegExp(`^\`\`\`${info}\\n([\\s\\S]*?)^\`\`\`$`, 'm').exec(readme.slice(start));
  if (start < 0 || !found) throw new Error(`the README has no \`\`\`${info} block after ${after}`);
  return found[1];
}

const parent = block('js', '## A parent in ten lines');
const manifest = JSON.parse(block('json package.json', '### In TypeScript'));
const tsconfig = JSON.parse(block('json tsconfig.json', '### In TypeScript'));
if (manifest.type !== 'module') throw new Error('the README\'s package.json does not say "type": "module"');
if (tsconfig.compilerOptions?.strict !== true) throw new Error('the README\'s tsconfig.json is not strict');
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(path.join(folder, 'parent.ts'), parent);
// Only what makes it a module: the dependencies are installed from files.
fs.writeFileSync(path.join(folder, 'package.json'), JSON.stringify({ type: manifest.type }));
fs.writeFileSync(path.join(folder, 'tsconfig.json'), JSON.stringify(tsconfig));
console.log(`${parent.split('\n').length - 1} lines of parent.ts, with the README's tsconfig.json`);
