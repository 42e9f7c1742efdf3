// Loopback stand-in of the processing service (JSON API under /api/v1) and of the
// storage service (signed PUT and GET of objects), for tests and first runs.
//
//   node tools/standin/server.mjs --api-port 18787 --storage-port 18443 --certs build/certs
//        [--storage-scheme http] [--storage-host NAME] [--downloads-via api]
//        [--offer-update VERSION] [--update-package FILE]
//
// Tests import `startStandin` instead. Knobs (see README.md) inject failures; the
// /__standin/ routes on the API server drive them from another process.
import http from "node:http";
import https from "node:https";
import { createHash, createHmac, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { extractPdf } from "./extract.mjs";
import { searchableCopy } from "./searchable.mjs";
import {
  defaultReleaseFeed, ensureUpdateKey, makeUpdateSigner, releasePage, updateManifest, validateUpdateKnob, APP_VERSION,
} from "./updates.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const API_PREFIX = "/api/v1";
const UPLOAD_TTL_S = 15 * 60;
const DOWNLOAD_TTL_S = 60 * 60;
const MAX_PUT_BODY = 512 * 1024 * 1024;
const MAX_API_BODY = 16 * 1024 * 1024;
// What the status poll reports, one entry per step after confirm.
const STEPS = ["processing", "verifying", "completed-pending", "completed"];

const DOC_KNOB_KEYS = [
  "outcome", "error", "confidence", "method", "sheetNumber", "sheetTitle", "ocrNull", "downloadUrl",
  "originalDownloadUrl", "angle", "advance", "stepMs", "fields",
];

const OUTCOMES = ["fields", "failed", "never", "no_method"];
const FAILURE_KINDS = ["429", "500", "error", "502", "empty", "hang", "403"];
const ENDPOINTS = [
  "*", "upload-url", "confirm", "status", "document", "metadata", "report", "events",
  "put", "download", "original", "searchable", "update-manifest", "update-package", "whats-new", "release-page",
];

/** Throws on a knob the server does not know, so a typing slip in a test shows at once. */
export function validateKnobs(obj) {
  if (typeof obj !== "object" || obj === null || Array.isArray(obj)) throw new Error("knobs must be an object");
  const checkDoc = (o, where) => {
    for (const [k, v] of Object.entries(o)) {
      if (!DOC_KNOB_KEYS.includes(k)) throw new Error(`unknown knob ${where}${k}`);
      if (k === "outcome" && !OUTCOMES.includes(v)) throw new Error(`outcome must be one of ${OUTCOMES.join(", ")}`);
      if (k === "fields" && !["all", "one", "none"].includes(v)) throw new Error("fields must be all, one or none");
      if (k === "advance" && !["poll", "time"].includes(v)) throw new Error("advance must be poll or time");
      if (k === "stepMs" && !(Number.isFinite(v) && v > 0)) throw new Error("stepMs must be a positive number");
    }
  };
  const { failures, documents, update, whatsNew, ...rest } = obj;
  checkDoc(rest, "");
  if (update !== undefined) validateUpdateKnob(update);
  if ("whatsNew" in obj && whatsNew === undefined) throw new Error("whatsNew must be a JSON value or null");
  if (failures !== undefined) {
    if (!Array.isArray(failures)) throw new Error("failures must be a list");
    for (const f of failures) {
      if (!FAILURE_KINDS.includes(String(f?.kind))) throw new Error(`failure kind must be one of ${FAILURE_KINDS.join(", ")}`);
      if (f.endpoint !== undefined && !ENDPOINTS.includes(f.endpoint)) throw new Error(`unknown endpoint ${f.endpoint}`);
      if (f.times !== undefined && f.times !== null && !(Number.isInteger(f.times) && f.times >= 0)) throw new Error("times must be a whole number");
    }
  }
  if (documents !== undefined) {
    if (typeof documents !== "object" || documents === null) throw new Error("documents must be an object");
    for (const [key, o] of Object.entries(documents)) checkDoc(o ?? {}, `documents[${JSON.stringify(key)}].`);
  }
}

function defaultKnobs(update = null) {
  return { advance: "poll", stepMs: 1000, failures: [], documents: {}, update, whatsNew: null };
}

/** Makes the local CA and server certificate in `dir` when missing; returns `dir`. */
export function ensureCerts(dir) {
  const abs = resolve(dir);
  if (!["ca.pem", "server.pem", "server.key"].every((f) => existsSync(join(abs, f)))) {
    execFileSync("bash", [join(HERE, "make-certs.sh"), abs], { stdio: "ignore" });
  }
  return abs;
}

class BodyTooLarge extends Error {}

function readBody(req, limit) {
  return new Promise((resolveBody, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > limit) {
        reject(new BodyTooLarge(`body over ${limit} bytes`));
        req.removeAllListeners("data");
        req.resume();
        return;
      }
      chunks.push(c);
    });
    req.on("end", () => resolveBody(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  return {
    "Access-Control-Allow-Origin": origin ?? "*",
    "Access-Control-Expose-Headers": "Retry-After, ETag",
    ...(origin ? { Vary: "Origin" } : {}),
  };
}

function preflight(req, res, methods, allowHeaders) {
  const headers = {
    ...corsHeaders(req),
    "Access-Control-Allow-Methods": methods,
    "Access-Control-Allow-Headers": allowHeaders,
    "Access-Control-Max-Age": "600",
    "Content-Length": "0",
  };
  if (req.headers["access-control-request-private-network"] === "true") {
    headers["Access-Control-Allow-Private-Network"] = "true";
  }
  res.writeHead(204, headers);
  res.end();
}

function send(req, res, status, body, extra = {}) {
  const isBuf = Buffer.isBuffer(body);
  const text = body === undefined || body === null ? "" : isBuf || typeof body === "string" ? body : JSON.stringify(body);
  const headers = { ...corsHeaders(req), ...extra };
  if (text.length && !headers["Content-Type"]) headers["Content-Type"] = "application/json";
  headers["Content-Length"] = String(Buffer.byteLength(text));
  res.writeHead(status, headers);
  res.end(req.method === "HEAD" ? undefined : text);
}

const apiError = (req, res, status, error, message, extra = {}) => send(req, res, status, { error, message }, extra);

const isLoopback = (h) => h === "localhost" || h === "::1" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);

function s3Error(code, message, extra = "") {
  return (
    `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message>` +
    `${extra}<RequestId>${randomBytes(8).toString("hex").toUpperCase()}</RequestId>` +
    `<HostId>${randomBytes(24).toString("base64")}</HostId></Error>`
  );
}

function parseJson(buf) {
  if (!buf.length) return { ok: true, value: undefined };
  try {
    return { ok: true, value: JSON.parse(buf.toString("utf8")) };
  } catch {
    return { ok: false, value: buf.toString("utf8") };
  }
}

function listen(server, port, host) {
  return new Promise((res, rej) => {
    const onError = (e) => rej(e);
    server.once("error", onError);
    server.listen(port, host, () => {
      server.off("error", onError);
      res(server.address().port);
    });
  });
}

/**
 * Starts both servers. Returns {apiBase, storageOrigin, setKnobs, resetKnobs, requests,
 * documents, caPath, certDir, close}.
 */
export async function startStandin({
  apiPort = 0,
  storagePort = 0,
  certDir,
  host = "127.0.0.1",
  storageHost = "bucket.storage.localhost",
  storageScheme = "https",
  downloadsVia = "storage",
  updateKeyDir,
  updatePackage = null,
  update = null,
  log = () => {},
} = {}) {
  if (!isLoopback(host)) throw new Error(`the stand-in listens on loopback only, not ${host}`);
  if (downloadsVia !== "storage" && downloadsVia !== "api") throw new Error(`downloadsVia must be storage or api: ${downloadsVia}`);
  const secret = randomBytes(32);
  const requests = [];
  const preflights = []; // OPTIONS requests, kept apart from the request log
  const documents = new Map();
  if (update !== null) validateUpdateKnob(update);
  let knobs = defaultKnobs(update);
  const hung = new Set();

  let certs = null;
  if (storageScheme === "https") {
    const dir = ensureCerts(certDir ?? join(tmpdir(), "ambrel-standin-certs"));
    certs = { dir, key: readFileSync(join(dir, "server.key")), cert: readFileSync(join(dir, "server.pem")), caPath: join(dir, "ca.pem") };
  } else if (storageScheme !== "http") {
    throw new Error(`unknown storage scheme: ${storageScheme}`);
  }

  let storageOrigin = "";
  let apiOrigin = "";
  // Updates and release pages by address, so the name needs no resolver of its own.
  let updateOrigin = "";
  const keyDir = resolve(updateKeyDir ?? certs?.dir ?? join(tmpdir(), "ambrel-standin-update-key"));
  try {
    ensureUpdateKey(keyDir);
  } catch (e) {
    // Without minisign the rest still works; the update routes then fail.
    log(`no update signing key in ${keyDir}: ${e.message}`);
  }
  const signedPackage = makeUpdateSigner(keyDir, updatePackage);

  // ---- signing ----
  const sign = (method, path, expires) =>
    createHmac("sha256", secret).update(`${method}\n${path}\n${expires}`).digest("hex");

  function signedUrl(method, path, ttl) {
    const expires = Math.floor(Date.now() / 1000) + ttl;
    const nonce = randomBytes(4).toString("hex");
    const origin = method === "GET" && downloadsVia === "api" ? apiOrigin : storageOrigin;
    return `${origin}${path}?X-Expires=${expires}&X-Nonce=${nonce}&X-Signature=${sign(method, path, expires)}`;
  }

  function checkSignature(method, path, query) {
    const sig = query.get("X-Signature");
    const expires = query.get("X-Expires");
    if (!sig || !expires) return "missing";
    const want = Buffer.from(sign(method, path, expires), "hex");
    const got = Buffer.from(sig, "hex");
    if (got.length !== want.length || !timingSafeEqual(got, want)) return "bad";
    if (Number(expires) < Date.now() / 1000) return "expired";
    return null;
  }

  // ---- knobs ----
  function docKnobs(doc) {
    const out = {};
    for (const k of DOC_KNOB_KEYS) if (k in knobs) out[k] = knobs[k];
    if (doc) {
      Object.assign(out, knobs.documents?.[doc.filename] ?? {}, knobs.documents?.[doc.id] ?? {});
    }
    return out;
  }

  /** First failure rule that matches this request, with its remaining count taken. */
  function takeFailure(endpoint, docs) {
    for (const rule of knobs.failures ?? []) {
      if (rule.endpoint && rule.endpoint !== "*" && rule.endpoint !== endpoint) continue;
      if (rule.filename && !docs.some((d) => d?.filename === rule.filename)) continue;
      if (rule.documentId && !docs.some((d) => d?.id === rule.documentId)) continue;
      if (rule.times !== undefined && rule.times !== null) {
        if (rule.times <= 0) continue;
        rule.times -= 1;
      }
      return rule;
    }
    return null;
  }

  /** Answers the request with the failure; true when answered (or hung). */
  function applyFailure(rule, req, res, storage) {
    if (!rule) return false;
    switch (rule.kind) {
      case "429": {
        const extra = {};
        if (rule.retryAfter !== undefined && rule.retryAfter !== null) extra["Retry-After"] = String(rule.retryAfter);
        send(req, res, 429, { error: "rate_limited", message: rule.message ?? "Too many requests" }, extra);
        return true;
      }
      case "500":
        send(req, res, rule.status ?? 500, { error: rule.code ?? "internal_error", message: rule.message ?? "Internal server error" });
        return true;
      case "error": // any status with an error body
        send(req, res, rule.status ?? 400, { error: rule.code ?? "bad_request", message: rule.message ?? "Request failed" });
        return true;
      case "502":
        send(req, res, 502, "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>\n", { "Content-Type": "text/html" });
        return true;
      case "empty":
        send(req, res, 200, "", { "Content-Type": "application/json" });
        return true;
      case "hang":
        hung.add(res);
        res.on("close", () => hung.delete(res));
        return true;
      case "403": {
        const pad = "<StringToSign>" + "PUT\n\napplication/pdf\n".repeat(12) + "</StringToSign>";
        send(req, res, 403, s3Error("AccessDenied", rule.message ?? "Access Denied", storage ? pad : ""), { "Content-Type": "application/xml" });
        return true;
      }
      default:
        return false;
    }
  }

  // ---- document model ----
  function stepOf(doc) {
    if (!doc.confirmedAt) return -1;
    const k = docKnobs(doc);
    if ((k.advance ?? "poll") === "time") {
      return Math.min(STEPS.length - 1, Math.floor((Date.now() - doc.confirmedAt) / (k.stepMs ?? 1000)));
    }
    return Math.min(STEPS.length - 1, doc.polls);
  }

  function extractedFields(doc) {
    const k = docKnobs(doc);
    const x = doc.extraction ?? {};
    let sheetNumber = k.sheetNumber !== undefined ? k.sheetNumber : x.sheetNumber ?? null;
    let sheetTitle = k.sheetTitle !== undefined ? k.sheetTitle : x.sheetTitle ?? null;
    if (k.fields === "none") sheetNumber = sheetTitle = null;
    if (k.fields === "one") sheetTitle = null;
    const found = (sheetNumber ? 1 : 0) + (sheetTitle ? 1 : 0);
    // Fields set by knobs count as found beside their labels; read fields carry how sure the reading was.
    const byKnobs = k.fields !== undefined || k.sheetNumber !== undefined || k.sheetTitle !== undefined;
    const read = !byKnobs && typeof x.confidence === "number" ? x.confidence.toFixed(2) : null;
    const confidence = k.confidence !== undefined ? k.confidence : read ?? (found === 2 ? "0.93" : found === 1 ? "0.62" : "0.10");
    return { sheetNumber, sheetTitle, confidence, method: k.method !== undefined ? k.method : "title_block" };
  }

  /** The document as the status poll sees it at `step`. */
  function statusItem(doc, step) {
    const k = docKnobs(doc);
    const base = { document_id: doc.id };
    if (step < 0) return { ...base, status: "pending_upload", processing_stage: null };
    // Still being read: each document answers its own state, nobody waits for it.
    if (doc.extracting) return { ...base, status: "processing", processing_stage: "processing" };
    if (doc.extractError || k.outcome === "failed") {
      if (step < 1) return { ...base, status: "processing", processing_stage: "processing" };
      const item = { ...base, status: "failed" };
      const error = k.outcome === "failed" ? k.error : doc.extractError;
      if (error) item.error = error;
      return item;
    }
    const name = k.outcome === "never" ? STEPS[Math.min(step, 1)] : k.outcome === "no_method" ? STEPS[Math.min(step, 2)] : STEPS[step];
    if (name === "processing" || name === "verifying") return { ...base, status: "processing", processing_stage: name };
    const pages = doc.extraction?.pages ?? null;
    if (name === "completed-pending") return { ...base, status: "completed", pages, extraction_method: null };
    const f = extractedFields(doc);
    const item = { ...base, status: "completed", pages, extraction_method: f.method, extraction_confidence: f.confidence };
    if (f.sheetNumber !== null && f.sheetNumber !== undefined) item.sheet_number = f.sheetNumber;
    if (f.sheetTitle !== null && f.sheetTitle !== undefined) item.sheet_title = f.sheetTitle;
    if (doc.reportedAt) item.reported_at = doc.reportedAt;
    // Nothing found: the answer says why (a scan with no readable text, no title block).
    if (item.sheet_number === undefined && item.sheet_title === undefined && doc.extraction?.note) item.error = doc.extraction.note;
    return item;
  }

  function documentInfo(doc) {
    const k = docKnobs(doc);
    const item = statusItem(doc, stepOf(doc));
    const done = item.status === "completed";
    let ocr = null;
    if (doc.extraction && !k.ocrNull && done) {
      ocr = structuredClone(doc.extraction.ocr);
      if (k.angle !== undefined && ocr.pages[0]) ocr.pages[0].angle = k.angle;
    }
    const f = done && item.extraction_method ? extractedFields(doc) : {};
    const original = doc.bytes ? signedUrl("GET", `/objects/${doc.id}/original.pdf`, DOWNLOAD_TTL_S) : "";
    const searchable = doc.bytes && done ? signedUrl("GET", `/objects/${doc.id}/searchable.pdf`, DOWNLOAD_TTL_S) : "";
    return {
      document_id: doc.id,
      filename: doc.filename,
      status: item.status,
      processing_stage: item.processing_stage ?? null,
      file_size_mb: ((doc.bytes?.length ?? doc.declaredSize ?? 0) / 1048576).toFixed(2),
      pages: doc.extraction?.pages ?? null,
      created_at: doc.createdAt,
      error_message: item.error ?? null,
      ocr_data: ocr,
      download_url: k.downloadUrl !== undefined ? k.downloadUrl : searchable,
      original_download_url: k.originalDownloadUrl !== undefined ? k.originalDownloadUrl : original,
      sheet_number: f.sheetNumber ?? null,
      sheet_title: f.sheetTitle ?? null,
      project_name: null,
      full_project_name: null,
      building: null,
      project_number: null,
      project_date: null,
      extraction_confidence: f.confidence ?? null,
      extraction_method: item.extraction_method ?? null,
      reported_at: doc.reportedAt ?? null,
    };
  }

  function publicDocument(doc) {
    const { bytes, searchable, extraction, extracting, ...rest } = doc;
    return { ...rest, size: bytes?.length ?? null, extraction: extraction ? { pages: extraction.pages, sheetNumber: extraction.sheetNumber, sheetTitle: extraction.sheetTitle, scanned: extraction.scanned, note: extraction.note } : null };
  }

  // ---- API server ----
  function recordPreflight(server, req, url) {
    preflights.push({ server, method: req.method, path: url.pathname, headers: { ...req.headers }, at: Date.now() });
  }

  function record(server, req, url, raw) {
    const parsed = parseJson(raw);
    const entry = {
      server,
      method: req.method,
      path: url.pathname,
      route: server === "api" && url.pathname.startsWith(API_PREFIX) ? url.pathname.slice(API_PREFIX.length) : url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: { ...req.headers },
      body: server === "storage" ? null : parsed.value ?? null,
      rawBody: server === "storage" ? null : raw.toString("utf8"),
      size: raw.length,
      at: Date.now(),
    };
    requests.push(entry);
    return entry;
  }

  async function control(req, res, url, raw) {
    const route = url.pathname.slice("/__standin".length);
    if (req.method === "POST" && route === "/knobs") {
      const parsed = parseJson(raw);
      try {
        if (!parsed.ok) throw new Error("knobs must be JSON");
        setKnobs(parsed.value ?? {});
      } catch (e) {
        return apiError(req, res, 400, "bad_knobs", e.message);
      }
      return send(req, res, 200, knobs);
    }
    if (req.method === "POST" && route === "/reset") {
      reset();
      return send(req, res, 204);
    }
    if (req.method === "GET" && route === "/requests") {
      const since = Number(url.searchParams.get("since") ?? 0);
      const only = url.searchParams.get("route");
      return send(req, res, 200, requests.filter((r) => r.at >= since && (!only || r.route === only)));
    }
    if (req.method === "GET" && route === "/preflights") return send(req, res, 200, preflights);
    if (req.method === "GET" && route === "/documents") {
      await Promise.all([...documents.values()].map(waitExtraction));
      return send(req, res, 200, [...documents.values()].map(publicDocument));
    }
    if (req.method === "GET" && route === "/knobs") return send(req, res, 200, knobs);
    return apiError(req, res, 404, "not_found", "no such control route");
  }

  async function waitExtraction(doc) {
    if (doc.extracting) await doc.extracting;
  }

  async function api(req, res) {
    const url = new URL(req.url, "http://standin.invalid");
    // Downloads served here too (plain http on loopback) for clients that do not trust the local CA.
    if (url.pathname.startsWith("/objects/") || url.pathname.startsWith("/updates/") || url.pathname.startsWith("/releases/")) return storage(req, res);
    if (req.method === "OPTIONS") {
      if (!url.pathname.startsWith("/__standin/")) recordPreflight("api", req, url);
      return preflight(req, res, "GET, POST, OPTIONS", "Content-Type, Accept, Authorization");
    }
    const raw = await readBody(req, MAX_API_BODY);
    if (url.pathname.startsWith("/__standin/")) return control(req, res, url, raw);
    const entry = record("api", req, url, raw);
    res.on("close", () => (entry.endedAt = Date.now()));
    if ((req.method === "GET" || req.method === "HEAD") && url.pathname === "/whats-new.json") {
      if (applyFailure(takeFailure("whats-new", []), req, res)) return;
      return send(req, res, 200, releaseFeed(), { "Cache-Control": "no-cache" });
    }
    if (!url.pathname.startsWith(API_PREFIX + "/")) return apiError(req, res, 404, "not_found", "Not found");
    const route = url.pathname.slice(API_PREFIX.length);
    const parsed = parseJson(raw);
    const body = parsed.value;
    const segs = route.split("/").filter(Boolean);
    const bad = (msg) => apiError(req, res, 400, "bad_request", msg);
    const needObject = () => parsed.ok && body && typeof body === "object" && !Array.isArray(body);

    if (req.method === "POST" && route === "/documents/upload-url") {
      if (applyFailure(takeFailure("upload-url", [{ filename: body?.filename }]), req, res)) return;
      if (!needObject() || typeof body.filename !== "string" || !body.filename) return bad("filename is required");
      const id = `d-${randomUUID()}`;
      const doc = {
        id,
        filename: body.filename,
        declaredSize: Number.isFinite(body.file_size) ? body.file_size : null,
        contentType: body.content_type ?? null,
        appVersion: body.app_version ?? null,
        createdAt: new Date().toISOString(),
        uploadedAt: null,
        confirmedAt: null,
        polls: 0,
        reportedAt: null,
        metadata: [],
        bytes: null,
        extraction: null,
        extractError: null,
        searchable: null,
      };
      documents.set(id, doc);
      return send(req, res, 200, {
        document_id: id,
        upload_url: signedUrl("PUT", `/up/${id}`, UPLOAD_TTL_S),
        expires_at: new Date(Date.now() + UPLOAD_TTL_S * 1000).toISOString(),
      });
    }

    if (req.method === "POST" && route === "/documents/confirm") {
      const doc = documents.get(body?.document_id);
      if (applyFailure(takeFailure("confirm", [doc]), req, res)) return;
      if (!needObject() || typeof body.document_id !== "string") return bad("document_id is required");
      if (!doc) return apiError(req, res, 404, "not_found", "Document not found");
      if (body.uploaded !== true) return bad("uploaded must be true");
      if (!doc.bytes) return apiError(req, res, 409, "not_uploaded", "The file has not been uploaded");
      if (!doc.confirmedAt) {
        doc.confirmedAt = Date.now();
        doc.polls = 0;
      }
      return send(req, res, 200, { document_id: doc.id, status: "processing" });
    }

    if (req.method === "POST" && route === "/documents/status") {
      const ids = Array.isArray(body?.ids) ? body.ids : null;
      const docs = (ids ?? []).map((id) => documents.get(id)).filter(Boolean);
      if (applyFailure(takeFailure("status", docs), req, res)) return;
      if (!needObject() || !ids) return bad("ids must be a list");
      const data = [];
      const seen = new Set();
      for (const id of ids) {
        const doc = typeof id === "string" ? documents.get(id) : undefined;
        if (!doc || seen.has(id)) continue; // unknown ids are left out, never fail the batch
        seen.add(id);
        data.push(statusItem(doc, stepOf(doc)));
        // The steps after reading start once the document has been read.
        if (doc.confirmedAt && !doc.extracting) doc.polls += 1;
      }
      return send(req, res, 200, { data });
    }

    if (segs[0] === "documents" && segs.length >= 2 && segs[1] !== "status" && segs[1] !== "confirm" && segs[1] !== "upload-url") {
      let key = segs[1];
      try { key = decodeURIComponent(key); } catch { /* kept as sent */ }
      const doc = documents.get(key);
      if (req.method === "GET" && segs.length === 2) {
        if (applyFailure(takeFailure("document", [doc]), req, res)) return;
        if (!doc) return apiError(req, res, 404, "not_found", "Document not found");
        return send(req, res, 200, documentInfo(doc));
      }
      if (req.method === "POST" && segs.length === 3 && segs[2] === "metadata") {
        if (applyFailure(takeFailure("metadata", [doc]), req, res)) return;
        if (!doc) return apiError(req, res, 404, "not_found", "Document not found");
        if (!needObject() || typeof body.fields !== "object" || body.fields === null) return bad("fields must be an object");
        if (body.event !== "confirmed" && body.event !== "corrected") return bad("event must be confirmed or corrected");
        doc.metadata.push({ fields: body.fields, event: body.event, at: Date.now() });
        return send(req, res, 204);
      }
      if (req.method === "POST" && segs.length === 3 && segs[2] === "report") {
        if (applyFailure(takeFailure("report", [doc]), req, res)) return;
        if (!doc) return apiError(req, res, 404, "not_found", "Document not found");
        doc.reportedAt = new Date().toISOString();
        return send(req, res, 204);
      }
    }

    if (req.method === "POST" && route === "/events") {
      if (applyFailure(takeFailure("events", []), req, res)) return;
      if (!needObject() || !Array.isArray(body.events)) return bad("events must be a list");
      return send(req, res, 204);
    }

    return apiError(req, res, segs[0] === "documents" ? 405 : 404, segs[0] === "documents" ? "method_not_allowed" : "not_found", `No route for ${req.method} ${route}`);
  }

  // ---- storage server ----
  async function storage(req, res) {
    const url = new URL(req.url, "http://standin.invalid");
    if (req.method === "OPTIONS") {
      recordPreflight("storage", req, url);
      const asked = req.headers["access-control-request-headers"];
      return preflight(req, res, "GET, PUT, HEAD", asked ? asked : "Content-Type");
    }
    const raw = await readBody(req, MAX_PUT_BODY);
    record("storage", req, url, raw);
    const xml = { "Content-Type": "application/xml" };
    const up = /^\/up\/([A-Za-z0-9-]+)$/.exec(url.pathname);
    const obj = /^\/objects\/([A-Za-z0-9-]+)\/(original|searchable)\.pdf$/.exec(url.pathname);
    if ((req.method === "GET" || req.method === "HEAD") && (url.pathname.startsWith("/updates/") || url.pathname.startsWith("/releases/"))) {
      return updates(req, res, url);
    }
    if (req.method === "PUT" && up) {
      const doc = documents.get(up[1]);
      if (applyFailure(takeFailure("put", [doc]), req, res, true)) return;
      const why = checkSignature("PUT", url.pathname, url.searchParams);
      if (why) return send(req, res, 403, s3Error(why === "expired" ? "AccessDenied" : "SignatureDoesNotMatch", why === "expired" ? "Request has expired" : "The request signature we calculated does not match the signature you provided."), xml);
      if (!doc) return send(req, res, 404, s3Error("NoSuchUpload", "The specified upload does not exist."), xml);
      doc.bytes = raw;
      doc.uploadedAt = Date.now();
      doc.putContentType = req.headers["content-type"] ?? null;
      doc.extraction = null;
      doc.extractError = null;
      // Read in the background (extract.mjs limits how many at once); a later PUT supersedes it.
      doc.searchable = null;
      const reading = extractPdf(raw).then(
        async (x) => {
          // Pages read by OCR get an invisible text layer in the processed copy; others stay as uploaded.
          const scanned = x.ocr.pages.filter((p) => x.ocrPageNumbers.includes(p.pageNumber));
          const copy = scanned.length
            ? await searchableCopy(raw, scanned).catch((e) => { log(`no searchable copy of ${doc.id}: ${e.message}`); return null; })
            : null;
          if (doc.extracting !== reading) return;
          doc.extraction = x;
          doc.searchable = copy;
        },
        (e) => {
          if (doc.extracting !== reading) return;
          doc.extractError = "The file could not be read as a PDF";
          log(`extraction failed for ${doc.id}: ${e.message}`);
        },
      ).finally(() => { if (doc.extracting === reading) doc.extracting = null; });
      doc.extracting = reading;
      return send(req, res, 200, "", { ETag: `"${createHash("md5").update(raw).digest("hex")}"` });
    }
    if ((req.method === "GET" || req.method === "HEAD") && obj) {
      const doc = documents.get(obj[1]);
      if (applyFailure(takeFailure(obj[2] === "original" ? "original" : "searchable", [doc]), req, res, true)) return;
      if (applyFailure(takeFailure("download", [doc]), req, res, true)) return;
      const why = checkSignature("GET", url.pathname, url.searchParams);
      if (why) return send(req, res, 403, s3Error("AccessDenied", why === "expired" ? "Request has expired" : "Access Denied"), xml);
      if (!doc || !doc.bytes) return send(req, res, 404, "");
      const body = obj[2] === "searchable" ? doc.searchable ?? doc.bytes : doc.bytes;
      return send(req, res, 200, body, { "Content-Type": "application/pdf" });
    }
    if (req.method === "GET" || req.method === "HEAD") return send(req, res, 404, "");
    return send(req, res, 405, s3Error("MethodNotAllowed", "The specified method is not allowed against this resource."), xml);
  }

  // ---- updates and release notes ----
  /** What the updater is offered: the knob's update, else this tree's own version (nothing newer). */
  const offered = () => knobs.update ?? { version: APP_VERSION };

  function releaseFeed() {
    return knobs.whatsNew ?? defaultReleaseFeed(updateOrigin);
  }

  async function updates(req, res, url) {
    if (url.pathname === "/updates/latest.json") {
      if (applyFailure(takeFailure("update-manifest", []), req, res)) return;
      const u = offered();
      const { signature } = await signedPackage(u.version, u.signature);
      return send(req, res, 200, updateManifest(u, signature, updateOrigin), { "Cache-Control": "no-cache" });
    }
    const pkg = /^\/updates\/ambrel-(\d+(?:\.\d+)*)\.bin$/.exec(url.pathname);
    if (pkg) {
      if (applyFailure(takeFailure("update-package", []), req, res, true)) return;
      const u = offered();
      if (pkg[1] !== u.version) return send(req, res, 404, "");
      const { bytes } = await signedPackage(u.version, u.signature);
      return send(req, res, 200, bytes, { "Content-Type": "application/octet-stream" });
    }
    const page = /^\/releases\/([^/]+)\.html$/.exec(url.pathname);
    if (page) {
      if (applyFailure(takeFailure("release-page", []), req, res)) return;
      const releases = Array.isArray(releaseFeed()?.releases) ? releaseFeed().releases : [];
      const release = releases.find((r) => r && r.version === page[1] && Array.isArray(r.summary));
      if (!release) return send(req, res, 404, "");
      return send(req, res, 200, releasePage(release, url.searchParams.get("theme")), { "Content-Type": "text/html; charset=utf-8" });
    }
    return send(req, res, 404, "");
  }

  const guard = (fn, name) => (req, res) => {
    fn(req, res).catch((e) => {
      const tooLarge = e instanceof BodyTooLarge;
      if (!tooLarge) log(`${name} error: ${e.stack ?? e}`);
      if (!res.headersSent) {
        try {
          if (tooLarge) apiError(req, res, 413, "payload_too_large", e.message, { Connection: "close" });
          else apiError(req, res, 500, "internal_error", "stand-in failure");
        } catch { /* socket gone */ }
      }
    });
  };

  const apiServer = http.createServer(guard(api, "api"));
  const makeStorage = () =>
    certs ? https.createServer({ key: certs.key, cert: certs.cert }, guard(storage, "storage")) : http.createServer(guard(storage, "storage"));
  const storageServers = [makeStorage()];

  const apiBound = await listen(apiServer, apiPort, host);
  // Storage on 127.0.0.1 and, with the same port, on ::1 (GLib tries ::1 first for .localhost).
  let storageBound;
  for (let attempt = 0; ; attempt++) {
    storageBound = await listen(storageServers[0], storagePort, "127.0.0.1");
    const v6 = makeStorage();
    try {
      await listen(v6, storageBound, "::1");
      storageServers.push(v6);
      break;
    } catch (e) {
      if (e.code === "EADDRNOTAVAIL" || e.code === "EAFNOSUPPORT") break; // no IPv6 loopback here
      if (storagePort !== 0 || attempt >= 10) throw e;
      await new Promise((r) => storageServers[0].close(r));
      storageServers[0] = makeStorage();
    }
  }
  storageOrigin = `${storageScheme}://${storageHost}:${storageBound}`;
  updateOrigin = `${storageScheme}://127.0.0.1:${storageBound}`;
  const apiHost = host.includes(":") ? `[${host}]` : host;
  apiOrigin = `http://${apiHost}:${apiBound}`;

  function setKnobs(obj) {
    validateKnobs(obj ?? {});
    for (const [k, v] of Object.entries(obj ?? {})) {
      if (k === "documents") knobs.documents = { ...knobs.documents, ...v };
      else if (k === "failures") knobs.failures = [...knobs.failures, ...structuredClone(v ?? [])];
      else knobs[k] = v;
    }
  }
  function resetKnobs() {
    knobs = defaultKnobs(update);
  }
  function reset() {
    resetKnobs();
    requests.length = 0;
    preflights.length = 0;
    documents.clear();
  }

  let closed = false;
  async function close() {
    if (closed) return;
    closed = true;
    for (const res of hung) res.destroy();
    const servers = [apiServer, ...storageServers];
    await Promise.all(
      servers.map((s) => new Promise((r) => {
        s.close(() => r());
        s.closeAllConnections?.();
      })),
    );
  }

  return {
    apiBase: `http://${apiHost}:${apiBound}${API_PREFIX}`,
    apiOrigin,
    storageOrigin,
    storagePort: storageBound,
    certDir: certs?.dir ?? null,
    caPath: certs?.caPath ?? null,
    updateOrigin,
    updateManifestUrl: `${updateOrigin}/updates/latest.json`,
    updatePublicKeyPath: join(keyDir, "update.pub"),
    whatsNewUrl: `${apiOrigin}/whats-new.json`,
    setKnobs,
    resetKnobs,
    reset,
    get knobs() { return knobs; },
    requests,
    preflights,
    documents,
    close,
  };
}

// ---- command line ----
function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const val = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === "--api-port") opts.apiPort = Number(val());
    else if (a === "--storage-port") opts.storagePort = Number(val());
    else if (a === "--certs") opts.certDir = val();
    else if (a === "--storage-scheme") opts.storageScheme = val();
    else if (a === "--storage-host") opts.storageHost = val();
    else if (a === "--downloads-via") opts.downloadsVia = val();
    else if (a === "--offer-update") opts.update = { version: val() };
    else if (a === "--update-package") opts.updatePackage = val();
    else if (a === "--help" || a === "-h") opts.help = true;
    else throw new Error(`unknown argument: ${a}`);
  }
  return opts;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(`standin: ${e.message}`);
    process.exit(2);
  }
  if (opts.help) {
    console.log("usage: server.mjs [--api-port N] [--storage-port N] [--certs DIR] [--storage-scheme https|http] [--storage-host NAME] [--downloads-via storage|api] [--offer-update VERSION] [--update-package FILE]");
    process.exit(0);
  }
  let s;
  try {
    s = await startStandin({ ...opts, log: (m) => console.error(`standin: ${m}`) });
  } catch (e) {
    console.error(`standin: cannot start: ${e.message}`);
    process.exit(1);
  }
  console.log(`standin: api ${s.apiBase}`);
  console.log(`standin: storage ${s.storageOrigin}${s.caPath ? ` (CA ${s.caPath})` : ""}`);
  console.log(`standin: updates ${s.updateManifestUrl} (key ${s.updatePublicKeyPath}), release notes ${s.whatsNewUrl}`);
  const stop = () => s.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
