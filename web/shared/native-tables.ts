// For tests: the constant tables of the native pipeline build, as `mosavel-tables` prints them.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const tablesBinary = fileURLToPath(new URL('../../build/native/mosavel-tables', import.meta.url));

export function readNativeTables(): Record<string, unknown> {
  if (!existsSync(tablesBinary)) {
    throw new Error(`${tablesBinary} is missing: build the native tools first (make native).`);
  }
  return JSON.parse(execFileSync(tablesBinary, { encoding: 'utf8' })) as Record<string, unknown>;
}
