import { readFileSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  ApiClient,
  ApiException,
  RETRY_AFTER_CAP_MS,
  SERVICE_UNREACHABLE_ERROR,
  STATUS_ANSWER_UNREADABLE,
  UnreadableAnswerError,
} from "./api";
import { type Standin, startStandin } from "./testStandin";

let standin: Standin;

beforeAll(async () => {
  standin = await startStandin({ apiPort: 0, storagePort: 0, storageScheme: "http", storageHost: "127.0.0.1" });
});

afterAll(async () => {
  await standin?.close();
});

afterEach(() => {
  standin.reset();
});

/** A client whose back-off sleeps are recorded instead of waited out. */
function client(options: { timeoutMs?: number; jitter?: number } = {}) {
  const sleeps: number[] = [];
  const api = new ApiClient({
    defaultBase: standin.apiBase,
    sleep: async (ms) => {
      sleeps.push(ms);
    },
    random: () => options.jitter ?? 0,
    timeoutMs: options.timeoutMs,
  });
  return { api, sleeps };
}

const apiRequests = () => standin.requests.filter((r) => r.server === "api");

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (err) {
    return err;
  }
  throw new Error("expected the call to fail");
}

describe("ApiClient against the stand-in service", () => {
  // A whole document through the stand-in: a generous limit for a loaded machine.
  it("runs the road of one document and maps every answer", async () => {
    const { api } = client();
    const pdf = readFileSync(new URL("../../tools/standin/fixtures/sheet-a101.pdf", import.meta.url));
    const ticket = await api.requestUploadUrl("A-101.pdf", pdf.length, "application/pdf");
    expect(ticket.documentId).toMatch(/^d-/);
    expect(ticket.uploadUrl).toMatch(/^http:\/\/.*X-Signature=/);
    expect(typeof ticket.expiresAt).toBe("string");

    const put = await fetch(ticket.uploadUrl, { method: "PUT", headers: { "Content-Type": "application/pdf" }, body: pdf });
    expect(put.ok).toBe(true);
    expect(await api.confirmUpload(ticket.documentId, true)).toMatchObject({ status: "processing" });

    let status: Awaited<ReturnType<typeof api.getDocumentStatuses>>[number] | undefined;
    // The stand-in reads the upload in the background: ask until it answers with the extraction.
    await vi.waitFor(
      async () => {
        [status] = await api.getDocumentStatuses([ticket.documentId, "d-unknown"]);
        expect(status?.status === "completed" && status.extractionMethod).toBeTruthy();
      },
      { timeout: 20_000, interval: 100 },
    );
    expect(status).toMatchObject({ documentId: ticket.documentId, status: "completed", pages: 1 });
    expect(typeof status!.extractionConfidence).toBe("number");

    const doc = await api.getDocument(ticket.documentId);
    expect(doc.documentId).toBe(ticket.documentId);
    expect(doc.ocrData?.pages[0].lines.length).toBeGreaterThan(0);
    expect(doc.downloadUrl).toMatch(/^http/);
    expect(doc.originalDownloadUrl).toMatch(/^http/);
    expect(typeof doc.fileSizeMb).toBe("number");

    await api.submitMetadata(ticket.documentId, { sheet_number: "A-101", sheet_title: null }, "confirmed");
    await api.reportDocument(ticket.documentId);
    await api.postEvents([{ type: "files_renamed", payload: { count: 1 }, occurred_at: new Date().toISOString() }]);

    const sent = apiRequests();
    expect(sent.map((r) => `${r.method} ${r.route}`)).toEqual([
      "POST /documents/upload-url",
      "POST /documents/confirm",
      ...sent.filter((r) => r.route === "/documents/status").map(() => "POST /documents/status"),
      `GET /documents/${ticket.documentId}`,
      `POST /documents/${ticket.documentId}/metadata`,
      `POST /documents/${ticket.documentId}/report`,
      "POST /events",
    ]);
    for (const r of sent) {
      expect(r.headers["content-type"]).toBe("application/json");
      expect(r.headers.accept).toBe("application/json");
      expect(r.headers.authorization).toBeUndefined();
    }
    expect(sent[0].body).toEqual({
      filename: "A-101.pdf",
      file_size: pdf.length,
      content_type: "application/pdf",
      app_version: null,
    });
    expect(sent[1].body).toEqual({ document_id: ticket.documentId, uploaded: true });
    expect(sent.find((r) => r.route.endsWith("/report"))?.rawBody).toBe("");
    expect(sent.find((r) => r.route.endsWith("/metadata"))?.body).toEqual({
      fields: { sheet_number: "A-101", sheet_title: null },
      event: "confirmed",
    });
  }, 30_000);

  it("sends the bearer token over any Authorization of the caller, and uses the data-region base when set", async () => {
    const { api } = client();
    api.setToken("tok-1");
    await api.request("/events", { method: "POST", body: '{"events":[]}', headers: { Authorization: "Basic x", Accept: "text/plain" } });
    api.setDataBaseUrl("");
    await api.getDocumentStatuses([]);
    api.setDataBaseUrl("http://127.0.0.1:9/api/v1");
    expect(api.resolveBaseUrl()).toBe("http://127.0.0.1:9/api/v1");
    api.clearToken();
    expect([api.token, api.dataBaseUrl, api.resolveBaseUrl()]).toEqual([null, null, standin.apiBase]);
    const [first, second] = apiRequests();
    expect(first.headers.authorization).toBe("Bearer tok-1");
    expect(first.headers.accept).toBe("text/plain");
    expect(second.headers.authorization).toBe("Bearer tok-1");
  });

  it("encodes a document id as one path segment", async () => {
    const { api } = client();
    const err = await failure(api.getDocument("../status?x#y"));
    expect(err).toMatchObject({ name: "ApiException", status: 404, code: "not_found" });
    expect(apiRequests()[0].path).toBe("/api/v1/documents/..%2Fstatus%3Fx%23y");
  });

  it.each([
    { kind: "empty", endpoint: "confirm", call: (a: ApiClient) => a.confirmUpload("d-1", true), result: null },
    { kind: "none", endpoint: "", call: (a: ApiClient) => a.request("/events", { method: "POST", body: '{"events":[]}' }), result: null },
  ])("answers null for a 2xx without a body ($kind)", async ({ kind, endpoint, call, result }) => {
    if (kind !== "none") standin.setKnobs({ failures: [{ endpoint, kind }] });
    const { api } = client();
    expect(await call(api)).toBe(result);
  });

  it.each([
    { rule: { kind: "error", status: 409, code: "duplicate", message: "Already there" }, want: { status: 409, code: "duplicate", message: "Already there" } },
    { rule: { kind: "500" }, want: { status: 500, code: "internal_error", message: "Internal server error" } },
    { rule: { kind: "502" }, want: { status: 502, code: "invalid_response", message: "Bad Gateway" } },
    { rule: { kind: "error", status: 401, code: "unauthorized", message: "no" }, want: { status: 401, code: "unauthorized", message: "no" } },
  ])("turns the error answer $rule.kind $want.status into an ApiException", async ({ rule, want }) => {
    standin.setKnobs({ failures: [{ endpoint: "upload-url", ...rule }] });
    const { api, sleeps } = client();
    const err = await failure(api.requestUploadUrl("a.pdf", 1, "application/pdf"));
    expect(err).toBeInstanceOf(ApiException);
    expect(err).toMatchObject({ name: "ApiException", ...want });
    expect(sleeps).toEqual([]);
    expect(apiRequests()).toHaveLength(1);
  });

  it.each([
    { name: "Retry-After 2", retryAfter: 2, times: 2, jitter: 0.5, sleeps: [2250, 2250] },
    { name: "fractional Retry-After", retryAfter: 1.5, times: 1, jitter: 0, sleeps: [1500] },
    { name: "Retry-After 0", retryAfter: 0, times: 2, jitter: 0, sleeps: [1000, 2000] },
    { name: "a date", retryAfter: "Wed, 21 Oct 2026 07:28:00 GMT", times: 3, jitter: 0.999, sleeps: [1499, 2499, 4499] },
    { name: "no header", retryAfter: undefined, times: 1, jitter: 0, sleeps: [1000] },
    { name: "Retry-After 3600 (capped)", retryAfter: 3600, times: 1, jitter: 0, sleeps: [RETRY_AFTER_CAP_MS] },
  ])("waits out 429 answers with $name and then succeeds", async ({ retryAfter, times, jitter, sleeps }) => {
    standin.setKnobs({ failures: [{ endpoint: "status", kind: "429", retryAfter, times }] });
    const c = client({ jitter });
    expect(await c.api.getDocumentStatuses([])).toEqual([]);
    expect(c.sleeps).toEqual(sleeps);
    expect(apiRequests()).toHaveLength(times + 1);
  });

  it("gives up after five retries with the sixth 429 as an ApiException", async () => {
    standin.setKnobs({ failures: [{ endpoint: "status", kind: "429", message: "Slow down" }] });
    const { api, sleeps } = client();
    const err = await failure(api.getDocumentStatuses(["x"]));
    expect(err).toMatchObject({ name: "ApiException", status: 429, code: "rate_limited", message: "Slow down" });
    expect(sleeps).toEqual([1000, 2000, 4000, 8000, 16000]);
    expect(apiRequests()).toHaveLength(6);
  });

  it("abandons a request that hangs and counts it as failed", async () => {
    standin.setKnobs({ failures: [{ endpoint: "status", kind: "hang", times: 1 }] });
    const { api } = client({ timeoutMs: 200 });
    const err = await failure(api.getDocumentStatuses(["x"]));
    expect(err).toMatchObject({ name: "TimeoutError", message: "Request timed out after 200 ms" });
    expect(await api.getDocumentStatuses(["x"])).toEqual([]);
  });

  it("surfaces a refused connection as the platform's error type, saying that the service could not be reached", async () => {
    const api = new ApiClient({ defaultBase: "http://127.0.0.1:9/api/v1" });
    const err = await failure(api.getDocumentStatuses([]));
    expect(err).toBeInstanceOf(TypeError);
    expect(err).toMatchObject({ message: SERVICE_UNREACHABLE_ERROR, cause: expect.any(TypeError) });
  });

  it.each(["Load failed", "Failed to fetch", "NetworkError when attempting to fetch resource."])(
    "a fetch that fails with %j says that the service could not be reached",
    async (platformText) => {
      const api = new ApiClient({ fetch: async () => Promise.reject(new TypeError(platformText)) });
      const err = await failure(api.getDocument("d1"));
      expect(err).toMatchObject({ name: "TypeError", message: SERVICE_UNREACHABLE_ERROR });
    },
  );
});

describe("ApiClient answer mapping", () => {
  let server: http.Server;
  let base = "";
  let answer: { status: number; body: string; type?: string } = { status: 200, body: "{}" };

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      req.resume();
      req.on("end", () => {
        res.writeHead(answer.status, { "Content-Type": answer.type ?? "application/json" });
        res.end(answer.body);
      });
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/v1`;
  });

  afterAll(async () => {
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
  });

  const api = () => new ApiClient({ defaultBase: base });
  const reply = (status: number, body: unknown, type?: string) => {
    answer = { status, body: typeof body === "string" ? body : JSON.stringify(body), type };
  };

  it.each([
    { name: "a JSON null", status: 500, body: "null", want: { status: 500, message: "Internal Server Error", code: "invalid_response" } },
    { name: "an empty error", status: 503, body: "", want: { status: 503, message: "Service Unavailable", code: "invalid_response" } },
    { name: "an object without keys", status: 400, body: "{}", want: { status: 400, message: "", code: undefined } },
    { name: "plain text", status: 404, body: "not here", want: { status: 404, message: "Not Found", code: "invalid_response" } },
  ])("keeps the status of $name error body", async ({ status, body, want }) => {
    reply(status, body, "text/plain");
    const err = await failure(api().getDocument("d"));
    expect(err).toBeInstanceOf(ApiException);
    expect(err).toMatchObject(want);
  });

  it("fails a 2xx answer that is not JSON with the parse error", async () => {
    reply(200, "<html>", "text/html");
    expect(await failure(api().getDocument("d"))).toBeInstanceOf(SyntaxError);
  });

  it.each([
    { body: { file_size_mb: "2.5" }, want: { fileSizeMb: 2.5 } },
    { body: { file_size_mb: 3 }, want: { fileSizeMb: 3 } },
    { body: {}, want: { fileSizeMb: 0, sheetNumber: null, extractionConfidence: null, processingStage: null } },
    { body: { file_size_mb: "n/a" }, want: { fileSizeMb: 0 } },
    { body: { extraction_confidence: "0.93" }, want: { extractionConfidence: 0.93 } },
    { body: { extraction_confidence: null }, want: { extractionConfidence: null } },
    { body: { sheet_number: "A-101", sheet_title: null, extraction_method: "title_block" }, want: { sheetNumber: "A-101", sheetTitle: null, extractionMethod: "title_block" } },
  ])("maps the document $body", async ({ body, want }) => {
    reply(200, { document_id: "d", ...body });
    expect(await api().getDocument("d")).toMatchObject(want);
  });

  it("leaves out empty download addresses and a null OCR result", async () => {
    reply(200, { document_id: "d", download_url: "", original_download_url: null, ocr_data: null, error_message: "x" });
    const doc = await api().getDocument("d");
    expect("downloadUrl" in doc || "originalDownloadUrl" in doc || "ocrData" in doc).toBe(false);
    expect(doc.error).toBe("x");
    const ocr = { pages: [{ pageNumber: 1, width: 1, height: 1, angle: 90, lines: [], extra: true }] };
    reply(200, { document_id: "d", download_url: "https://s/x", ocr_data: ocr });
    expect(await api().getDocument("d")).toMatchObject({ downloadUrl: "https://s/x", ocrData: ocr });
  });

  it.each([
    { body: { data: [{ document_id: "a", status: "processing", extraction_confidence: "0.93", error: "bad" }] }, want: [{ documentId: "a", status: "processing", extractionConfidence: 0.93, pages: null, sheetNumber: null, extractionMethod: null, reportedAt: null, processingStage: null, error: "bad" }] },
    { body: { data: [{ document_id: "a", status: "completed", extraction_confidence: null }] }, want: [{ documentId: "a", extractionConfidence: null }] },
    { body: { data: [] }, want: [] },
  ])("maps the status answer $body", async ({ body, want }) => {
    reply(200, body);
    const statuses = await api().getDocumentStatuses(["a"]);
    expect(statuses).toMatchObject(want);
    if (statuses[0] && !("error" in (body.data as object[])[0])) expect("error" in statuses[0]).toBe(false);
  });

  it.each([
    { name: "an HTML page", body: "<html><body>Welcome</body></html>", type: "text/html" },
    { name: "plain text", body: "OK", type: "text/plain" },
    { name: "an empty body", body: "" },
    { name: "a JSON null", body: "null" },
    { name: "a list", body: "[]" },
    { name: "an object without data", body: "{}" },
    { name: "data that is not a list", body: '{"data":"nope"}' },
    { name: "an item without a document id", body: '{"data":[{"status":"processing"}]}' },
    { name: "an item whose status is an object", body: '{"data":[{"document_id":"a","status":{"state":"done"}}]}' },
    { name: "an item with an unknown status word", body: '{"data":[{"document_id":"a","status":"pondering"}]}' },
  ])("fails a status answer that cannot be read: $name", async ({ body, type }) => {
    reply(200, body, type);
    const err = await failure(api().getDocumentStatuses(["a"]));
    expect(err).toBeInstanceOf(UnreadableAnswerError);
    expect(err).toMatchObject({ name: "UnreadableAnswerError", message: STATUS_ANSWER_UNREADABLE });
  });
});
