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

// Causes of system failures, in plain words, by the texts the host, SQLite and
// the platform give them. The first that matches is taken: a disk I/O error
// whose system error says the disk is full is a full disk.
const CAUSES: ReadonlyArray<readonly [RegExp, string]> = [
  [/\(os error 28\)|\bENOSPC\b|No space left on device|database or disk is full|\bSQLITE_FULL\b/i, "the disk is full"],
  [/\(os error 122\)|\bEDQUOT\b|Disk quota exceeded/i, "the disk quota is used up"],
  [/\(os error 30\)|\bEROFS\b|Read-only file system/i, "the disk is read-only"],
  [/readonly database|read-only database/i, "the database file is read-only"],
  [/\(os error 13\)|\(os error 1\)|\bEACCES\b|\bEPERM\b|Permission denied|Operation not permitted/i, "permission was denied"],
  [/\(os error 2\)|\bENOENT\b|No such file or directory/i, "the file or folder is not there"],
  [/\(os error 36\)|\bENAMETOOLONG\b|File name too long/i, "the name is too long"],
  [/\(os error 5\)|\bEIO\b|Input\/output error|disk I\/O error/i, "the disk could not be read or written"],
  [/database is locked|\bSQLITE_BUSY\b/i, "another program is using the database"],
  [/database disk image is malformed|file is not a database|\bSQLITE_CORRUPT\b/i, "the database file is damaged"],
  [/unable to open database file|\bSQLITE_CANTOPEN\b/i, "the database file cannot be opened"],
  [/No application is registered|no application (?:is )?(?:found|available)|Failed to find default application/i, "no application here opens it"],
];

/** The cause of a system failure in plain words ("the disk is full"), or null when its text names none Ambrel knows. */
export function plainCause(text: string): string | null {
  for (const [pattern, cause] of CAUSES) if (pattern.test(text)) return cause;
  return null;
}

const OS_ERROR_TAIL = /([^:]*\(os error \d+\))\s*$/;
const ABSOLUTE_PATH = /(?:[A-Za-z]:)?[\\/](?:[^\s\\/:'"]+[\\/])+([^\s\\/:'"]+)/g;

/**
 * The system's own words of a failure without the paths it names: the
 * trailing "Read-only file system (os error 30)" when there is one, else the
 * text with each full path shortened to its last part.
 */
export function systemWords(text: string): string {
  const tail = OS_ERROR_TAIL.exec(text);
  if (tail) return tail[1].trim();
  return text.replace(ABSOLUTE_PATH, "$1").trim();
}

/**
 * A reason in plain words: what happened (a sentence naming the file, "in.pdf
 * could not be renamed"), why, and the system's own words after it:
 * "in.pdf could not be renamed: the disk is read-only (Read-only file system, os error 30)".
 * A failure whose cause is not known keeps the system's words as the why.
 */
export function plainReason(what: string, err: unknown, fallback = "it failed"): string {
  const text = failureText(err, "");
  if (text === "") return `${what}: ${fallback}`;
  const words = systemWords(text).replace(/\s*\((os error \d+)\)$/, ", $1");
  const cause = plainCause(text);
  return cause === null ? `${what}: ${words}` : `${what}: ${cause} (${words})`;
}

/** A failure already said in plain words, what and why: `failureReason` keeps it as it is. */
export class PlainFailure extends Error {}

/**
 * A failure's reason for a file: in plain words (`plainReason`) when it is a
 * failure of the system, which names a cause or carries an "(os error N)";
 * any other text (already our own words) as it is.
 */
export function failureReason(what: string, err: unknown, fallback: string): string {
  if (err instanceof PlainFailure) return err.message;
  const text = failureText(err, fallback);
  return plainCause(text) !== null || /\(os error \d+\)/.test(text) ? plainReason(what, err, fallback) : text;
}
