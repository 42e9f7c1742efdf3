import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startStandin } from "./server.mjs";
import { apiCall, storageRequest, uploadPdf, pollUntilFinal, TEST_ORIGIN as ORIGIN } from "./client.mjs";
import { buildPdf, sheetPage, sheetPdf } from "./fixtures/make-pdf.mjs";
import { DRAWINGS, drawingPdf, scanPdf } from "./fixtures/drawings.mjs";

const certDir = join(mkdtempSync(join(tmpdir(), "standin-test-")), "certs");
const call = (s, method, path, body) => apiCall(s.apiBase, method, path, body);
const storage = (s, method, url, body, headers = {}) => storageRequest(url, { method, body, headers, caPath: s.caPath });
const uploadAndConfirm = (s, filename, bytes = sheetPdf()) => uploadPdf(s, filename, bytes);

describe("stand-in service", () => {
  let s;
  before(async () => { s = await startStandin({ certDir }); });
  after(() => s.close());
  beforeEach(() => s.reset());

  test("the whole road: ticket, signed https PUT, confirm, status steps, document with OCR from the PDF", async () => {
    assert.match(s.apiBase, /^http:\/\/127\.0\.0\.1:\d+\/api\/v1$/);
    const bytes = sheetPdf({ sheetNumber: "A-101", sheetTitle: "FIRST FLOOR PLAN" });
    const ticket = await call(s, "POST", "/documents/upload-url", { filename: "plan.pdf", file_size: bytes.length, content_type: "application/pdf", app_version: "0.6.1" });
    assert.equal(ticket.status, 200);
    const { document_id: id, upload_url, expires_at } = ticket.json;
    assert.match(id, /^d-[0-9a-f-]{36}$/);
    assert.ok(upload_url.startsWith(`https://bucket.storage.localhost:${s.storagePort}/`), upload_url);
    assert.ok(Date.parse(expires_at) > Date.now());

    // Before confirm the document is not processing.
    const early = await call(s, "POST", "/documents/status", { ids: [id] });
    assert.equal(early.json.data[0].status, "pending_upload");

    const put = await storage(s, "PUT", upload_url, bytes, { "Content-Type": "application/pdf" });
    assert.equal(put.status, 200);
    assert.equal(put.body.length, 0);
    assert.equal(s.documents.get(id).bytes.length, bytes.length);

    const confirm = await call(s, "POST", "/documents/confirm", { document_id: id, uploaded: true });
    assert.deepEqual(confirm.json, { document_id: id, status: "processing" });

    const steps = await pollUntilFinal(s.apiBase, id);
    assert.deepEqual(steps.map((i) => [i.status, i.processing_stage ?? i.extraction_method ?? null]), [
      ["processing", "processing"],
      ["processing", "verifying"],
      ["completed", null],
      ["completed", "title_block"],
    ]);
    const last = steps.at(-1);
    assert.equal(last.sheet_number, "A-101");
    assert.equal(last.sheet_title, "FIRST FLOOR PLAN");
    assert.equal(last.pages, 1);
    assert.ok(parseFloat(last.extraction_confidence) >= 0.8);

    const doc = await call(s, "GET", `/documents/${id}`);
    assert.equal(doc.status, 200);
    assert.equal(doc.json.file_size_mb, (bytes.length / 1048576).toFixed(2));
    assert.equal(typeof doc.json.file_size_mb, "string");
    const page = doc.json.ocr_data.pages[0];
    assert.deepEqual([page.pageNumber, page.width, page.height, page.angle], [1, 1224, 792, 0]);
    const number = page.lines.find((l) => l.content === "A-101");
    assert.ok(number, JSON.stringify(page.lines));
    assert.equal(number.polygon.length, 8);
    // Title block text sits in the lower-right quarter (y grows downwards).
    assert.ok(number.polygon[0] > page.width / 2 && number.polygon[1] > page.height / 2);
    assert.ok(page.lines.some((l) => l.content === "GENERAL NOTES"));

    // Both download addresses serve the PDF; each GET mints fresh URLs.
    const again = await call(s, "GET", `/documents/${id}`);
    assert.notEqual(again.json.download_url, doc.json.download_url);
    for (const url of [doc.json.download_url, doc.json.original_download_url]) {
      const r = await storage(s, "GET", url, undefined, { Origin: ORIGIN });
      assert.equal(r.status, 200);
      assert.equal(r.headers["content-type"], "application/pdf");
      assert.equal(r.headers["access-control-allow-origin"], ORIGIN);
      assert.ok(r.body.subarray(0, 5).toString() === "%PDF-");
    }

    // The log holds what the client sent.
    const ticketReq = s.requests.find((r) => r.route === "/documents/upload-url");
    assert.equal(ticketReq.body.app_version, "0.6.1");
    assert.equal(ticketReq.headers.accept, "application/json");
    assert.ok(s.requests.some((r) => r.server === "storage" && r.method === "PUT" && r.size === bytes.length));
  });

  test("a page with /Rotate 90 gives angle 90 and the title block is still found", async () => {
    const bytes = buildPdf({ pages: [sheetPage({ sheetNumber: "S-201", sheetTitle: "FOUNDATION PLAN", rotate: 90 }), sheetPage({ sheetNumber: "S-202" })] });
    const id = await uploadAndConfirm(s, "rotated.pdf", bytes);
    const last = (await pollUntilFinal(s.apiBase, id)).at(-1);
    assert.deepEqual([last.sheet_number, last.sheet_title, last.pages], ["S-201", "FOUNDATION PLAN", 2]);
    const doc = await call(s, "GET", `/documents/${id}`);
    assert.deepEqual(doc.json.ocr_data.pages.map((p) => [p.pageNumber, p.angle, p.width, p.height]), [[1, 90, 792, 1224], [2, 0, 1224, 792]]);
  });

  test("a scan is read by OCR; a sheet that gives no fields completes with low confidence and says why", async () => {
    const scan = await scanPdf(drawingPdf(DRAWINGS[0]), { dpi: 150 });
    const id = await uploadAndConfirm(s, "scan.pdf", scan);
    const last = (await pollUntilFinal(s.apiBase, id)).at(-1);
    assert.deepEqual([last.status, last.sheet_number, last.sheet_title, last.error], ["completed", "A-101", "FIRST FLOOR PLAN", undefined]);
    const doc = await call(s, "GET", `/documents/${id}`);
    assert.ok(doc.json.ocr_data.pages[0].lines.some((l) => l.content.includes("FIRST FLOOR PLAN") && l.polygon.length === 8));
    assert.equal(doc.json.error_message, null);

    const blank = await uploadAndConfirm(s, "blank.pdf", await scanPdf(buildPdf({ pages: [{ lines: [] }] }), { dpi: 72 }));
    const item = (await pollUntilFinal(s.apiBase, blank)).at(-1);
    assert.deepEqual([item.status, item.extraction_method, item.sheet_number, item.sheet_title], ["completed", "title_block", undefined, undefined]);
    assert.ok(parseFloat(item.extraction_confidence) < 0.5);
    assert.equal(item.error, "No text could be read on the scanned page");
    assert.equal((await call(s, "GET", `/documents/${blank}`)).json.error_message, "No text could be read on the scanned page");
  });

  test("status leaves out unknown ids and never fails the batch; unknown document is a 404 error body", async () => {
    const id = await uploadAndConfirm(s, "a.pdf");
    const r = await call(s, "POST", "/documents/status", { ids: ["d-unknown", id, "../x", 7] });
    assert.equal(r.status, 200);
    assert.deepEqual(r.json.data.map((i) => i.document_id), [id]);
    const missing = await call(s, "GET", "/documents/d-nope");
    assert.equal(missing.status, 404);
    assert.deepEqual(Object.keys(missing.json).sort(), ["error", "message"]);
    assert.equal(missing.headers.get("access-control-allow-origin"), ORIGIN);
  });

  test("refuses what it should not take: a non-loopback address, odd ids, huge bodies", async () => {
    for (const host of ["0.0.0.0", "::", "192.168.1.10"]) {
      await assert.rejects(startStandin({ host, storageScheme: "http" }), /loopback only/, host);
    }
    for (const path of ["/documents/%E0%A4%A", "/documents/..%2F..%2Fetc", "/documents/d-1/unknown"]) {
      const r = await call(s, "GET", path);
      assert.ok([404, 405].includes(r.status), `${path}: ${r.status}`);
      assert.ok(r.json.error && typeof r.json.message === "string", path);
    }
    const big = await fetch(s.apiBase + "/events", { method: "POST", headers: { "Content-Type": "application/json" }, body: "x".repeat(17 * 1024 * 1024) });
    assert.equal(big.status, 413);
  });

  test("CORS: preflights and headers on every answer", async () => {
    const pre = await fetch(s.apiBase + "/documents/status", {
      method: "OPTIONS",
      headers: { Origin: "http://127.0.0.1:4173", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type,authorization", "Access-Control-Request-Private-Network": "true" },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get("access-control-allow-origin"), "http://127.0.0.1:4173");
    assert.match(pre.headers.get("access-control-allow-methods"), /POST/);
    assert.equal(pre.headers.get("access-control-allow-headers"), "Content-Type, Accept, Authorization");
    assert.ok(Number(pre.headers.get("access-control-max-age")) > 0);
    assert.equal(pre.headers.get("access-control-allow-private-network"), "true");

    s.setKnobs({ failures: [{ endpoint: "status", kind: "429", retryAfter: "1", times: 1 }] });
    const limited = await call(s, "POST", "/documents/status", { ids: [] });
    assert.equal(limited.status, 429);
    assert.equal(limited.headers.get("access-control-allow-origin"), ORIGIN);
    assert.match(limited.headers.get("access-control-expose-headers"), /Retry-After/);

    const storagePre = await storage(s, "OPTIONS", `${s.storageOrigin}/up/d-x`, undefined, {
      Origin: ORIGIN, "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "content-type",
    });
    assert.equal(storagePre.status, 204);
    assert.equal(storagePre.headers["access-control-allow-origin"], ORIGIN);
    assert.match(storagePre.headers["access-control-allow-methods"], /PUT/);
    assert.match(storagePre.headers["access-control-allow-headers"], /content-type/i);
  });
});
