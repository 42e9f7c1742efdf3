// Shared set-up of the store tests: the real sql.js engine behind the session
// database, a small host bridge whose commands work on real temporary files,
// and rows seeded through the database's own operations.

import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  insertSessionFile,
  openSqlJsDatabase,
  resetDatabaseForTests,
  updateSessionFile,
  type DatabaseHandle,
  type SessionFilePatch,
} from "../db/database";
import { resetUsageEventsForTests } from "../services/usageEvents";
import type { DocumentStatus, UsageEvent } from "../services/api";
import type { SessionFile } from "./sessionFile";
import type { FrameScheduler } from "./store/frameNotify";
import {
  createSessionStore,
  defaultSessionDeps,
  type SessionApi,
  type SessionDatabase,
  type SessionFileAccess,
  type SessionStoreHook,
  type Clock,
} from "./sessionStore";

/** A completed, unrenamed, unexported session file; `patch` sets the fields a test is about. */
export function makeSessionFile(patch: Partial<SessionFile> = {}): SessionFile {
  return {
    id: "f1",
    document_id: "d1",
    local_path: null,
    filename: "scan01.pdf",
    sort_order: 0,
    status: "completed",
    file_size: null,
    pages: 1,
    metadata: {},
    extraction_confidence: 0.9,
    extraction_method: "ocr",
    auto_fields: [],
    pinned_fields: [],
    auto_accepted: false,
    renamed_at: null,
    original_filename: null,
    exported_path: null,
    exported_at: null,
    rotation: null,
    exported_rotation: null,
    reported_at: null,
    effective: {},
    processing_stage: null,
    upload_progress: null,
    ...patch,
  };
}

/** A status answer for one document; `extra` sets the fields a test is about. */
export function documentStatus(documentId: string, status: string, extra: Partial<DocumentStatus> = {}): DocumentStatus {
  return {
    documentId,
    status,
    processingStage: null,
    pages: null,
    sheetNumber: null,
    sheetTitle: null,
    extractionConfidence: null,
    extractionMethod: null,
    reportedAt: null,
    ...extra,
  };
}

export type RawDatabase = DatabaseHandle & { raw: { run(sql: string): unknown } };

/** A fresh in-memory database for the next test; resolves to its raw handle once opened. */
export function freshDatabase(): () => Promise<RawDatabase> {
  let opened: Promise<RawDatabase> | null = null;
  resetDatabaseForTests(() => {
    opened ??= openSqlJsDatabase({ locateWasm: null }) as Promise<RawDatabase>;
    return opened;
  });
  return () => {
    opened ??= openSqlJsDatabase({ locateWasm: null }) as Promise<RawDatabase>;
    return opened;
  };
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;
export type HostCommands = Record<string, CommandHandler> | ((cmd: string, args: Record<string, unknown>) => unknown);

let installedWindow: unknown = null;
let pageFetch: typeof fetch | null = null;

const FILE_URL_PREFIX = "ambrel-file://";

/** The host's local-file scheme on real files: a range request answers 206 with its Content-Range. */
async function fileSchemeAnswer(url: string, init?: RequestInit): Promise<Response> {
  const path = decodeURI(url.slice(FILE_URL_PREFIX.length));
  let bytes: Uint8Array;
  try {
    bytes = readFileSync(path);
  } catch {
    return new Response(null, { status: 404, statusText: "Not Found" });
  }
  const range = /^bytes=(\d+)-(\d+)$/.exec(new Headers(init?.headers).get("range") ?? "");
  if (!range) return new Response(bytes as Uint8Array<ArrayBuffer>, { status: 200 });
  const first = Number(range[1]);
  const last = Math.min(Number(range[2]), bytes.length - 1);
  return new Response(bytes.slice(first, last + 1) as Uint8Array<ArrayBuffer>, {
    status: 206,
    headers: { "Content-Range": `bytes ${first}-${last}/${bytes.length}` },
  });
}

/**
 * The one fake host bridge of the tests, on the page's window (a plain one is
 * made outside a browser-like environment). Commands are answered by name, or
 * all by one function; a command without a handler rejects with the host's
 * plain text.
 */
export function installHost(commands: HostCommands): { calls: Array<[string, Record<string, unknown>]> } {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const g = globalThis as unknown as { window?: Record<string, unknown> };
  if (!g.window || installedWindow === g.window) {
    g.window = new EventTarget() as unknown as Record<string, unknown>;
    installedWindow = g.window;
  }
  g.window.__AMBREL__ = {
    async invoke(cmd: string, args: Record<string, unknown> = {}) {
      calls.push([cmd, args]);
      if (typeof commands === "function") return commands(cmd, args);
      const handler = commands[cmd];
      if (!handler) throw `${cmd} failed: not available`;
      return handler(args);
    },
    fileUrl: (path: string) => `${FILE_URL_PREFIX}${encodeURI(path)}`,
  };
  if (pageFetch === null) {
    const original = globalThis.fetch;
    pageFetch = original;
    globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      return url.startsWith(FILE_URL_PREFIX) ? fileSchemeAnswer(url, init) : original(input, init);
    }) as typeof fetch;
  }
  return { calls };
}

/** Removes the bridge `installHost` put in place (and the window it made, if any). */
export function removeHost(): void {
  const g = globalThis as unknown as { window?: Record<string, unknown> };
  if (pageFetch !== null) globalThis.fetch = pageFetch;
  pageFetch = null;
  if (!g.window) return;
  if (installedWindow !== null && g.window === installedWindow) delete g.window;
  else delete g.window.__AMBREL__;
  installedWindow = null;
}

/** plugin:fs|stat on real files, answering like the host. */
export function statCommand(args: Record<string, unknown>): { isFile: boolean; isDirectory: boolean; size: number; mtime: number } {
  try {
    const info = statSync(String(args.path));
    return { isFile: info.isFile(), isDirectory: info.isDirectory(), size: info.size, mtime: Math.floor(info.mtimeMs) };
  } catch (err) {
    throw `failed to get metadata of path: ${String(args.path)}: ${(err as Error).message}`;
  }
}

/** file_size on real files, answering like the host: a plain text on failure. */
export function fileSizeCommand(args: Record<string, unknown>): number {
  try {
    return statSync(String(args.path)).size;
  } catch (err) {
    throw `file_size failed: ${(err as Error).message}`;
  }
}

export function tempFolder(): { dir: string; file(name: string, bytes?: string): string; cleanup(): void } {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-store-"));
  return {
    dir,
    file(name, bytes = "%PDF-1.4\n%%EOF\n") {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    },
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/** Inserts a row and sets further columns, as an earlier session would have left it. */
export async function seedRow(filename: string, localPath: string | null, patch: SessionFilePatch = {}): Promise<string> {
  const id = `row-${Math.random().toString(16).slice(2)}`;
  await insertSessionFile(id, filename, localPath, 0);
  if (Object.keys(patch).length > 0) await updateSessionFile(id, patch);
  return id;
}

/** Collects the usage events the code queues (sent when `flush` is awaited). */
export function captureUsageEvents(): UsageEvent[] {
  const sent: UsageEvent[] = [];
  resetUsageEventsForTests(async (events) => {
    sent.push(...events);
  });
  return sent;
}

const made: SessionStoreHook[] = [];

export interface StoreOptions {
  api?: Partial<SessionApi>;
  files?: Partial<SessionFileAccess>;
  db?: Partial<SessionDatabase>;
  clock?: Clock;
  /** When components hear of store changes (default: the next animation frame). */
  frames?: FrameScheduler;
}

/** A fresh store over the app's own dependencies, with the parts a test replaces. */
export function makeStore(options: StoreOptions = {}): SessionStoreHook {
  const base = defaultSessionDeps();
  const store = createSessionStore({
    ...base,
    api: { ...base.api, ...options.api },
    files: { ...base.files, ...options.files },
    db: { ...base.db, ...options.db },
    clock: options.clock ?? base.clock,
  }, { frames: options.frames });
  made.push(store);
  return store;
}

export function resetAll(): void {
  for (const store of made.splice(0)) store.session.dispose();
  resetUsageEventsForTests();
  removeHost();
}
