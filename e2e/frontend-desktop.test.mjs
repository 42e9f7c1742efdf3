// The front-end's services inside the real desktop host: the session database
// and the OCR cache on the host's SQL plugin (from an old database file, across
// a restart), settings, usage events posted to the stand-in service, and local
// file access over the host's own commands and its dialog and file-system
// plugins, with uploads to the stand-in storage over HTTPS.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, userFolders } from "./lib/desktop.mjs";
import { serveDist } from "./lib/browser.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const fixture = join(repo, "tools/standin/fixtures/sheet-a101.pdf");

/** Opens the harness page, whose window.__ambrelTest carries the front-end's modules. */
async function openHarness(app) {
  await app.openPage("e2e-harness.html");
  await app.waitFor(() => app.execute("return !!(window.__ambrelTest && window.__ambrelTest.database)"), {
    what: "the harness",
  });
}

/** Runs `body` (an async function body with `m`, the harness modules, and `p`) in the page. */
async function inPage(app, body, p = {}) {
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const m = window.__ambrelTest, p = arguments[0];
     (async () => { ${body} })().then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (e) => done({ ok: false, error: typeof e === "string" ? e : String(e && e.message), errorType: typeof e }));`,
    [p],
  );
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

/** Runs `body` and answers how it failed: {error, errorType}. */
async function failureInPage(app, body, p = {}) {
  return inPage(
    app,
    `try { await (async () => { ${body} })(); return { error: null }; }
     catch (e) { return { error: typeof e === "string" ? e : String(e && e.message), errorType: typeof e }; }`,
    p,
  );
}

function sqlite(file, sql) {
  return execFileSync("sqlite3", ["-json", file, sql], { encoding: "utf8" }).trim();
}

// A database file of an earlier version: session_files without the eleven later
// columns and without its index, and the legacy project_files table.
const OLD_DATABASE = `
CREATE TABLE session_files (
  id TEXT PRIMARY KEY, document_id TEXT, local_path TEXT, filename TEXT NOT NULL,
  sort_order INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', file_size INTEGER,
  pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
  extraction_method TEXT, auto_fields TEXT, saved_at DATETIME,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME);
CREATE TABLE project_files (
  id TEXT, document_id TEXT, local_path TEXT, filename TEXT, sort_order INTEGER, status TEXT,
  file_size INTEGER, pages INTEGER, metadata TEXT, ocr_data TEXT, extraction_confidence REAL,
  extraction_method TEXT, auto_fields TEXT, saved_at DATETIME, created_at DATETIME, updated_at DATETIME);
INSERT INTO project_files (id, document_id, local_path, filename, sort_order, status, metadata, auto_fields, extraction_confidence)
VALUES ('p2', 'd-2', '/d/B.pdf', 'B.pdf', 2, 'completed', '{"sheet_number":"B-2"}', '[]', 0.5),
       ('p1', NULL, '/d/A.pdf', 'A.pdf', 1, 'pending', '{}', NULL, NULL),
       ('p3', NULL, '/d/C-3.pdf', NULL, 3, NULL, NULL, NULL, NULL);
`;

test("the session database runs on the host's SQL plugin, from an old file and across a restart", async () => {
  const { home, configDir } = userFolders();
  mkdirSync(configDir, { recursive: true });
  const dbFile = join(configDir, "ambrel.db");
  execFileSync("sqlite3", [dbFile], { input: OLD_DATABASE });

  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
  let app;
  try {
    app = await startDesktop({ home });
    await openHarness(app);
    const first = await inPage(
      app,
      `
      const { database, ocrCache, settings, usageEvents, api } = m;
      localStorage.setItem("ambrel_last_seen_version", "0.5.0");
      const [imported, flag, lastSeen] = await Promise.all([
        database.listSessionFiles(),
        database.getAppState("migrated_from_project_files"),
        settings.getSetting("last_seen_version"),
      ]);
      const db = await database.getSessionDb();
      const columns = (await db.select("PRAGMA table_info(session_files)")).map((c) => c.name);
      const indexes = (await db.select("SELECT name FROM sqlite_master WHERE type='index'")).map((r) => r.name);
      const added = await Promise.all(["n1", "n2", "n3", "n4"].map((id) => database.insertSessionFile(id, id + ".pdf", "/d/" + id + ".pdf", 0)));
      await database.updateSessionFile("n1", { status: "completed", pages: 3, metadata: { sheet_number: "A-101" }, auto_accepted: true, rotation: 90, error: "memory only" });
      await db.execute("UPDATE session_files SET pinned_fields = $1 WHERE id = $2", ["[broken", "n2"]);
      await database.deleteSessionFiles(["p1"]);
      await ocrCache.putCachedOcr("d-2", { pages: [{ pageNumber: 1, width: 10, height: 10, angle: 90, lines: [] }], extra: 1 });
      await settings.setSetting("theme_seen", "1");
      api.api.setDataBaseUrl(p.apiBase);
      usageEvents.trackEvent("client_error", { where: "auto_export", count: 1, message: "write failed: " + p.home + "/Out/A-101.pdf: denied" });
      await usageEvents.flushEvents();
      return {
        imported: imported.map((f) => [f.id, f.filename, f.sort_order, f.status, f.auto_accepted, f.pinned_fields, f.error ?? null]),
        importedB: imported.find((f) => f.id === "p2"),
        flag, lastSeen, movedOut: localStorage.getItem("ambrel_last_seen_version"),
        columns: columns.length, hasIndex: indexes.includes("idx_session_files_sort"),
        positions: added.map((f) => f.sort_order).sort((a, b) => a - b),
        listed: (await database.listSessionFiles()).map((f) => ({ id: f.id, pinned: f.pinned_fields, status: f.status, pages: f.pages, metadata: f.metadata, auto_accepted: f.auto_accepted, rotation: f.rotation })),
      };
      `,
      { apiBase: standin.apiBase, home },
    );
    // The app's own page, loaded first, may have imported the old file and marked its left-over uploads
    // interrupted before the harness page took over; a pending row is either still pending or so marked.
    const pendingOrInterrupted = (row) => (row[3] === "failed" && row[6] === "Upload was interrupted" ? [...row.slice(0, 3), "pending", ...row.slice(4, 6)] : row.slice(0, 6));
    assert.deepEqual(first.imported.map(pendingOrInterrupted), [
      ["p1", "A.pdf", 1, "pending", false, []],
      ["p2", "B.pdf", 2, "completed", false, []],
      ["p3", "C-3.pdf", 3, "pending", false, []],
    ]);
    assert.equal(first.importedB.document_id, "d-2");
    assert.deepEqual(first.importedB.metadata, { sheet_number: "B-2" });
    assert.equal(first.importedB.extraction_confidence, 0.5);
    assert.equal(first.importedB.renamed_at, null);
    assert.equal(first.flag, "1");
    assert.equal(first.lastSeen, "0.5.0");
    assert.equal(first.movedOut, null);
    assert.equal(first.columns, 31);
    assert.equal(first.hasIndex, true);
    assert.deepEqual(first.positions, [4, 5, 6, 7]);
    const n1 = first.listed.find((f) => f.id === "n1");
    assert.deepEqual(n1, { id: "n1", pinned: [], status: "completed", pages: 3, metadata: { sheet_number: "A-101" }, auto_accepted: true, rotation: 90 });
    assert.deepEqual(first.listed.find((f) => f.id === "n2").pinned, [], "a broken JSON column loads empty");

    const events = standin.requests.filter((r) => r.route === "/events");
    assert.equal(events.length, 1);
    assert.deepEqual(events[0].body.events.map((e) => [e.type, e.payload]), [
      ["client_error", { where: "auto_export", count: 1, message: "write failed: A-101.pdf: denied" }],
    ]);

    await app.close();
    // The rows are in the file the host keeps in its configuration folder.
    assert.deepEqual(JSON.parse(sqlite(dbFile, "SELECT value FROM app_state WHERE key = 'last_seen_version'")), [{ value: "0.5.0" }]);

    app = await startDesktop({ home });
    await openHarness(app);
    const second = await inPage(
      app,
      `
      const { database, ocrCache, settings } = m;
      return {
        ids: (await database.listSessionFiles()).map((f) => f.id),
        ocr: await ocrCache.getCachedOcr("d-2"),
        missing: await ocrCache.getCachedOcr("d-none"),
        theme: await settings.getSetting("theme_seen"),
      };
      `,
    );
    // p1 was deleted and is not imported again.
    assert.deepEqual(second.ids, first.listed.map((f) => f.id));
    assert.equal(second.ids.includes("p1"), false);
    assert.deepEqual(second.ocr, { pages: [{ pageNumber: 1, width: 10, height: 10, angle: 90, lines: [] }], extra: 1 });
    assert.equal(second.missing, null);
    assert.equal(second.theme, "1");
  } finally {
    await app?.close();
    await standin.close();
  }
});

test("local files go through the host's commands and plugins", async () => {
  const home = mkdtempSync(join(tmpdir(), "ambrel-e2e-"));
  const drawings = join(home, "drawings");
  mkdirSync(drawings);
  const pdf = join(drawings, "A 101 plan.pdf");
  copyFileSync(fixture, pdf);
  const answersFile = join(home, "dialog-answers.json");
  const saved = join(drawings, "saved copy.pdf");
  writeFileSync(answersFile, JSON.stringify({ open: [pdf, join(drawings, "b.pdf")], save: saved }));
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
  let app;
  try {
    app = await startDesktop({ home, env: { AMBREL_TEST_DIALOG_ANSWERS: answersFile }, grants: [drawings] });
    await openHarness(app);
    const result = await inPage(
      app,
      `
      const { fileAccess: fa, api } = m;
      const client = new api.ApiClient({ defaultBase: p.apiBase });
      const bytes = await fa.readLocalFile(p.pdf);
      const size = await fa.getLocalFileSize(p.pdf);
      const ticket = await client.requestUploadUrl("A 101 plan.pdf", size, "application/pdf");
      const progress = [];
      await fa.uploadLocalFile(p.pdf, ticket.uploadUrl, "application/pdf", (x) => progress.push(x));
      const picked = await fa.pickPdfFiles();
      const savedTo = await fa.saveBytesWithDialog("A-101: plan", bytes.subarray(0, 64));
      return {
        length: bytes.length, head: Array.from(bytes.subarray(0, 5)), isBytes: bytes instanceof Uint8Array,
        size, progress, picked, savedTo, documentId: ticket.documentId,
        exists: [await fa.localFileExists(p.pdf), await fa.localFileExists(p.pdf + ".missing"), await fa.localFileExists("relative.pdf")],
        native: [fa.isNativePath(p.pdf), fa.isNativePath(""), fa.isNativePath(fa.registerPickedFile(new Blob(["x"]), "x.pdf"))],
        name: fa.baseName(p.pdf),
      };
      `,
      { apiBase: standin.apiBase, pdf },
    );
    const original = readFileSync(fixture);
    assert.equal(result.isBytes, true);
    assert.equal(result.length, original.length);
    assert.deepEqual(result.head, Array.from(original.subarray(0, 5)));
    assert.equal(result.size, statSync(pdf).size);
    assert.deepEqual(result.progress, [1]);
    const put = standin.requests.find((r) => r.server === "storage" && r.method === "PUT");
    assert.equal(put.size, original.length);
    assert.equal(put.headers["content-type"], "application/pdf");
    assert.deepEqual(result.picked, [pdf, join(drawings, "b.pdf")]);
    assert.equal(result.savedTo, saved);
    assert.deepEqual(readFileSync(saved), original.subarray(0, 64));
    assert.deepEqual(result.exists, [true, false, false]);
    assert.deepEqual(result.native, [true, false, false]);
    assert.equal(result.name, "A 101 plan.pdf");

    // Host rejections arrive as the host's own plain text.
    const missingPdf = join(drawings, "missing.pdf");
    const missingSize = await failureInPage(app, "await m.fileAccess.getLocalFileSize(p.path);", { path: missingPdf });
    assert.equal(missingSize.errorType, "string");
    assert.match(missingSize.error, /missing/);
    const missingRead = await failureInPage(app, "await m.fileAccess.readLocalFile(p.path);", { path: missingPdf });
    assert.equal(missingRead.errorType, "string");
    standin.setKnobs({ failures: [{ endpoint: "put", kind: "403" }] });
    const refused = await failureInPage(
      app,
      `const t = await new m.api.ApiClient({ defaultBase: p.apiBase }).requestUploadUrl("x.pdf", 1, "application/pdf");
       const progress = [];
       try { await m.fileAccess.uploadLocalFile(p.pdf, t.uploadUrl, "application/pdf", (x) => progress.push(x)); }
       finally { if (progress.length) throw new Error("progress after a failed upload"); }`,
      { apiBase: standin.apiBase, pdf },
    );
    assert.equal(refused.errorType, "string");
    // The status and a short text, never the storage's XML body.
    assert.match(refused.error, /403/);
    assert.match(refused.error, /Access Denied/);
    assert.doesNotMatch(refused.error, /</);
    const offsite = await failureInPage(app, `await m.fileAccess.uploadLocalFile(p.pdf, "http://127.0.0.1:9/up", "application/pdf");`, { pdf });
    assert.equal(offsite.errorType, "string");
    assert.match(offsite.error, /https/);
    const reveal = await failureInPage(app, `await m.fileAccess.revealInFileManager("");`);
    assert.equal(reveal.error, "Not available in this environment");

    // Cancelled dialogs.
    writeFileSync(answersFile, JSON.stringify({ open: null, save: null }));
    const cancelled = await inPage(
      app,
      `return [await m.fileAccess.pickPdfFiles(), await m.fileAccess.pickFolder(), await m.fileAccess.saveBytesWithDialog("x", new Uint8Array([1]))];`,
    );
    assert.deepEqual(cancelled, [[], null, null]);
  } finally {
    await app?.close();
    await standin.close();
  }
});

// ---------------------------------------------------------------------------
// The same modules in a plain browser (the reduced fallback): sql.js in memory,
// its engine served from /sqljs/, picked files uploaded by the page itself.


test("in a plain browser the database runs on sql.js and picked files upload from the page", async () => {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, "e2e-harness.html")), `a test build of the front-end in ${dist}`);
  const site = await serveDist(dist);
  let standin, browser;
  try {
    standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
    browser = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), "ambrel-chromium-")), {
      executablePath: "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const page = await browser.newPage();
    await page.goto(`${site.origin}/e2e-harness.html`);
    await page.waitForFunction(() => window.__ambrelTest && window.__ambrelTest.database);
    const result = await page.evaluate(async ({ apiBase }) => {
      const { database, ocrCache, fileAccess, settings, usageEvents, api, environment } = window.__ambrelTest;
      const rows = await Promise.all(["a", "b", "c"].map((id) => database.insertSessionFile(id, `${id}.pdf`, `browser-file://9/${id}.pdf`, 0)));
      await database.updateSessionFile("b", { metadata: { sheet_title: "PLAN" }, auto_accepted: false });
      await ocrCache.putCachedOcr("d", { pages: [{ pageNumber: 1, width: 1, height: 1, angle: 0, lines: [] }] });
      await settings.setSetting("last_seen_version", "0.6.1");
      usageEvents.trackEvent("files_renamed", { count: 1 });
      const bytes = new Uint8Array(4_000_000);
      bytes.set([37, 80, 68, 70]);
      const handle = fileAccess.registerPickedFile(new File([bytes], "S 1.pdf"), "S 1.pdf");
      const client = new api.ApiClient({ defaultBase: apiBase });
      const ticket = await client.requestUploadUrl(fileAccess.baseName(handle), await fileAccess.getLocalFileSize(handle), "application/pdf");
      const progress = [];
      await fileAccess.uploadLocalFile(handle, ticket.uploadUrl, "application/pdf", (p) => progress.push(p));
      window.__picked = { handle, uploadUrl: ticket.uploadUrl };
      return {
        desktop: environment.isDesktopShell(),
        positions: rows.map((r) => r.sort_order).sort(),
        listed: (await database.listSessionFiles()).map((f) => [f.id, f.metadata]),
        flag: await database.getAppState("migrated_from_project_files"),
        ocr: await ocrCache.getCachedOcr("d"),
        stored: localStorage.getItem("ambrel_last_seen_version"),
        queued: usageEvents.queuedEventCount(),
        progress,
        folder: await fileAccess.pickFolder(),
      };
    }, { apiBase: standin.apiBase });
    assert.equal(result.desktop, false);
    assert.deepEqual(result.positions, [0, 1, 2]);
    assert.deepEqual(result.listed.find(([id]) => id === "b"), ["b", { sheet_title: "PLAN" }]);
    assert.equal(result.flag, "1");
    assert.equal(result.ocr.pages.length, 1);
    assert.equal(result.stored, "0.6.1");
    assert.equal(result.queued, 0);
    assert.ok(result.progress.length >= 1 && result.progress.length <= 101, JSON.stringify(result.progress));
    assert.equal(result.progress.at(-1), 1);
    assert.deepEqual([...result.progress].sort((a, b) => a - b), result.progress);
    standin.setKnobs({ failures: [{ endpoint: "put", kind: "403" }] });
    const refused = await page.evaluate(async () => {
      const { handle, uploadUrl } = window.__picked;
      return window.__ambrelTest.fileAccess.uploadLocalFile(handle, uploadUrl, "application/pdf").then(() => null, (e) => e.message);
    });
    assert.equal(refused, "Upload 403 Forbidden");
    assert.equal(result.folder, "Downloads");
    const put = standin.requests.find((r) => r.server === "storage" && r.method === "PUT");
    assert.equal(put.size, 4_000_000);
    assert.equal(put.headers["content-type"], "application/pdf");
  } finally {
    await browser?.close();
    await standin?.close();
    await site.close();
  }
});
