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

const XML_BODY = /<\?xml|<Error[\s>]/i;
const XML_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
/** Longest storage message kept in a refusal text. */
export const STORAGE_MESSAGE_MAX = 160;

function xmlElementText(xml: string, name: string): string {
  const match = new RegExp(`<${name}>([^<]*)</${name}>`, "i").exec(xml);
  if (!match) return "";
  const text = match[1].replace(/&(amp|lt|gt|quot|apos);/g, (_, e: string) => XML_ENTITIES[e]).replace(/\s+/g, " ").trim();
  return text.length > STORAGE_MESSAGE_MAX ? `${text.slice(0, STORAGE_MESSAGE_MAX - 1)}…` : text;
}

/**
 * A refused upload whose text carries the storage's XML error body, as the
 * HTTP status with the body's code and message ("Upload refused (HTTP 403
 * AccessDenied): Access Denied"); any other text is returned unchanged.
 */
export function storageRefusalText(text: string): string {
  const at = text.search(XML_BODY);
  if (at < 0) return text;
  const status = /\b([1-5]\d\d)\b/.exec(text.slice(0, at))?.[1];
  const xml = text.slice(at);
  const code = xmlElementText(xml, "Code");
  const message = xmlElementText(xml, "Message");
  const what = [status ? `HTTP ${status}` : "", code].filter((part) => part !== "").join(" ");
  return `Upload refused${what ? ` (${what})` : ""}${message ? `: ${message}` : ""}`;
}
