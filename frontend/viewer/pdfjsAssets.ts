// Build-time: pdf.js's CMaps, standard fonts and image decoders, served under
// /pdfjs/ by the development server and copied into the build output. The
// scripting engine (quickjs) is left out: PDF-supplied code is never run.
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, normalize, sep } from "node:path";
import type { Plugin } from "vite";

const FOLDERS = ["cmaps", "standard_fonts", "wasm"] as const;
const LEFT_OUT = /^(quickjs|LICENSE)/;
const TYPES: Record<string, string> = {
  bcmap: "application/octet-stream",
  pfb: "application/x-font-type1",
  ttf: "font/ttf",
  wasm: "application/wasm",
  js: "text/javascript; charset=utf-8",
};

function pdfjsRoot(): string {
  return dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));
}

/** Every served file: [path under /pdfjs/, absolute source path]. */
export function pdfjsAssetFiles(root = pdfjsRoot()): [string, string][] {
  const files: [string, string][] = [];
  for (const folder of FOLDERS) {
    for (const name of readdirSync(join(root, folder))) {
      if (!LEFT_OUT.test(name)) files.push([`${folder}/${name}`, join(root, folder, name)]);
    }
  }
  return files;
}

export function pdfjsAssets(): Plugin {
  return {
    name: "ambrel-pdfjs-assets",
    configureServer(server) {
      const served = new Map(pdfjsAssetFiles());
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "").split("?")[0];
        if (!path.startsWith("/pdfjs/")) return next();
        const rel = normalize(decodeURIComponent(path.slice("/pdfjs/".length))).split(sep).join("/");
        const file = served.get(rel);
        if (!file) return next();
        res.setHeader("Content-Type", TYPES[rel.split(".").pop() ?? ""] ?? "application/octet-stream");
        res.end(readFileSync(file));
      });
    },
    generateBundle() {
      for (const [rel, file] of pdfjsAssetFiles()) {
        this.emitFile({ type: "asset", fileName: `pdfjs/${rel}`, source: readFileSync(file) });
      }
    },
  };
}
