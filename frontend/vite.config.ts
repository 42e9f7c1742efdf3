import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { pdfjsAssets } from "./viewer/pdfjsAssets.ts";

const root = fileURLToPath(new URL(".", import.meta.url));
const pkg = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8")) as { version: string };
// Two builds write dist/: the app's page, then in test builds the end-to-end harness pages
// (VITE_AMBREL_PAGES=harness: e2e-harness.html, e2e-dialogs.html, table/harness/, viewer/harness/,
// workspace/harness/) into the same folder. Built apart, the harness pages share no chunk with the
// app, whose page then loads as few scripts in a test build as in the product.
const harnessBuild = process.env.VITE_AMBREL_PAGES === "harness";
const page = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const pages: Record<string, string> = harnessBuild
  ? {
      "e2e-harness": page("e2e-harness.html"),
      "e2e-dialogs": page("e2e-dialogs.html"),
      "table-harness": page("table/harness/index.html"),
      "viewer-harness": page("viewer/harness/viewer-harness.html"),
      "workspace-harness": page("workspace/harness/index.html"),
    }
  : { index: page("index.html") };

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
    emptyOutDir: !harnessBuild,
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
