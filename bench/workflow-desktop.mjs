// Intake in the real desktop host: the store's own modules run in the web view
// on the host's SQL plugin (every statement crosses the bridge) and measure
// real files through plugin:fs|stat; the service is answered in the page, so
// the figure is the store's and the bridge's alone. Prints figures only.
// Needs the test host (bash scripts/build.sh test) and a display (xvfb-run).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

import { startDesktop, waitFor } from "../e2e/lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const count = Number((process.argv[2] ?? "1000").replace(/[,_]/g, "")) || 1000;

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-bench-entry-"));
  try {
    const entry = join(dir, "entry.ts");
    const modules = ["workflow/sessionStore.ts", "workflow/intake.ts"];
    writeFileSync(entry, modules.map((m) => `export * from ${JSON.stringify(join(repo, "frontend", m))};`).join("\n"));
    const output = await build({
      configFile: join(repo, "frontend/vite.config.ts"),
      root: repo,
      logLevel: "error",
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: { write: false, minify: false, emptyOutDir: false, lib: { entry, formats: ["iife"], name: "__bench" }, rollupOptions: { input: entry } },
    });
    const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output);
    return chunks.find((c) => c.type === "chunk").code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Page side: starts the intake and leaves its figure on window.__benchResult.
const START = `
  const [paths] = arguments;
  const m = window.__bench;
  window.__benchResult = null;
  (async () => {
    const base = m.defaultSessionDeps();
    let tickets = 0;
    const store = m.createSessionStore({
      ...base,
      api: {
        ...base.api,
        requestUploadUrl: async () => ({ documentId: "bench-" + ++tickets, uploadUrl: "https://bucket.example.test/up", expiresAt: "" }),
        confirmUpload: async () => null,
        getDocumentStatuses: async (ids) => ids.map((documentId) => ({ documentId, status: "processing" })),
      },
      files: { ...base.files, upload: async () => undefined },
    });
    await store.getState().initialize();
    const t0 = performance.now();
    await m.addAndUploadFiles(paths, store);
    const ms = performance.now() - t0;
    const files = store.getState().files.filter((f) => paths.includes(f.local_path));
    store.session.dispose();
    return { ms, settled: files.length === paths.length && files.every((f) => f.status === "processing"), statuses: [...new Set(files.map((f) => f.status + " " + (f.error ?? "")))] };
  })().then((v) => (window.__benchResult = { ok: true, ...v }), (e) => (window.__benchResult = { ok: false, error: String(e && e.message || e) }));
  return true;
`;

const code = await bundle();
// The sheets' folder is granted as a picked folder would be.
const app = await startDesktop({ grants: (home) => [join(home, "sheets")] });
try {
  const folder = join(app.home, "sheets");
  mkdirSync(folder);
  const paths = [];
  for (let i = 0; i < count; i++) {
    const path = join(folder, `S${String(i).padStart(5, "0")}.pdf`);
    writeFileSync(path, "%PDF-1.4\n%%EOF\n");
    paths.push(path);
  }
  await app.execute(`${code}\nwindow.__bench = __bench; return true;`);
  await app.execute(START, [paths]);
  const result = await waitFor(() => app.execute("return window.__benchResult"), {
    timeoutMs: 30 * 60_000,
    intervalMs: 500,
    what: "the intake",
  });
  if (!result.ok) throw new Error(result.error);
  if (!result.settled) throw new Error(`intake did not settle: ${JSON.stringify(result.statuses)}`);
  const label = count.toLocaleString("en");
  console.log(
    `${`desktop host: intake of ${label} PDFs over the bridge`.padEnd(52)} ${result.ms.toFixed(0).padStart(9)} ms   ` +
      `(${(result.ms / count).toFixed(2)} ms per file; host SQL plugin, plugin:fs|stat on real files, service answered in the page)`,
  );
} finally {
  await app.close();
  // The host's last cache writes may still land; a leftover temp folder is harmless.
  try {
    rmSync(app.home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (err) {
    console.warn("could not remove", app.home, err.code);
  }
}
