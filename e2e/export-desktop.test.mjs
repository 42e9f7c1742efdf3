// A large export in the desktop host, as a user runs it: 100 drawings added
// through Add Files are read by the stand-in, then Export All writes every
// searchable copy to the chosen folder and the run ends with its toast.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { sheetPdf } from "../tools/standin/fixtures/make-pdf.mjs";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { pointAtStandin } from "./lib/road.mjs";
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
