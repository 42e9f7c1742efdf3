// The plain text of a failure, whatever form it came in.

/** An error's message, else a plain value (host rejections are strings), else the fallback. */
export function failureText(err: unknown, fallback = ""): string {
  if (err instanceof Error && err.message) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    const m = (err as { message: string }).message;
    if (m) return m;
  }
  if (typeof err === "string" && err !== "") return err;
  return fallback;
}
