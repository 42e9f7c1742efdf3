// What the stand-in serves for the update flow and the release notes: the updater's
// manifest, a package signed with a minisign key made on this machine, the release-notes
// feed and the release pages it links to.
import { execFile, execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const HERE = dirname(fileURLToPath(import.meta.url));
const exec = promisify(execFile);

/** The version of this tree's application; the stand-in offers nothing newer unless told to. */
export const APP_VERSION = JSON.parse(readFileSync(join(HERE, "../../package.json"), "utf8")).version;

export const SIGNATURE_MODES = ["valid", "tampered", "wrong-version"];

/** Makes the minisign key pair in `dir` when missing; returns `dir`. */
export function ensureUpdateKey(dir) {
  const abs = resolve(dir);
  if (!existsSync(join(abs, "update.key")) || !existsSync(join(abs, "update.pub"))) {
    execFileSync("bash", [join(HERE, "make-update-key.sh"), abs], { stdio: "ignore" });
  }
  return abs;
}

/** Platform keys of the manifest: "linux-" and the machine name uname reports. */
export function platformKeys() {
  const machine = { x64: "x86_64", arm64: "aarch64", ia32: "i686", arm: "armv7l" }[process.arch] ?? process.arch;
  return [...new Set([`linux-${machine}`, "linux-x86_64", "linux-aarch64"])];
}

export function validateUpdateKnob(u) {
  if (u === null) return;
  if (typeof u !== "object" || Array.isArray(u)) throw new Error("update must be an object or null");
  for (const k of Object.keys(u)) {
    if (!["version", "notes", "pubDate", "signature"].includes(k)) throw new Error(`unknown knob update.${k}`);
  }
  if (typeof u.version !== "string" || !/^\d+(\.\d+)*$/.test(u.version)) throw new Error("update.version must be a dotted version");
  if (u.signature !== undefined && !SIGNATURE_MODES.includes(u.signature)) throw new Error(`update.signature must be one of ${SIGNATURE_MODES.join(", ")}`);
}

/** Signs packages per version (cached); `packageFile` replaces the small stand-in script. */
export function makeUpdateSigner(keyDir, packageFile = null) {
  const cache = new Map();
  async function packageBytes(version) {
    if (packageFile) return readFile(packageFile);
    return Buffer.from(`#!/bin/sh\necho "Ambrel ${version}: stand-in update package"\n`);
  }
  async function sign(bytes, comment) {
    const dir = await mkdtemp(join(tmpdir(), "standin-sign-"));
    try {
      const file = join(dir, "package");
      await writeFile(file, bytes);
      await exec("minisign", ["-S", "-s", join(keyDir, "update.key"), "-m", file, "-x", `${file}.minisig`, "-t", comment]);
      return await readFile(`${file}.minisig`, "utf8");
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  }
  /** {bytes, signature} of the package offered as `version`, signed as `mode` says. */
  return async function signedPackage(version, mode = "valid") {
    const key = `${version}/${mode}`;
    if (!cache.has(key)) {
      cache.set(key, (async () => {
        const bytes = await packageBytes(version);
        const signature = await sign(bytes, `version:${mode === "wrong-version" ? `${version}.99` : version}`);
        // Tampered: the bytes served differ from the bytes signed.
        const served = mode === "tampered" ? Buffer.concat([bytes, Buffer.from("\n# tampered\n")]) : bytes;
        return { bytes: served, signature };
      })().catch((e) => {
        cache.delete(key);
        throw e;
      }));
    }
    return cache.get(key);
  };
}

/** The updater's manifest offering `update` ({version, notes, pubDate}) from `origin`. */
export function updateManifest(update, signature, origin) {
  const entry = { url: `${origin}/updates/ambrel-${update.version}.bin`, signature: Buffer.from(signature).toString("base64") };
  return {
    version: update.version,
    notes: update.notes ?? `Stand-in update ${update.version}`,
    pub_date: update.pubDate ?? new Date().toISOString(),
    platforms: Object.fromEntries(platformKeys().map((k) => [k, entry])),
  };
}

/** The release-notes feed: a few releases around APP_VERSION, with pages on `pagesOrigin`. */
export function defaultReleaseFeed(pagesOrigin) {
  const release = (version, date, headline, summary, feature = false) => ({
    version, date, headline, feature, summary,
    url: `${pagesOrigin}/releases/${version}.html`,
    embedUrl: `${pagesOrigin}/releases/${version}.html?embed=1`,
  });
  return {
    releases: [
      release("0.9.0", "2026-12-01", "A release newer than this build", ["Only builds of 0.9.0 and later list this one."]),
      release(APP_VERSION, "2026-06-15", "Sheet numbers and titles from the title block", [
        "Sheet numbers and titles are read from the title block: beside their labels where it has them, else guessed from their place and size, so check each one beside the drawing.",
        "Scanned sheets are read too.",
        "Updates download in the background and install when you are away.",
      ], true),
      release("0.6.0", "2026-05-02", "Searchable copies", ["Export searchable copies named by your filename template."]),
      release("0.5.0", "2026-03-20", "Review beside the drawing", ["Check each sheet's number and title next to the drawing."]),
    ],
  };
}

const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

/** A release page; `theme` "dark" or "light" sets its colours. */
export function releasePage(release, theme) {
  const dark = theme === "dark";
  const items = release.summary.map((s) => `<li>${escapeHtml(s)}</li>`).join("");
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Ambrel ${escapeHtml(release.version)} release notes</title>
<style>body{font:15px system-ui,sans-serif;margin:24px;background:${dark ? "#1f1f1f" : "#ffffff"};color:${dark ? "#f0f0f0" : "#202020"}}</style></head>
<body><p>Version ${escapeHtml(release.version)} · ${escapeHtml(release.date)}</p><h1>${escapeHtml(release.headline)}</h1><ul>${items}</ul></body></html>\n`;
}
