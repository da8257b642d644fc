// Reads the regular files of a (gzip-compressed) tar archive into memory. The library's
// archive is small, so nothing is streamed; long names in either the GNU or the POSIX
// extended form are understood.
import { gunzipSync } from 'node:zlib';

const BLOCK = 512;

function text(bytes, start, length) {
  const field = bytes.subarray(start, start + length);
  const end = field.indexOf(0);
  return field.subarray(0, end === -1 ? field.length : end).toString('utf8');
}

function octal(bytes, start, length) {
  const value = text(bytes, start, length).trim();
  if (!/^[0-7]*$/.test(value)) throw new Error(`The archive has a damaged header (size "${value}").`);
  return value === '' ? 0 : parseInt(value, 8);
}

// A POSIX extended header: records of "length key=value\n".
function paxPath(body) {
  for (const line of body.toString('utf8').split('\n')) {
    const match = /^\d+ path=(.*)$/.exec(line);
    if (match) return match[1];
  }
  return null;
}

/** Every regular file of the archive as { path, bytes }, in archive order. */
export function readTarEntries(archive) {
  const bytes = archive[0] === 0x1f && archive[1] === 0x8b ? gunzipSync(archive) : archive;
  const files = [];
  let offset = 0;
  let longName = null;
  while (offset + BLOCK <= bytes.length) {
    const header = bytes.subarray(offset, offset + BLOCK);
    if (header.every((byte) => byte === 0)) break;
    const size = octal(header, 124, 12);
    const type = String.fromCharCode(header[156] || 0x30);
    const body = bytes.subarray(offset + BLOCK, offset + BLOCK + size);
    if (body.length < size) throw new Error('The archive ends inside a file.');
    offset += BLOCK + Math.ceil(size / BLOCK) * BLOCK;
    if (type === 'L') { longName = text(body, 0, size); continue; }
    if (type === 'x') { longName = paxPath(body) ?? longName; continue; }
    const prefix = text(header, 257, 6) === 'ustar' ? text(header, 345, 155) : '';
    const name = longName ?? (prefix ? `${prefix}/${text(header, 0, 100)}` : text(header, 0, 100));
    longName = null;
    if (type === '0' || type === '\0') files.push({ path: name.replace(/^\.\//, ''), bytes: Buffer.from(body) });
  }
  return files;
}
