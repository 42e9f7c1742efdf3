// Splitting paths at their last / or \ (both separators count on every platform).

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The text after the last / or \ (all of it when there is neither); no decoding. */
export function lastPathSegment(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** The path up to and including its last / or \ (empty when there is neither). */
export function folderOf(path: string): string {
  return path.slice(0, lastSeparator(path) + 1);
}
