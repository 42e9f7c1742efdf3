import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { once } from "node:events";
import { apiCall, uploadPdf, pollUntilFinal, storageRequest } from "./client.mjs";
import { sheetPdf } from "./fixtures/make-pdf.mjs";

const SERVER = fileURLToPath(new URL("./server.mjs", import.meta.url));

function startCli(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  const addresses = new Promise((resolve, reject) => {
    child.stdout.on("data", (c) => {
      out += c;
      const api = /standin: api (\S+)/.exec(out);
      const storage = /standin: storage (\S+)(?: \(CA (\S+)\))?/.exec(out);
      const updates = /standin: updates (\S+) \(key (\S+)\), release notes (\S+)/.exec(out);
      if (api && storage && updates) {
        resolve({ apiBase: api[1], storageOrigin: storage[1], caPath: storage[2] ? storage[2].replace(/\)$/, "") : null, manifestUrl: updates[1], whatsNewUrl: updates[3] });
      }
    });
    child.once("exit", (code) => reject(new Error(`exited ${code} before listening: ${out}`)));
  });
  return { child, addresses };
}

test("the command line serves the whole road, drives knobs over HTTP and stops on SIGTERM", { timeout: 60_000 }, async () => {
  const certDir = join(mkdtempSync(join(tmpdir(), "standin-cli-")), "certs");
  const { child, addresses } = startCli(["--api-port", "0", "--storage-port", "0", "--certs", certDir, "--offer-update", "0.6.2"]);
  try {
    const s = await addresses;
    assert.match(s.apiBase, /^http:\/\/127\.0\.0\.1:\d+\/api\/v1$/);
    assert.match(s.storageOrigin, /^https:\/\/bucket\.storage\.localhost:\d+$/);
    assert.equal(s.caPath, join(certDir, "ca.pem"));

    const knobs = await fetch(s.apiBase.replace(/\/api\/v1$/, "/__standin/knobs"), {
      method: "POST",
      body: JSON.stringify({ documents: { "late.pdf": { outcome: "failed", error: "Unreadable" } } }),
    });
    assert.equal(knobs.status, 200);
    const ok = await uploadPdf(s, "plan.pdf", sheetPdf());
    const late = await uploadPdf(s, "late.pdf", sheetPdf());
    assert.equal((await pollUntilFinal(s.apiBase, ok)).at(-1).sheet_title, "FIRST FLOOR PLAN");
    assert.equal((await pollUntilFinal(s.apiBase, late)).at(-1).error, "Unreadable");
    assert.equal((await apiCall(s.apiBase, "GET", `/documents/${ok}`)).json.ocr_data.pages.length, 1);

    const manifest = await storageRequest(s.manifestUrl, { caPath: s.caPath });
    assert.equal(JSON.parse(manifest.body.toString()).version, "0.6.2");
    assert.ok(Array.isArray((await (await fetch(s.whatsNewUrl)).json()).releases));
  } finally {
    child.kill("SIGTERM");
  }
  const [code] = await once(child, "exit");
  assert.equal(code, 0);
});

test("the command line refuses an unknown argument", { timeout: 30_000 }, async () => {
  const child = spawn(process.execPath, [SERVER, "--api-prot", "1"], { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (c) => (err += c));
  const [code] = await once(child, "exit");
  assert.equal(code, 2);
  assert.match(err, /unknown argument: --api-prot/);
});
