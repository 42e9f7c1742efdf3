// Rename and export runs inside the real desktop host: the workflow's own
// modules run in the web view, on real folders, through the host's
// file-system plugin; the processed copies come from a loopback server.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { degrees, PDFDocument } from "pdf-lib";
import { build } from "vite";

import { startDesktop } from "./lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));

/** The workflow's run modules as one script, built in memory (nothing is written to disk). */
async function bundleRunModules() {
  const version = JSON.parse(readFileSync(join(repo, "package.json"), "utf8")).version;
  const output = await build({
    configFile: false,
    root: join(repo, "frontend"),
    logLevel: "error",
    define: { __APP_VERSION__: JSON.stringify(version) },
    build: {
      target: "safari16",
      write: false,
      minify: false,
      emptyOutDir: false,
      lib: { entry: join(repo, "frontend/workflow/fileRuns.ts"), formats: ["iife"], name: "__workflowRuns" },
    },
  });
  const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output);
  const chunk = chunks.find((c) => c.type === "chunk");
  return chunk.code;
}

async function makePdf(rotations) {
  const doc = await PDFDocument.create();
  for (const r of rotations) {
    doc.addPage([612, 792]).setRotation(degrees(r));
  }
  return doc.save();
}

async function pageRotations(path) {
  const doc = await PDFDocument.load(readFileSync(path));
  return doc.getPages().map((p) => p.getRotation().angle);
}

function serveProcessedCopy(bytes) {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": "application/pdf", "Access-Control-Allow-Origin": "*" });
    res.end(Buffer.from(bytes));
  });
  // Stops by itself should a test hang.
  const stopTimer = setTimeout(() => server.close(), 120_000);
  stopTimer.unref();
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        close: () => new Promise((r) => server.close(() => r())),
      }),
    ),
  );
}

let serial = 0;
function sessionFile(patch) {
  serial += 1;
  return {
    id: `e2e-${serial}`,
    document_id: `doc-${serial}`,
    local_path: null,
    filename: `scan${serial}.pdf`,
    status: "completed",
    metadata: {},
    effective: {},
    extraction_method: "ocr",
    rotation: null,
    exported_path: null,
    exported_rotation: null,
    ...patch,
  };
}

// Page-side runner: args are (kind, payload, done). Results and thrown texts come back as JSON.
const RUN_IN_PAGE = `
  const done = arguments[arguments.length - 1];
  const [kind, p] = arguments;
  const m = window.__workflowRuns;
  const deps = m.defaultRunDeps();
  deps.getDocument = async () => ({ downloadUrl: p.downloadUrl });
  const recorded = [];
  const onResult = (r) => { recorded.push(r); };
  let work;
  if (kind === "rename") work = m.renameOnDisk(p.targets, p.all, p.template, 3, 1, onResult, deps);
  else if (kind === "export") work = m.exportCopies(p.all, p.folder, p.template, 3, 1, onResult, null, deps);
  else if (kind === "restore") work = m.restoreOnDisk(p.path, p.original);
  work.then(
    (results) => done({ ok: true, results, recorded }),
    (e) => done({ ok: false, error: typeof e === "string" ? e : String(e && e.message) }),
  );
`;

test("rename and export runs on real folders through the host", async (t) => {
  const code = await bundleRunModules();
  const processed = await makePdf([0, 90]);
  const app = await startDesktop({ grants: (home) => [join(home, "drawings"), join(home, "out", "sheets")] });
  let copies;
  try {
    copies = await serveProcessedCopy(processed);
    const loaded = await app.execute(`${code}\nwindow.__workflowRuns = __workflowRuns; return typeof window.__workflowRuns.renameOnDisk;`);
    assert.equal(loaded, "function");
    const inPage = async (kind, payload) => {
      const answer = await app.executeAsync(RUN_IN_PAGE, [kind, { downloadUrl: `${copies.url}/copy.pdf`, ...payload }]);
      assert.equal(answer.ok, true, answer.error);
      return answer;
    };

    const drawings = join(app.home, "drawings");
    mkdirSync(drawings);
    const original = async (name) => {
      const path = join(drawings, name);
      writeFileSync(path, await makePdf([0]));
      return path;
    };

    await t.test("rename: collisions in list order, a case-only rename, a moved original", async () => {
      const a101 = { sheet_number: "A101" };
      const files = [
        sessionFile({ local_path: await original("c.pdf"), metadata: a101, effective: a101 }),
        sessionFile({ local_path: await original("a.pdf"), metadata: a101, effective: a101 }),
        sessionFile({ local_path: await original("b.pdf"), metadata: a101, effective: a101 }),
        sessionFile({ local_path: await original("x101.pdf"), effective: { sheet_number: "X101" } }),
        sessionFile({ local_path: join(drawings, "moved.pdf"), effective: { sheet_number: "M1" } }),
      ];
      const { results, recorded } = await inPage("rename", { targets: files, all: files, template: "{sheet_number}" });
      assert.deepEqual(
        results.map((r) => [r.outcome, r.filename, r.newPath]),
        [
          ["renamed", "A101.pdf", join(drawings, "A101.pdf")],
          ["renamed", "A101 (2).pdf", join(drawings, "A101 (2).pdf")],
          ["renamed", "A101 (3).pdf", join(drawings, "A101 (3).pdf")],
          ["renamed", "X101.pdf", join(drawings, "X101.pdf")],
          ["failed", "M1.pdf", null],
        ],
      );
      assert.match(results[4].error, /no longer at this location/);
      assert.equal(recorded.length, 4);
      assert.deepEqual(readdirSync(drawings).sort(), ["A101 (2).pdf", "A101 (3).pdf", "A101.pdf", "X101.pdf"]);

      // A second run finds everything in place.
      const moved = files.slice(0, 4).map((f, i) => ({ ...f, local_path: results[i].newPath, filename: results[i].filename }));
      const again = await inPage("rename", { targets: moved, all: moved, template: "{sheet_number}" });
      assert.deepEqual(
        again.results.map((r) => r.outcome),
        ["unchanged", "unchanged", "unchanged", "unchanged"],
      );
    });

    await t.test("restore: back to the original name, or (1) when another file took it", async () => {
      const back = await inPage("restore", { path: join(drawings, "A101 (2).pdf"), original: "a.pdf" });
      assert.equal(back.results, join(drawings, "a.pdf"));
      await original("c.pdf");
      const taken = await inPage("restore", { path: join(drawings, "A101.pdf"), original: "c.pdf" });
      assert.equal(taken.results, join(drawings, "c (1).pdf"));
    });

    await t.test("export: exported, updated, renamed, unchanged, exported again", async () => {
      const out = join(app.home, "out", "sheets");
      let file = sessionFile({ effective: { sheet_number: "A101", sheet_title: "FLOOR PLAN" } });
      const step = async () => {
        const { results } = await inPage("export", { all: [file], folder: out, template: "{prefix} {sheet_number} - {sheet_title}" });
        assert.equal(results.length, 1);
        const [r] = results;
        if (r.outcome !== "unchanged" && r.outcome !== "failed") {
          file = { ...file, exported_path: r.exportedPath, ...(r.exportedRotation !== null ? { exported_rotation: r.exportedRotation } : {}) };
        }
        return r;
      };
      const first = join(out, "001 A101 - FLOOR PLAN.pdf");
      assert.deepEqual(await step(), { fileId: file.id, filename: "001 A101 - FLOOR PLAN.pdf", exportedPath: first, outcome: "exported", exportedRotation: 0 });
      assert.deepEqual(readFileSync(first), Buffer.from(processed));

      file = { ...file, rotation: 90 };
      assert.equal((await step()).outcome, "updated");
      assert.deepEqual(await pageRotations(first), [90, 180]);

      file = { ...file, effective: { sheet_number: "A101", sheet_title: "ROOF PLAN" } };
      const second = join(out, "001 A101 - ROOF PLAN.pdf");
      const downloadsBefore = copies.requests.length;
      assert.deepEqual(await step(), { fileId: file.id, filename: "001 A101 - ROOF PLAN.pdf", exportedPath: second, outcome: "renamed", exportedRotation: null });
      assert.equal(existsSync(first), false);
      assert.equal(copies.requests.length, downloadsBefore);

      assert.equal((await step()).outcome, "unchanged");
      assert.equal(copies.requests.length, downloadsBefore);

      unlinkSync(second);
      const again = await step();
      assert.equal(again.outcome, "exported");
      assert.equal(again.exportedRotation, 90);
      assert.deepEqual(await pageRotations(second), [90, 180]);
    });
  } finally {
    await app.close();
    await copies?.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});
