// node tools/copy-changed.mjs FROM TO
// Makes the folder TO hold exactly the files of FROM, writing only the files whose bytes
// differ: an unchanged file keeps its time stamp, so that the steps built from TO (the host's
// asset table) stay idle when a rebuild gave the same bytes.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';

const [from, to] = process.argv.slice(2);
if (!from || !to || process.argv.length !== 4) {
  console.error('usage: node tools/copy-changed.mjs FROM TO');
  process.exit(2);
}
if (!statSync(from, { throwIfNoEntry: false })?.isDirectory()) {
  console.error(`copy-changed: ${from} is not a folder`);
  process.exit(1);
}

// Paths relative to `root` of every file below it; none when it does not exist.
function filesUnder(root) {
  if (!statSync(root, { throwIfNoEntry: false })?.isDirectory()) return [];
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((entry) => !entry.isDirectory())
    .map((entry) => relative(root, join(entry.parentPath, entry.name)));
}

function sameBytes(a, b) {
  const stat = statSync(b, { throwIfNoEntry: false });
  return stat?.isFile() === true && stat.size === statSync(a).size && readFileSync(a).equals(readFileSync(b));
}

mkdirSync(to, { recursive: true });
const wanted = new Set(filesUnder(from));
for (const file of filesUnder(to)) {
  if (!wanted.has(file)) rmSync(join(to, file), { force: true });
}
for (const file of wanted) {
  const source = join(from, file);
  const target = join(to, file);
  if (sameBytes(source, target)) continue;
  // A reader of TO sees the old file or the new one, never a part.
  mkdirSync(dirname(target), { recursive: true });
  if (statSync(target, { throwIfNoEntry: false })?.isDirectory()) rmSync(target, { recursive: true });
  const temporary = `${target}.copy-changed`;
  copyFileSync(source, temporary);
  renameSync(temporary, target);
}
// Folders left empty by removed files go too.
for (const folder of readdirSync(to, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => join(entry.parentPath, entry.name))
  .sort((a, b) => b.length - a.length)) {
  if (readdirSync(folder).length === 0) rmSync(folder, { recursive: true });
}
