// The page box: what typing keeps and which page a commit goes to.

export const PAGE_INPUT_MAX_DIGITS = 4;

export function cleanPageText(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, PAGE_INPUT_MAX_DIGITS);
}

/** The page a committed text goes to, or null when the text is empty (nothing changes). */
export function committedPage(text: string, pageCount: number): number | null {
  if (text === "") return null;
  const n = parseInt(text, 10);
  if (!Number.isFinite(n)) return null;
  return Math.min(Math.max(1, n), Math.max(1, pageCount));
}
