import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { pdfjsAssets } from "./viewer/pdfjsAssets.ts";

const root = fileURLToPath(new URL(".", import.meta.url));
const pkg = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8")) as { version: string };
// Test builds also ship the end-to-end harness pages (e2e-harness.html, e2e-dialogs.html, table/harness/, viewer/harness/, workspace/harness/).
const pages: Record<string, string> = { index: fileURLToPath(new URL("index.html", import.meta.url)) };
if (process.env.VITE_AMBREL_TARGET === "test") {
  pages["e2e-harness"] = fileURLToPath(new URL("e2e-harness.html", import.meta.url));
  pages["e2e-dialogs"] = fileURLToPath(new URL("e2e-dialogs.html", import.meta.url));
  pages["table-harness"] = fileURLToPath(new URL("table/harness/index.html", import.meta.url));
  pages["viewer-harness"] = fileURLToPath(new URL("viewer/harness/viewer-harness.html", import.meta.url));
  pages["workspace-harness"] = fileURLToPath(new URL("workspace/harness/index.html", import.meta.url));
}

// Product and test pages allow scripts only from the app itself (no inline script,
// no eval; WebAssembly may compile), no plugins and no <base>: pdf.js and every
// other module share the realm of the command bridge, so a document or feed must
// never be able to add script. The development server goes without.
const CONTENT_SECURITY_POLICY = "script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'";
const contentSecurityPolicy: Plugin = {
  name: "ambrel-content-security-policy",
  apply: "build",
  transformIndexHtml: () => [
    { tag: "meta", attrs: { "http-equiv": "Content-Security-Policy", content: CONTENT_SECURITY_POLICY }, injectTo: "head-prepend" },
  ],
};

export default defineConfig({
  root,
  plugins: [react(), pdfjsAssets(), contentSecurityPolicy],
  define: {
    __APP_VERSION__: JSON.stringify(pkg.version),
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    target: "safari16",
    rollupOptions: { input: pages },
  },
  test: {
    root,
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["**/node_modules/**"],
    environment: "node",
    // Rendering Fluent UI under jsdom takes seconds on a loaded machine; the tests'
    // own clocks are fake, so a generous limit only catches hangs.
    testTimeout: 30000,
  },
});
