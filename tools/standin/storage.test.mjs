import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import { startStandin } from "./server.mjs";
import { apiCall, storageRequest, uploadPdf, pollUntilFinal, TEST_ORIGIN } from "./client.mjs";
import { sheetPdf } from "./fixtures/make-pdf.mjs";

const certDir = join(mkdtempSync(join(tmpdir(), "standin-storage-")), "certs");

function ipv6Loopback() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once("error", () => resolve(false));
    srv.listen(0, "::1", () => srv.close(() => resolve(true)));
  });
}

const hasIpv6 = await ipv6Loopback();

describe("storage", () => {
  let s;
  before(async () => { s = await startStandin({ certDir }); });
  after(() => s.close());
  beforeEach(() => s.reset());

  async function ticket(filename = "a.pdf") {
    return (await apiCall(s.apiBase, "POST", "/documents/upload-url", { filename, file_size: 1 })).json;
  }

  test("PUT needs the signature it was issued with", async () => {
    const t = await ticket();
    const u = new URL(t.upload_url);
    const tampered = new URL(u);
    tampered.searchParams.set("X-Signature", "00".repeat(32));
    const otherPath = new URL(u);
    otherPath.pathname = "/up/d-00000000-0000-0000-0000-000000000000";
    const unsigned = new URL(u);
    unsigned.search = "";
    for (const url of [tampered, otherPath, unsigned]) {
      const r = await storageRequest(url.href, { method: "PUT", body: sheetPdf(), headers: { "Content-Type": "application/pdf" }, caPath: s.caPath });
      assert.equal(r.status, 403, url.href);
      assert.match(r.headers["content-type"], /xml/);
      assert.match(r.body.toString(), /<Error><Code>(SignatureDoesNotMatch|AccessDenied)<\/Code>/);
    }
    assert.equal(s.documents.get(t.document_id).bytes, null);
    // The query arrives as issued, already percent-encoded or not.
    const ok = await storageRequest(t.upload_url, { method: "PUT", body: sheetPdf(), headers: { "Content-Type": "application/pdf" }, caPath: s.caPath });
    assert.equal(ok.status, 200);
  });

  test("downloads: signed GET serves the PDF; a missing object is 404 with an empty body", async () => {
    const id = await uploadPdf(s, "a.pdf", sheetPdf());
    await pollUntilFinal(s.apiBase, id);
    const info = (await apiCall(s.apiBase, "GET", `/documents/${id}`)).json;
    const bad = new URL(info.download_url);
    bad.searchParams.set("X-Signature", "ab".repeat(32));
    const refused = await storageRequest(bad.href, { caPath: s.caPath });
    assert.equal(refused.status, 403);

    s.documents.clear();
    const gone = await storageRequest(info.original_download_url, { caPath: s.caPath, headers: { Origin: TEST_ORIGIN } });
    assert.equal(gone.status, 404);
    assert.equal(gone.body.length, 0);
    assert.equal(gone.headers["access-control-allow-origin"], TEST_ORIGIN);
    assert.equal((await storageRequest(`${s.storageOrigin}/nothing/here`, { caPath: s.caPath })).body.length, 0);
  });

  test("listens on ::1 too, with the same certificate", { skip: !hasIpv6 && "no IPv6 loopback" }, async () => {
    const t = await ticket();
    const r = await storageRequest(t.upload_url, { method: "PUT", body: sheetPdf(), headers: { "Content-Type": "application/pdf" }, caPath: s.caPath, address: "::1" });
    assert.equal(r.status, 200);
  });

  test("storage over plain http for the browser route", async () => {
    const plain = await startStandin({ storageScheme: "http", storageHost: "127.0.0.1" });
    try {
      assert.match(plain.storageOrigin, /^http:\/\/127\.0\.0\.1:\d+$/);
      const id = await uploadPdf(plain, "b.pdf", sheetPdf());
      const last = (await pollUntilFinal(plain.apiBase, id)).at(-1);
      assert.equal(last.sheet_number, "A-101");
      const info = (await apiCall(plain.apiBase, "GET", `/documents/${id}`)).json;
      const r = await fetch(info.download_url, { headers: { Origin: "http://127.0.0.1:4173" } });
      assert.equal(r.status, 200);
      assert.equal(r.headers.get("access-control-allow-origin"), "http://127.0.0.1:4173");
      assert.equal(Buffer.from(await r.arrayBuffer()).subarray(0, 5).toString(), "%PDF-");
    } finally {
      await plain.close();
    }
  });
});

test("downloads can be served by the API server over http", async () => {
  const s = await startStandin({ certDir, downloadsVia: "api" });
  try {
    const id = await uploadPdf(s, "a.pdf", sheetPdf());
    await pollUntilFinal(s.apiBase, id);
    const info = (await apiCall(s.apiBase, "GET", `/documents/${id}`)).json;
    for (const url of [info.download_url, info.original_download_url]) {
      assert.ok(url.startsWith(s.apiOrigin + "/objects/"), url);
      const r = await fetch(url, { headers: { Origin: TEST_ORIGIN } });
      assert.equal(r.status, 200);
      assert.equal(r.headers.get("access-control-allow-origin"), TEST_ORIGIN);
      assert.equal(Buffer.from(await r.arrayBuffer()).subarray(0, 5).toString(), "%PDF-");
    }
    const unsigned = new URL(info.download_url);
    unsigned.search = "";
    assert.equal((await fetch(unsigned)).status, 403);
  } finally {
    await s.close();
  }
});

describe("feedback endpoints and the control routes", () => {
  let s;
  before(async () => { s = await startStandin({ certDir }); });
  after(() => s.close());
  beforeEach(() => s.reset());
  const control = (method, route, body) =>
    fetch(s.apiOrigin + "/__standin" + route, { method, body: body === undefined ? undefined : JSON.stringify(body) });

  test("metadata, report and events answer 204 and are recorded; bad bodies are 400", async () => {
    const id = await uploadPdf(s, "a.pdf", sheetPdf());
    const cases = [
      { path: `/documents/${id}/metadata`, body: { fields: { sheet_number: "a-101", sheet_title: null }, event: "confirmed" }, status: 204 },
      { path: `/documents/${id}/metadata`, body: { fields: { sheet_title: " Plan " }, event: "corrected" }, status: 204 },
      { path: `/documents/${id}/metadata`, body: { fields: {}, event: "guessed" }, status: 400 },
      { path: `/documents/${id}/report`, body: undefined, status: 204 },
      { path: "/documents/d-missing/report", body: undefined, status: 404 },
      { path: "/events", body: { events: [{ type: "files_renamed", payload: { count: 2 }, occurred_at: new Date().toISOString() }] }, status: 204 },
      { path: "/events", body: { event: [] }, status: 400 },
    ];
    for (const c of cases) {
      const r = await apiCall(s.apiBase, "POST", c.path, c.body);
      assert.equal(r.status, c.status, `${c.path} ${JSON.stringify(c.body)}`);
      if (c.status === 204) assert.equal(r.text, "");
    }
    const doc = s.documents.get(id);
    assert.deepEqual(doc.metadata.map((m) => [m.event, m.fields]), [
      ["confirmed", { sheet_number: "a-101", sheet_title: null }],
      ["corrected", { sheet_title: " Plan " }],
    ]);
    assert.ok(doc.reportedAt);
    const report = s.requests.find((r) => r.route === `/documents/${id}/report`);
    assert.equal(report.rawBody, "");
    assert.equal(report.headers["content-type"], "application/json");
    assert.equal((await apiCall(s.apiBase, "GET", `/documents/${id}`)).json.reported_at, doc.reportedAt);
  });

  test("control routes: knobs, request log, documents, reset", async () => {
    assert.equal((await control("POST", "/knobs", { failures: [{ endpoint: "events", kind: "500", times: 1 }] })).status, 200);
    assert.equal((await apiCall(s.apiBase, "POST", "/events", { events: [] })).status, 500);
    await uploadPdf(s, "plan.pdf", sheetPdf());

    const log = await (await control("GET", "/requests")).json();
    assert.deepEqual(log.map((r) => `${r.method} ${r.route}`).filter((r) => !r.startsWith("PUT")), [
      "POST /events", "POST /documents/upload-url", "POST /documents/confirm",
    ]);
    assert.equal(log[0].body.events.length, 0);
    const docs = await (await control("GET", "/documents")).json();
    assert.deepEqual(docs.map((d) => [d.filename, d.size > 0, d.extraction?.sheetNumber]), [["plan.pdf", true, "A-101"]]);

    assert.equal((await control("POST", "/reset")).status, 204);
    assert.deepEqual(await (await control("GET", "/requests")).json(), []);
    assert.equal(s.documents.size, 0);
    assert.equal(s.requests.length, 0);
  });
});
