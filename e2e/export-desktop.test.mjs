// Exports in the desktop host, as a user runs them: 100 drawings added through
// Add Files are read by the stand-in, then Export All writes every searchable
// copy to the chosen folder and the run ends with its toast; and a copy moved
// to its new name before a full disk refused its turned pages stays the row's.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startStandin } from "../tools/standin/server.mjs";
import { PDFDocument } from "pdf-lib";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { pointAtStandin, rowTexts } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const COUNT = 100;
// The stand-in answers a read document processing, verifying, completed without and then with its values.
const LAST_ANSWER = 4;

test(`Export All writes all ${COUNT} copies and ends`, { timeout: 600_000 }, async (t) => {
  const standinLog = [];
  const dir = mkdtempSync(join(tmpdir(), "ambrel-export-"));
  const drawings = join(dir, "Drawings");
  const outDir = join(dir, "Export");
  mkdirSync(drawings);
  mkdirSync(outDir);
  const paths = [];
  for (let i = 1; i <= COUNT; i++) {
    const path = join(drawings, `scan-${String(i).padStart(3, "0")}.pdf`);
    writeFileSync(path, sheetPdf({ sheetNumber: `A-${100 + i}`, sheetTitle: `PLAN ${i}` }));
    paths.push(path);
  }
  const answers = join(dir, "dialog-answers.json");
  const answer = (open) => writeFileSync(answers, JSON.stringify({ open }));
  answer(paths);

  // Copies are downloaded by the web view, which does not trust the stand-in's storage certificate.
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api", log: (m) => standinLog.push(m) });
  let app, ui;
  try {
    app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    ui = desktopUi(app, { artifacts: "export-desktop" });
    await pointAtStandin(ui, standin.apiBase);
    await ui.click({ name: "Add Files", role: "button" });
    await ui.waitForText(`${COUNT} files`, { timeoutMs: 60_000 });
    // Every file read and given its last status answer, and the page has taken the answers in: it polls only while a file is still with the service.
    const statusPolls = () => standin.requests.filter((r) => r.route === "/documents/status");
    await waitFor(() => standin.documents.size === COUNT && [...standin.documents.values()].every((d) => d.extraction && d.polls >= LAST_ANSWER), {
      timeoutMs: 300_000,
      intervalMs: 500,
      what: `${COUNT} files read by the stand-in`,
    });
    await waitFor(() => Date.now() - (statusPolls().at(-1)?.at ?? 0) > 5000, { timeoutMs: 60_000, intervalMs: 500, what: "the status polls to stop" });
    await ui.screenshot("read");

    answer(outDir);
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("Mod+a");
    const exportBegan = Date.now();
    await ui.click({ name: "Export All", role: "button" });
    const toast = await ui.waitForText(/Exported \d+ files|Export failed|\d+ failed/, { timeoutMs: 180_000 });
    t.diagnostic(`Export All to its toast: ${Date.now() - exportBegan} ms`);
    assert.match(toast, new RegExp(`Exported ${COUNT} files`));

    const copies = readdirSync(outDir).filter((n) => n.endsWith(".pdf")).sort();
    assert.equal(copies.length, COUNT, copies.join(", "));
    for (let i = 1; i <= COUNT; i++) {
      const name = copies.find((n) => n.includes(` A-${100 + i} - `));
      assert.ok(name, `the copy of A-${100 + i}`);
      assert.equal(readFileSync(join(outDir, name)).subarray(0, 5).toString("latin1"), "%PDF-");
    }
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    // What the stand-in saw, by route, and the documents not answered to the end.
    const routes = {};
    for (const { route } of standin.requests) {
      const key = route.replace(/d-[0-9a-f-]+/, "{id}");
      routes[key] = (routes[key] ?? 0) + 1;
    }
    const unfinished = [...standin.documents.values()]
      .filter((d) => !d.extraction || d.polls < LAST_ANSWER)
      .map((d) => {
        const sent = readFileSync(join(drawings, d.filename));
        const same = d.bytes ? (Buffer.compare(sent, d.bytes) === 0 ? "as sent" : `${d.bytes.length} bytes stored of ${sent.length} sent`) : "no bytes";
        return `${d.filename}: ${d.polls} answers, upload ${same}`;
      });
    // Whether the bridge still answers, and what the page has stored of the files not done.
    const stored = await Promise.race([
      app?.invoke("plugin:sql|select", {
        db: "sqlite:ambrel.db",
        query: "SELECT filename, status, extraction_method, error, updated_at FROM session_files WHERE status <> 'completed' OR extraction_method IS NULL",
        values: [],
      }),
      new Promise((resolve) => setTimeout(() => resolve("the bridge gave no answer in 20 s"), 20_000)),
    ]).catch((e) => `the bridge failed: ${e.message}`);
    // Whether a request from the page still reaches the stand-in.
    const probe = await app
      ?.executeAsync(
        `const done = arguments[arguments.length - 1];
         const t = setTimeout(() => done("no answer in 20 s"), 20000);
         fetch(arguments[0] + "/documents/probe-from-page").then((r) => { clearTimeout(t); done("answered " + r.status); }, (e) => { clearTimeout(t); done("failed: " + e); });`,
        [standin.apiBase],
      )
      .catch((e) => `the script failed: ${e.message}`);
    const ago = (route) => {
      const last = standin.requests.filter((r) => route.test(r.route)).at(-1);
      return last ? `${Math.round((Date.now() - last.at) / 1000)} s ago` : "never";
    };
    const last = { status: ago(/^\/documents\/status$/), document: ago(/^\/documents\/d-/) };
    console.error(JSON.stringify({ documents: standin.documents.size, routes, unfinished, stored, last, probe, standinLog }));
    throw err;
  } finally {
    await app?.close();
    await standin.close();
    rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  }
});

/** Fills the file system of `folder` to the last byte with one file; returns its path. */
function fillDisk(folder) {
  const path = join(folder, "filler.bin");
  const fd = openSync(path, "w");
  const chunk = Buffer.alloc(4096, 1);
  try {
    for (;;) writeSync(fd, chunk);
  } catch (err) {
    if (err.code !== "ENOSPC") throw err;
  } finally {
    closeSync(fd);
  }
  return path;
}

test("a copy moved to its new name before a full disk refused its turned pages stays the row's copy", { timeout: 300_000 }, async (t) => {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-export-full-"));
  const outDir = join(dir, "Export");
  mkdirSync(outDir);
  // The output folder gets a small file system of its own, so that its disk can be filled.
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tmpfs", outDir], { stdio: "pipe" });
  } catch (err) {
    rmSync(dir, { recursive: true, force: true });
    t.skip(`no file system can be mounted here: ${String(err.stderr ?? err.message).trim()}`);
    return;
  }
  let standin = null;
  let app = null;
  let ui = null;
  try {
    standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
    const drawing = join(dir, "scan-1.pdf");
    writeFileSync(drawing, sheetPdf({ sheetNumber: "A-101", sheetTitle: "FIRST FLOOR PLAN" }));
    const answers = join(dir, "dialog-answers.json");
    const answer = (open) => writeFileSync(answers, JSON.stringify({ open }));
    answer([drawing]);
    app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    ui = desktopUi(app, { artifacts: "export-desktop-full-disk" });
    const row = async () =>
      (await app.invoke("plugin:sql|select", {
        db: "sqlite:ambrel.db",
        query: "SELECT metadata, rotation, exported_path, exported_rotation, export_target FROM session_files",
        values: [],
      })).value?.[0];
    const copies = () => readdirSync(outDir).filter((n) => n.endsWith(".pdf")).sort();
    const exportAll = async () => {
      await ui.evaluate("document.activeElement && document.activeElement.blur();");
      if (!(await ui.exists({ name: "Export All", role: "button" }))) await ui.press("Mod+a");
      await ui.click({ name: "Export All", role: "button" });
    };

    await pointAtStandin(ui, standin.apiBase);
    await ui.click({ name: "Add Files", role: "button" });
    await waitFor(async () => (await rowTexts(ui))[0]?.includes("Review"), { timeoutMs: 90_000, what: "the drawing read" });
    answer(outDir);
    await exportAll();
    const first = join(outDir, "001 A-101 - FIRST FLOOR PLAN.pdf");
    await waitFor(async () => (await row())?.exported_path === first, { timeoutMs: 60_000, what: "the first copy recorded" });

    // Retitled and turned, the copy is renamed and then rewritten; the full disk refuses the rewrite.
    const filler = fillDisk(outDir);
    await ui.evaluate("document.activeElement && document.activeElement.blur();");
    await ui.press("ArrowDown");
    await ui.waitFor({ name: "Sheet Title", role: "textbox" });
    await ui.fill({ name: "Sheet Title", role: "textbox" }, "GROUND FLOOR PLAN");
    await ui.press("Escape");
    await ui.press("r");
    await waitFor(async () => {
      const r = await row();
      return r?.rotation === 90 && JSON.parse(r.metadata).sheet_title === "GROUND FLOOR PLAN";
    }, { what: "the new title and the turn saved" });
    await exportAll();
    await ui.waitForText("1 failed", { timeoutMs: 60_000 });
    await ui.screenshot("failed-on-full-disk");
    const moved = join(outDir, "001 A-101 - GROUND FLOOR PLAN.pdf");
    assert.deepEqual(copies(), ["001 A-101 - GROUND FLOOR PLAN.pdf"]);
    const { exported_path, exported_rotation, export_target } = await row();
    assert.deepEqual({ exported_path, exported_rotation, export_target }, { exported_path: moved, exported_rotation: 0, export_target: null });

    // With room again, the next export turns that copy in place: no second copy, no orphan.
    rmSync(filler);
    await exportAll();
    await waitFor(async () => (await row())?.exported_rotation === 90, { timeoutMs: 60_000, what: "the turned copy recorded" });
    assert.equal((await row()).exported_path, moved);
    assert.deepEqual(copies(), ["001 A-101 - GROUND FLOOR PLAN.pdf"]);
    assert.equal((await PDFDocument.load(readFileSync(moved))).getPage(0).getRotation().angle, 90);
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    // What the output folder and the row held, and what the page said.
    const listing = (() => {
      try {
        return readdirSync(outDir);
      } catch (e) {
        return e.message;
      }
    })();
    const stored = await app
      ?.invoke("plugin:sql|select", { db: "sqlite:ambrel.db", query: "SELECT * FROM session_files", values: [] })
      .catch((e) => e.message);
    const text = await ui?.evaluate("return document.body.innerText").catch((e) => e.message);
    console.error(JSON.stringify({ listing, stored, text }));
    throw err;
  } finally {
    await app?.close();
    await standin?.close();
    try {
      execFileSync("umount", [outDir]);
    } finally {
      rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
    }
  }
});
