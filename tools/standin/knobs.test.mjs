import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startStandin } from "./server.mjs";
import { apiCall, storageRequest, uploadPdf, pollUntilFinal } from "./client.mjs";
import { sheetPdf } from "./fixtures/make-pdf.mjs";

const certDir = join(mkdtempSync(join(tmpdir(), "standin-knobs-")), "certs");

describe("failure knobs", () => {
  let s;
  const call = (method, path, body) => apiCall(s.apiBase, method, path, body);
  before(async () => { s = await startStandin({ certDir }); });
  after(() => s.close());
  beforeEach(() => s.reset());

  test("answer kinds on an API endpoint, each with CORS headers", async () => {
    const cases = [
      { rule: { kind: "429", retryAfter: "2" }, status: 429, retryAfter: "2", code: "rate_limited" },
      { rule: { kind: "429" }, status: 429, retryAfter: null, code: "rate_limited" },
      { rule: { kind: "500", message: "boom" }, status: 500, code: "internal_error", message: "boom" },
      { rule: { kind: "error", status: 401, code: "unauthorized" }, status: 401, code: "unauthorized" },
      { rule: { kind: "502" }, status: 502, html: true },
      { rule: { kind: "empty" }, status: 200, empty: true },
    ];
    for (const c of cases) {
      s.resetKnobs();
      s.setKnobs({ failures: [{ endpoint: "status", times: 1, ...c.rule }] });
      const r = await call("POST", "/documents/status", { ids: [] });
      const label = JSON.stringify(c.rule);
      assert.equal(r.status, c.status, label);
      assert.equal(r.headers.get("retry-after"), c.retryAfter ?? null, label);
      assert.ok(r.headers.get("access-control-allow-origin"), label);
      if (c.code) assert.equal(r.json.error, c.code, label);
      if (c.message) assert.equal(r.json.message, c.message, label);
      if (c.html) {
        assert.equal(r.json, undefined, label);
        assert.match(r.headers.get("content-type"), /text\/html/);
      }
      if (c.empty) assert.equal(r.text, "", label);
      // times: 1 is used up: the next call answers normally.
      assert.deepEqual((await call("POST", "/documents/status", { ids: [] })).json, { data: [] }, label);
    }
  });

  test("a rule counts down per matching request and leaves other endpoints alone", async () => {
    s.setKnobs({ failures: [{ endpoint: "upload-url", kind: "429", times: 2, retryAfter: "1" }] });
    assert.equal((await call("POST", "/events", { events: [] })).status, 204);
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await call("POST", "/documents/upload-url", { filename: "x.pdf", file_size: 1 })).status);
    assert.deepEqual(statuses, [429, 429, 200]);
  });

  test("processing outcomes per document, chosen by file name", async () => {
    const cases = [
      { name: "failed-msg.pdf", knobs: { outcome: "failed", error: "Corrupt file" }, want: { status: "failed", error: "Corrupt file" } },
      { name: "failed-bare.pdf", knobs: { outcome: "failed" }, want: { status: "failed", error: undefined } },
      { name: "none.pdf", knobs: { fields: "none" }, want: { status: "completed", sheet_number: undefined, sheet_title: undefined } },
      { name: "one.pdf", knobs: { fields: "one" }, want: { status: "completed", sheet_number: "A-101", sheet_title: undefined } },
      { name: "c80.pdf", knobs: { confidence: 0.8 }, want: { status: "completed", extraction_confidence: 0.8 } },
      { name: "c79.pdf", knobs: { confidence: "0.79" }, want: { status: "completed", extraction_confidence: "0.79" } },
      { name: "padded.pdf", knobs: { sheetNumber: "  A-101 " }, want: { status: "completed", sheet_number: "  A-101 " } },
      { name: "plain.pdf", knobs: undefined, want: { status: "completed", sheet_number: "A-101", sheet_title: "FIRST FLOOR PLAN" } },
    ];
    s.setKnobs({ documents: Object.fromEntries(cases.filter((c) => c.knobs).map((c) => [c.name, c.knobs])) });
    for (const c of cases) {
      const id = await uploadPdf(s, c.name, sheetPdf());
      const last = (await pollUntilFinal(s.apiBase, id)).at(-1);
      for (const [k, v] of Object.entries(c.want)) assert.deepEqual(last[k], v, `${c.name}: ${k}`);
    }
  });

  test("never-completing and method-less documents stay unfinished however often polled", async () => {
    s.setKnobs({ documents: { "never.pdf": { outcome: "never" }, "nomethod.pdf": { outcome: "no_method" } } });
    const never = await uploadPdf(s, "never.pdf", sheetPdf());
    const noMethod = await uploadPdf(s, "nomethod.pdf", sheetPdf());
    for (let i = 0; i < 6; i++) await call("POST", "/documents/status", { ids: [never, noMethod] });
    const { json } = await call("POST", "/documents/status", { ids: [never, noMethod] });
    assert.deepEqual(json.data.map((d) => [d.status, d.processing_stage ?? null, d.extraction_method ?? null]), [
      ["processing", "verifying", null],
      ["completed", null, null],
    ]);
  });

  test("advance by time: polls alone do not move a document on", async () => {
    s.setKnobs({ advance: "time", stepMs: 3_600_000 });
    const id = await uploadPdf(s, "slow.pdf", sheetPdf());
    const seen = await pollUntilFinal(s.apiBase, id, 5);
    assert.deepEqual(new Set(seen.map((d) => d.processing_stage)), new Set(["processing"]));
  });

  test("advance by time: the step follows the time since confirm", async () => {
    s.setKnobs({ advance: "time", stepMs: 10_000 });
    const id = await uploadPdf(s, "timed.pdf", sheetPdf());
    const doc = s.documents.get(id);
    const stateAt = async (ago) => {
      doc.confirmedAt = Date.now() - ago;
      const item = (await call("POST", "/documents/status", { ids: [id] })).json.data[0];
      return [item.status, item.processing_stage ?? item.extraction_method ?? null];
    };
    assert.deepEqual(await stateAt(15_000), ["processing", "verifying"]);
    assert.deepEqual(await stateAt(25_000), ["completed", null]);
    assert.deepEqual(await stateAt(600_000), ["completed", "title_block"]);
  });

  test("document knobs: ocr_data null, empty download_url, a page angle", async () => {
    s.setKnobs({ documents: { "bare.pdf": { ocrNull: true, downloadUrl: "" }, "tilted.pdf": { angle: -90 } } });
    const bare = await uploadPdf(s, "bare.pdf", sheetPdf());
    const tilted = await uploadPdf(s, "tilted.pdf", sheetPdf());
    await pollUntilFinal(s.apiBase, bare);
    await pollUntilFinal(s.apiBase, tilted);
    const b = (await call("GET", `/documents/${bare}`)).json;
    assert.equal(b.ocr_data, null);
    assert.equal(b.download_url, "");
    assert.ok(b.original_download_url.startsWith(s.storageOrigin));
    const t = (await call("GET", `/documents/${tilted}`)).json;
    assert.equal(t.ocr_data.pages[0].angle, -90);
    assert.ok(t.download_url.startsWith(s.storageOrigin));
  });

  test("a file that is no PDF ends as failed with an error", async () => {
    const id = await uploadPdf(s, "notes.pdf", Buffer.from("just some text, not a PDF\n"));
    const last = (await pollUntilFinal(s.apiBase, id)).at(-1);
    assert.equal(last.status, "failed");
    assert.ok(last.error);
    assert.equal((await call("GET", `/documents/${id}`)).json.error_message, last.error);
  });

  test("PUT refused with a long XML body; the document then cannot be confirmed", async () => {
    s.setKnobs({ failures: [{ endpoint: "put", kind: "403", filename: "denied.pdf" }] });
    const t = (await call("POST", "/documents/upload-url", { filename: "denied.pdf", file_size: 10 })).json;
    const put = await storageRequest(t.upload_url, { method: "PUT", body: sheetPdf(), headers: { "Content-Type": "application/pdf" }, caPath: s.caPath });
    assert.equal(put.status, 403);
    const text = put.body.toString();
    assert.ok(text.startsWith("<?xml") && text.includes("<Code>AccessDenied</Code>"), text);
    assert.ok(text.length > 200, String(text.length));
    const c = await call("POST", "/documents/confirm", { document_id: t.document_id, uploaded: true });
    assert.equal(c.status, 409);
    // Another file name is not refused.
    await uploadPdf(s, "fine.pdf", sheetPdf());
  });

  test("hang: no answer until the server closes", async () => {
    const own = await startStandin({ certDir });
    own.setKnobs({ failures: [{ endpoint: "document", kind: "hang" }] });
    const pending = apiCall(own.apiBase, "GET", "/documents/d-any").then((r) => r.status, () => "closed");
    while (!own.requests.some((r) => r.route === "/documents/d-any")) await new Promise((r) => setImmediate(r));
    await own.close();
    assert.equal(await pending, "closed");
  });

  test("knobs with an unknown name or value are refused", async () => {
    for (const bad of [{ outcom: "failed" }, { outcome: "later" }, { failures: [{ kind: "418" }] }, { failures: [{ kind: "429", endpoint: "statuses" }] }, { documents: { "a.pdf": { confidance: 1 } } }]) {
      assert.throws(() => s.setKnobs(bad), undefined, JSON.stringify(bad));
      const r = await fetch(s.apiBase.replace("/api/v1", "/__standin/knobs"), { method: "POST", body: JSON.stringify(bad) });
      assert.equal(r.status, 400, JSON.stringify(bad));
    }
    assert.deepEqual(s.knobs.failures, []);
  });
});
