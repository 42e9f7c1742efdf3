// The browser fallback under test: Debian's Chromium through playwright-core, and
// the built front-end served on loopback.
//
//   const site = await serveDist();                 // dist/ (or AMBREL_FRONTEND_DIST)
//   const browser = await launchChromium();         // fresh profile; close() removes it
//   const page = await browser.newPage();
//   await page.goto(`${site.origin}/index.html`);
//   ... await browser.close(); await site.close();

import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const repo = fileURLToPath(new URL("../..", import.meta.url));

const CONTENT_TYPES = {
  ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".json": "application/json", ".svg": "image/svg+xml", ".png": "image/png",
  ".pdf": "application/pdf", ".bcmap": "application/octet-stream", ".pfb": "application/x-font-type1", ".ttf": "font/ttf",
};

/** Serves a built front-end folder on loopback: {origin, close}. */
export async function serveDist(dir = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist")) {
  const root = resolve(dir);
  const server = http.createServer((req, res) => {
    const path = resolve(join(root, decodeURIComponent(new URL(req.url, "http://x").pathname)));
    if (!(path === root || path.startsWith(root + sep)) || !existsSync(path) || !statSync(path).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(path)] ?? "application/octet-stream" });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

/** Headless Chromium with a fresh profile, flags for this closed network. */
export async function launchChromium(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), "ambrel-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    ...options,
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  };
  return context;
}
