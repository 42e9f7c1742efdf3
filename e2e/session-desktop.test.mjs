// The session store inside the real desktop host: the store's own modules run
// in the web view on the host's SQL plugin, upload through the host's
// upload_file to the stand-in storage, poll the stand-in service, and keep the
// session across a restart of the host.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { build } from "vite";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop } from "./lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));

/** The store, intake and API client as one script, built in memory. */
async function bundleSessionModules() {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-session-entry-"));
  try {
    const entry = join(dir, "entry.ts");
    const modules = ["workflow/sessionStore.ts", "workflow/intake.ts", "services/api.ts", "services/settings.ts"];
    writeFileSync(entry, modules.map((m) => `export * from ${JSON.stringify(join(repo, "frontend", m))};`).join("\n"));
    const output = await build({
      configFile: join(repo, "frontend/vite.config.ts"),
      root: repo,
      logLevel: "error",
      // Library builds leave the Node-style mode switch in place; the web view has no `process`.
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: {
        write: false,
        minify: false,
        emptyOutDir: false,
        lib: { entry, formats: ["iife"], name: "__session" },
        rollupOptions: { input: entry },
      },
    });
    const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output);
    return chunks.find((c) => c.type === "chunk").code;
  } finally {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  }
}

// Page side: (step, payload, done). Answers a summary of the store's files, or the error text.
const IN_PAGE = `
  const done = arguments[arguments.length - 1];
  const [step, p] = arguments;
  const m = window.__session;
  const until = async (ok) => {
    while (!(await ok())) await new Promise((r) => setTimeout(r, 20));
  };
  const summary = () => m.useSessionStore.getState().files.map((f) => ({
    filename: f.filename, status: f.status, document_id: f.document_id, file_size: f.file_size,
    metadata: f.metadata, auto_fields: f.auto_fields, extraction_method: f.extraction_method, error: f.error ?? null,
  }));
  (async () => {
    m.api.setDataBaseUrl(p.apiBase);
    const store = m.useSessionStore.getState();
    await store.initialize();
    if (step === "intake") {
      await m.addAndUploadFiles(p.paths);
      // The stand-in reads the drawing for real, which a loaded machine slows: poll as the app does,
      // until it is read (within the script's 60 s).
      const unread = () => m.useSessionStore.getState().files.some((f) => f.status === "processing" || (f.status === "completed" && !f.extraction_method));
      for (const began = Date.now(); unread() && Date.now() - began < 50000; ) {
        await m.sessionPoller().tick();
        if (unread()) await new Promise((r) => setTimeout(r, 100));
      }
      await m.useSessionStore.getState().addFileEntries([{ name: "never-sent.pdf", localPath: p.neverSent }]);
      m.useSessionStore.getState().setAutoAccept(true);
      // The flag is saved without waiting: wait until it is in the database.
      await until(async () => (await m.getSetting("auto_accept")) === "1");
    }
    if (step === "after-restart") {
      // The start-up recovery runs after initialize resolves: wait until it has marked the left-over rows.
      const leftOver = () => m.useSessionStore.getState().files.some((f) => f.status === "pending" || f.status === "uploading");
      for (let i = 0; i < 1000 && leftOver(); i++) await new Promise((r) => setTimeout(r, 10));
    }
    return { files: summary(), autoAccept: m.useSessionStore.getState().autoAccept };
  })().then(
    (value) => done({ ok: true, value }),
    (e) => done({ ok: false, error: typeof e === "string" ? e : String(e && e.message) }),
  );
`;

test("a PDF added in the desktop host is uploaded, processed and kept across a restart", async () => {
  const code = await bundleSessionModules();
  const standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
  let app;
  try {
    app = await startDesktop({ grants: (home) => [join(home, "drawings")] });
    const drawings = join(app.home, "drawings");
    mkdirSync(drawings);
    const path = join(drawings, "sheet-a101.pdf");
    copyFileSync(join(repo, "tools/standin/fixtures/sheet-a101.pdf"), path);
    const run = async (step) => {
      const loaded = await app.execute(`${code}\nwindow.__session = __session; return typeof __session.useSessionStore;`);
      assert.equal(loaded, "function");
      const answer = await app.executeAsync(IN_PAGE, [
        step,
        { apiBase: standin.apiBase, paths: [path], neverSent: join(drawings, "never-sent.pdf") },
      ]);
      assert.equal(answer.ok, true, answer.error);
      return answer.value;
    };

    const first = await run("intake");
    const [sheet, pending] = first.files;
    assert.equal(sheet.status, "completed", JSON.stringify(sheet));
    assert.equal(sheet.file_size, statSync(path).size);
    assert.notEqual(sheet.extraction_method, null);
    assert.ok(sheet.metadata.sheet_number, "the sheet number was filled");
    assert.ok(sheet.auto_fields.includes("sheet_number"));
    assert.equal(pending.status, "pending");
    const put = standin.requests.find((r) => r.server === "storage" && r.method === "PUT");
    assert.ok(put, "the host sent the file to storage");
    assert.equal(put.size, statSync(path).size);

    await app.close();
    app = await startDesktop({ home: app.home });
    const second = await run("after-restart");
    assert.equal(second.autoAccept, true);
    assert.deepEqual(
      second.files.map((f) => [f.filename, f.status, f.error]),
      [
        ["sheet-a101.pdf", "completed", null],
        ["never-sent.pdf", "failed", "Upload was interrupted"],
      ],
    );
    assert.deepEqual(second.files[0].metadata, sheet.metadata);
  } finally {
    await app?.close();
    await standin.close();
  }
});
