// CORS as a real browser enforces it: a page on its own loopback origin talks to the
// stand-in the way the browser build of the app does.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startStandin } from "./server.mjs";
import { sheetPdf } from "./fixtures/make-pdf.mjs";

let standin, page, browser, pageServer, profile;

before(async () => {
  standin = await startStandin({ storageScheme: "http" });
  pageServer = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<!doctype html><title>page</title>");
  });
  await new Promise((r) => pageServer.listen(0, "127.0.0.1", r));
  profile = mkdtempSync(join(tmpdir(), "standin-chromium-"));
  // A fresh profile folder (playwright passes it as --user-data-dir).
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(`http://127.0.0.1:${pageServer.address().port}/`);
});

after(async () => {
  await browser?.close();
  await standin?.close();
  await new Promise((r) => pageServer?.close(r));
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test("from another origin: JSON calls with a bearer token, XHR PUT to storage, status, document and download", async () => {
  standin.reset();
  const pdf = [...sheetPdf()];
  const out = await page.evaluate(async ({ base, pdf }) => {
    const headers = { "Content-Type": "application/json", Accept: "application/json", Authorization: "Bearer t0k" };
    const post = (path, body) => fetch(base + path, { method: "POST", headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const bytes = new Uint8Array(pdf);
    const ticket = await (await post("/documents/upload-url", { filename: "plan.pdf", file_size: bytes.length, content_type: "application/pdf", app_version: null })).json();
    const putStatus = await new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open("PUT", ticket.upload_url);
      xhr.setRequestHeader("Content-Type", "application/pdf");
      xhr.upload.onprogress = () => {};
      xhr.onload = () => resolve(xhr.status);
      xhr.onerror = () => resolve("network error");
      xhr.send(new Blob([bytes], { type: "application/pdf" }));
    });
    const confirm = (await post("/documents/confirm", { document_id: ticket.document_id, uploaded: true })).status;
    // Status answers at once; the steps below start once the PDF has been read.
    await fetch(new URL("/__standin/documents", base));
    const stages = [];
    for (let i = 0; i < 4; i++) {
      const { data } = await (await post("/documents/status", { ids: [ticket.document_id] })).json();
      stages.push(data[0].processing_stage ?? data[0].extraction_method ?? null);
    }
    const doc = await (await fetch(`${base}/documents/${ticket.document_id}`, { headers })).json();
    const dl = await fetch(doc.download_url);
    const head = new TextDecoder().decode((await dl.arrayBuffer()).slice(0, 5));
    const report = (await post(`/documents/${ticket.document_id}/report`)).status;
    const events = (await fetch(base + "/events", { method: "POST", headers, keepalive: true, body: JSON.stringify({ events: [] }) })).status;
    return { putStatus, confirm, stages, lines: doc.ocr_data.pages[0].lines.length, dl: dl.status, head, report, events };
  }, { base: standin.apiBase, pdf });
  assert.deepEqual(out, {
    putStatus: 200, confirm: 200, stages: ["processing", "verifying", null, "title_block"],
    lines: out.lines, dl: 200, head: "%PDF-", report: 204, events: 204,
  });
  assert.ok(out.lines > 3);
  const auth = standin.requests.filter((r) => r.server === "api").map((r) => r.headers.authorization);
  assert.deepEqual(new Set(auth), new Set(["Bearer t0k"]));
  assert.ok(standin.preflights.some((p) => p.server === "storage" && p.headers["access-control-request-method"] === "PUT"));
});

test("error answers stay readable: status, JSON body and Retry-After reach the page", async () => {
  standin.reset();
  standin.setKnobs({
    failures: [
      { endpoint: "status", kind: "429", retryAfter: "2", times: 1 },
      { endpoint: "status", kind: "500", message: "db down", times: 1 },
      { endpoint: "document", kind: "502", times: 1 },
    ],
  });
  const out = await page.evaluate(async (base) => {
    const headers = { "Content-Type": "application/json", Accept: "application/json" };
    const status = () => fetch(base + "/documents/status", { method: "POST", headers, body: '{"ids":[]}' });
    const a = await status();
    const b = await status();
    const c = await fetch(base + "/documents/d-x", { headers });
    const d = await fetch(base + "/documents/d-x", { headers });
    return {
      limited: [a.status, a.headers.get("Retry-After"), (await a.json()).error],
      failed: [b.status, (await b.json()).message],
      html: [c.status, (await c.text()).startsWith("<html>")],
      missing: [d.status, (await d.json()).error],
    };
  }, standin.apiBase);
  assert.deepEqual(out, {
    limited: [429, "2", "rate_limited"],
    failed: [500, "db down"],
    html: [502, true],
    missing: [404, "not_found"],
  });
});
