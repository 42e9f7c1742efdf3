// The host's memory while it uploads: six uploads of a 300 MiB file in flight
// through upload_file, PUT to a loopback HTTPS storage server that drains and
// drops each body. Prints the host process's resident size at rest and its
// peak during the uploads (sampled from /proc), and the difference.
//
//   AMBREL_HOST_BINARY=... node bench/upload-memory.mjs [MiB = 300] [uploads = 6] [folder]   (under a display)

import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { startDesktop } from "../e2e/lib/desktop.mjs";

const MiB = 1024 * 1024;
const mib = Number(process.argv[2] ?? 300);
const uploads = Number(process.argv[3] ?? 6);
const folder = mkdtempSync(join(process.argv[4] ?? tmpdir(), "ambrel-bench-upload-"));

/** Resident size of `pid` in KiB (VmRSS). */
function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) : 0;
}

// Storage stand-in: counts each body's bytes and answers 200 once it has all of them.
const received = [];
// The certificates of the build whose host runs (build/certs beside build/test/app/ambrel): its CA is the one it trusts.
const certs = join(dirname(process.env.AMBREL_HOST_BINARY ?? ""), "..", "..", "certs");
const server = createServer({ key: readFileSync(join(certs, "server.key")), cert: readFileSync(join(certs, "server.pem")) }, (req, res) => {
  let bytes = 0;
  req.on("data", (chunk) => (bytes += chunk.length));
  req.on("end", () => {
    received.push(bytes);
    res.writeHead(200).end();
  });
});
// GLib resolves *.storage.localhost to ::1 first, then 127.0.0.1.
await new Promise((resolve) => server.listen(0, "::", resolve));
const port = server.address().port;
const stopTimer = setTimeout(() => server.close(), 30 * 60_000);
stopTimer.unref();

const file = join(folder, "large.pdf");
{
  const fd = openSync(file, "w");
  const block = Buffer.alloc(MiB, 0x25);
  for (let i = 0; i < mib; i++) writeSync(fd, block);
  closeSync(fd);
}

const app = await startDesktop({ grants: [folder] });
try {
  await new Promise((r) => setTimeout(r, 2000));
  const idle = rssKiB(app.hostPid);
  let peak = idle;
  const sampler = setInterval(() => {
    try {
      peak = Math.max(peak, rssKiB(app.hostPid));
    } catch {}
  }, 20);
  const started = Date.now();
  await app.execute(
    `window.__benchResult = undefined;
     const [path, base, n] = arguments;
     Promise.all(Array.from({ length: n }, (_, i) =>
       window.__AMBREL__.invoke("upload_file", { path, url: base + "/up/" + i + "?X-Amz-Signature=s", contentType: "application/pdf" })))
       .then(() => (window.__benchResult = { ok: true }), (e) => (window.__benchResult = { ok: false, error: String(e) }));
     return true;`,
    [file, `https://bucket.storage.localhost:${port}`, uploads],
  );
  const result = await app.waitFor(() => app.execute("return window.__benchResult || null"), { timeoutMs: 30 * 60_000, intervalMs: 200, what: "the uploads" });
  const seconds = (Date.now() - started) / 1000;
  clearInterval(sampler);
  if (!result.ok) throw new Error(result.error);
  const complete = received.filter((b) => b === mib * MiB).length;
  console.log(`upload_file: ${uploads} x ${mib} MiB in flight together: ${seconds.toFixed(1)} s, ${complete}/${uploads} bodies complete at the server`);
  console.log(`host resident size: ${(idle / 1024).toFixed(0)} MiB at rest, ${(peak / 1024).toFixed(0)} MiB at its peak: +${((peak - idle) / 1024).toFixed(0)} MiB during the uploads`);
} finally {
  await app.close();
  server.close();
  rmSync(folder, { recursive: true, force: true });
  rmSync(app.home, { recursive: true, force: true });
}
