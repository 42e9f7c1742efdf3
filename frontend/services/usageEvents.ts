// The usage-event queue: events are batched and posted to the service 4000 ms
// after the first one, at once when 100 are queued, and when the page is hidden,
// unloaded or its window closes. Desktop shell only; a failed batch is dropped.
import { api, type UsageEvent } from "./api";
import { isDesktopShell } from "./environment";
import { beforeWindowClose } from "./windowClose";

export const FLUSH_DELAY_MS = 4000;
export const BATCH_LIMIT = 100;
export const PATH_PLACEHOLDER = "<path>";

export type UsageEventType = "files_renamed" | "files_exported" | "client_error";

type Sender = (events: UsageEvent[]) => Promise<unknown>;

let queue: UsageEvent[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let send: Sender = (events) => api.postEvents(events);

/** Replaces the sender and empties the queue (tests). */
export function resetUsageEventsForTests(sender?: Sender): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  queue = [];
  send = sender ?? ((events) => api.postEvents(events));
  removeFlushHooks();
}

export function queuedEventCount(): number {
  return queue.length;
}

// An absolute path: a drive ("C:\" or "C:/"), a share ("\\server\"), or a POSIX
// root, at the start of the text, after a blank, quote, bracket or "=", or in a
// file URL. The match covers the folders only, so the file's base name stays.
const ABSOLUTE_PATH_FOLDERS =
  /(^|[\s"'`(=[<]|file:\/\/)((?:[A-Za-z]:[\\/]|\\\\|\/)(?=[^\s\\/])(?:[^\\/\n\r"'`<>|]*[\\/])*)/g;

/** The text with every absolute path cut down to its base name. */
export function stripLocalPaths(text: string): string {
  return text.replace(ABSOLUTE_PATH_FOLDERS, (_m, lead: string) => lead);
}

function scrubPayload(type: string, payload: Record<string, unknown>): Record<string, unknown> {
  if (type !== "client_error" || typeof payload.message !== "string") return payload;
  return { ...payload, message: stripLocalPaths(payload.message) };
}

export function trackEvent(type: UsageEventType | string, payload: Record<string, unknown>): void {
  if (!isDesktopShell()) return;
  queue.push({ type, payload: scrubPayload(type, payload), occurred_at: new Date().toISOString() });
  if (queue.length >= BATCH_LIMIT) {
    void flushEvents();
    return;
  }
  if (timer === null) timer = setTimeout(() => void flushEvents(), FLUSH_DELAY_MS);
}

export async function flushEvents(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (queue.length === 0) return;
  const batch = queue;
  queue = [];
  try {
    await send(batch);
  } catch {
    // usage events are best effort: the batch is dropped
  }
}

let hooksInstalled = false;
let removeCloseTask: (() => void) | null = null;

function onVisibilityChange(): void {
  if (document.visibilityState === "hidden") void flushEvents();
}

function onBeforeUnload(): void {
  void flushEvents();
}

export function installFlushHooks(): void {
  if (!isDesktopShell() || hooksInstalled) return;
  hooksInstalled = true;
  document.addEventListener("visibilitychange", onVisibilityChange);
  window.addEventListener("beforeunload", onBeforeUnload);
  removeCloseTask = beforeWindowClose(flushEvents);
}

function removeFlushHooks(): void {
  if (!hooksInstalled) return;
  hooksInstalled = false;
  document.removeEventListener("visibilitychange", onVisibilityChange);
  window.removeEventListener("beforeunload", onBeforeUnload);
  removeCloseTask?.();
  removeCloseTask = null;
}
