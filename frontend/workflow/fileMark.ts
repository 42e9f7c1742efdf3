// What tells an original that changed since it was read: its size, its
// modification time and a mark of its content, a hash of its head, middle and
// tail (cheap for any size; a change elsewhere with both others kept escapes it).

/** Bytes read at each of the three places a content mark looks at. */
export const MARK_SPAN_BYTES = 16 * 1024;

/** Size and modification time of a file, as its file system tells them. */
export interface FileStamp {
  size: number;
  /** Modification time, ms since the epoch. */
  mtimeMs: number;
}

/** The ranges [begin, end) a content mark reads of a file of `size` bytes: the whole file when small. */
export function markRanges(size: number): Array<[number, number]> {
  if (size <= 3 * MARK_SPAN_BYTES) return [[0, size]];
  const middle = Math.floor(size / 2 - MARK_SPAN_BYTES / 2);
  return [
    [0, MARK_SPAN_BYTES],
    [middle, middle + MARK_SPAN_BYTES],
    [size - MARK_SPAN_BYTES, size],
  ];
}

/** A 53-bit hash of the parts read (with the file's size), as hex text. */
export function contentMarkOf(size: number, parts: readonly Uint8Array[]): string {
  let h1 = 0xdeadbeef ^ size;
  let h2 = 0x41c6ce57 ^ Math.floor(size / 0x100000000);
  for (const part of parts) {
    for (let i = 0; i < part.length; i++) {
      h1 = Math.imul(h1 ^ part[i], 2654435761);
      h2 = Math.imul(h2 ^ part[i], 1597334677);
    }
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16);
}

/** Reads the mark's ranges with `read` and hashes them. */
export async function contentMark(size: number, read: (begin: number, end: number) => Promise<Uint8Array>): Promise<string> {
  const parts: Uint8Array[] = [];
  for (const [begin, end] of markRanges(size)) parts.push(await read(begin, end));
  return contentMarkOf(size, parts);
}

/** What was recorded of an original when it was uploaded to be read (null: not recorded, by older versions). */
export interface ReadMark {
  file_size: number | null;
  file_mtime?: number | null;
  file_mark?: string | null;
}

/**
 * Whether the file differs from what was read: another size or modification
 * time, or, where both match, another content mark. Only what was recorded is
 * compared.
 */
export async function changedSinceRead(
  recorded: ReadMark,
  stamp: FileStamp,
  markNow: () => Promise<string>,
): Promise<boolean> {
  if (recorded.file_size != null && recorded.file_size > 0 && stamp.size !== recorded.file_size) return true;
  if (recorded.file_mtime != null && stamp.mtimeMs !== recorded.file_mtime) return true;
  if (recorded.file_mark != null) return (await markNow()) !== recorded.file_mark;
  return false;
}
