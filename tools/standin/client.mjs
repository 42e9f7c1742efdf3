// Small Node-side client of the stand-in, for tests that drive it without the app.
import http from "node:http";
import https from "node:https";
import { readFileSync } from "node:fs";

export const TEST_ORIGIN = "ambrel://localhost";

/** JSON call to the API as the app makes it. Gives {status, headers, text, json}; json is undefined when not JSON. */
export async function apiCall(apiBase, method, path, body, { origin = TEST_ORIGIN, headers = {} } = {}) {
  const res = await fetch(apiBase + path, {
    method,
    headers: { "Content-Type": "application/json", Accept: "application/json", ...(origin ? { Origin: origin } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

/**
 * One request to a storage URL. Host names under .localhost are sent to `address`
 * (glibc does not resolve them); https trusts only the CA file `caPath`.
 * Gives {status, headers, body: Buffer}.
 */
export function storageRequest(url, { method = "GET", body, headers = {}, caPath, address = "127.0.0.1" } = {}) {
  const u = new URL(url);
  const family = address.includes(":") ? 6 : 4;
  const lookup = (host, opts, cb) => (opts?.all ? cb(null, [{ address, family }]) : cb(null, address, family));
  const mod = u.protocol === "https:" ? https : http;
  const opts = { method, headers, lookup, agent: false };
  if (u.protocol === "https:") opts.ca = readFileSync(caPath);
  return new Promise((resolve, reject) => {
    const req = mod.request(u, opts, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

/** Waits until the stand-in has read every uploaded PDF (its status answers do not wait). */
export async function untilRead(apiBase) {
  const r = await fetch(new URL("/__standin/documents", apiBase));
  if (r.status !== 200) throw new Error(`documents ${r.status}: ${await r.text()}`);
}

/**
 * Ticket, PUT and confirm; gives the document id. Throws when any fails. With `read`, also
 * waits until the PDF has been read, so that the status steps follow one per poll.
 */
export async function uploadPdf(standin, filename, bytes, { confirm = true, read = true } = {}) {
  const t = await apiCall(standin.apiBase, "POST", "/documents/upload-url", {
    filename, file_size: bytes.length, content_type: "application/pdf", app_version: "0.6.1",
  });
  if (t.status !== 200) throw new Error(`upload-url ${t.status}: ${t.text}`);
  const put = await storageRequest(t.json.upload_url, { method: "PUT", body: bytes, headers: { "Content-Type": "application/pdf" }, caPath: standin.caPath });
  if (put.status !== 200) throw new Error(`PUT ${put.status}: ${put.body}`);
  if (confirm) {
    const c = await apiCall(standin.apiBase, "POST", "/documents/confirm", { document_id: t.json.document_id, uploaded: true });
    if (c.status !== 200) throw new Error(`confirm ${c.status}: ${c.text}`);
  }
  if (read) await untilRead(standin.apiBase);
  return t.json.document_id;
}

/**
 * Waits until the stand-in has read the uploaded PDFs (the status answer does not wait for
 * that), then polls status for one id until it is final (failed, or completed with a
 * method) or `max` polls; gives every item seen.
 */
export async function pollUntilFinal(apiBase, id, max = 10) {
  await untilRead(apiBase);
  const seen = [];
  for (let i = 0; i < max; i++) {
    const r = await apiCall(apiBase, "POST", "/documents/status", { ids: [id] });
    if (r.status !== 200) throw new Error(`status ${r.status}: ${r.text}`);
    const item = r.json.data.find((d) => d.document_id === id);
    seen.push(item);
    if (item && (item.status === "failed" || (item.status === "completed" && item.extraction_method))) break;
  }
  return seen;
}
