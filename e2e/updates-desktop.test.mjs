// Updates and release notes in the real desktop host against the stand-in service:
// the test build's updater endpoint and key and the front-end's feed address point at
// the stand-in on its fixed ports (API 18787, storage 18443, key in build/certs). The
// host runs from a copy of its executable, which the installed package replaces.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const work = mkdtempSync(join(tmpdir(), "ambrel-updates-"));
const marker = join(work, "restarted");
const packageFile = join(work, "package.sh");
// The "new version": a script that notes it was started, then ends.
writeFileSync(packageFile, `#!/bin/sh\necho "$0" > '${marker}'\n`);

let standin;
before(async () => {
  standin = await startStandin({ apiPort: 18787, storagePort: 18443, certDir: join(repo, "build/certs"), updatePackage: packageFile });
});
after(() => standin?.close());

/** A copy of the test host, so that an install replaces the copy. */
function hostCopy() {
  const dir = mkdtempSync(join(work, "bin-"));
  const binary = join(dir, "ambrel");
  copyFileSync(process.env.AMBREL_HOST_BINARY, binary);
  chmodSync(binary, 0o755);
  return binary;
}

async function openHarness(app) {
  await app.openPage("e2e-harness.html");
  await app.waitFor(() => app.execute("return !!(window.__ambrelTest && window.__ambrelTest.updateStore)"), { what: "the harness" });
}

async function inPage(app, body) {
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const m = window.__ambrelTest;
     (async () => { ${body} })().then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (e) => done({ ok: false, error: typeof e === "string" ? e : String(e && e.message) }));`,
  );
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

const stateOf = (app) => inPage(app, "return m.updateStore.useUpdateStore.getState();");

/** Finds, stages and installs 0.6.2 in a host run from a copy; answers the copy's path once the host has ended. */
async function installNewerVersion() {
  standin.reset();
  standin.setKnobs({ update: { version: "0.6.2" } });
  const binary = hostCopy();
  const app = await startDesktop({ binary });
  try {
    await openHarness(app);
    await inPage(app, "await m.updateStore.checkForUpdatesManually();");
    assert.deepEqual(await stateOf(app), { updateReady: "0.6.2", isInstalling: false, checkState: "idle" });
    const fetched = standin.requests.filter((r) => r.server === "storage" && r.path.startsWith("/updates/")).map((r) => r.path);
    assert.deepEqual(fetched, ["/updates/latest.json", "/updates/ambrel-0.6.2.bin"]);

    standin.requests.length = 0;
    // The install ends this page: start it without waiting for its answer.
    await app.execute("void window.__ambrelTest.updateStore.installStagedUpdate(); return true;");
    await waitFor(() => readFileSync(binary).equals(readFileSync(packageFile)), { timeoutMs: 30_000, what: "the package installed" });
    // Checked again just before the install: the manifest and the package fetched anew.
    assert.deepEqual(
      standin.requests.filter((r) => r.path.startsWith("/updates/")).map((r) => r.path),
      ["/updates/latest.json", "/updates/ambrel-0.6.2.bin"],
    );
    // The restart request ends this process.
    await app.waitForExit(30_000);
    return binary;
  } finally {
    await app.close();
  }
}

test("a newer version is found, downloaded and verified, checked again and installed over the executable; the host ends to restart", async () => {
  await installNewerVersion();
});

test(
  "after the install the restart starts the installed executable",
  async () => {
    rmSync(marker, { force: true });
    const binary = await installNewerVersion();
    await waitFor(() => existsSync(marker), { timeoutMs: 20_000, what: "the restarted executable" });
    assert.equal(readFileSync(marker, "utf8").trim(), binary);
  },
);

test("a package that fails its signature check is refused and nothing is installed", async () => {
  standin.reset();
  standin.setKnobs({ update: { version: "0.6.3", signature: "tampered" } });
  const binary = hostCopy();
  const before = readFileSync(binary);
  const app = await startDesktop({ binary });
  try {
    await openHarness(app);
    await inPage(app, "await m.updateStore.checkForUpdatesManually();");
    assert.deepEqual(await stateOf(app), { updateReady: null, isInstalling: false, checkState: "error" });
    assert.ok(readFileSync(binary).equals(before));
  } finally {
    await app.close();
  }
});

test(
  "a package whose signature names another version is refused",
  async () => {
    standin.reset();
    standin.setKnobs({ update: { version: "0.6.4", signature: "wrong-version" } });
    const app = await startDesktop({ binary: hostCopy() });
    try {
      await openHarness(app);
      await inPage(app, "await m.updateStore.checkForUpdatesManually();");
      assert.deepEqual(await stateOf(app), { updateReady: null, isInstalling: false, checkState: "error" });
    } finally {
      await app.close();
    }
  },
);

test("nothing newer: the manual check ends up to date", async () => {
  standin.reset();
  const app = await startDesktop({ binary: hostCopy() });
  try {
    await openHarness(app);
    await inPage(app, "await m.updateStore.checkForUpdatesManually();");
    assert.equal((await stateOf(app)).checkState, "uptodate");
  } finally {
    await app.close();
  }
});

test("release notes come from the stand-in's feed: up to this version, cached, marked seen in the settings", async () => {
  standin.reset();
  mkdirSync(work, { recursive: true });
  const app = await startDesktop({ binary: hostCopy() });
  try {
    await openHarness(app);
    const state = await inPage(app, "await m.whatsNewStore.loadWhatsNew(); return m.whatsNewStore.useWhatsNewStore.getState();");
    const version = await inPage(app, "return m.environment.APP_VERSION;");
    assert.equal(state.lastSeen, null);
    assert.equal(state.releases[0].version, version);
    assert.ok(state.releases.every((r) => r.url.startsWith("https://127.0.0.1:18443/")));
    const cached = await inPage(app, `return JSON.parse(localStorage.getItem("ambrel_whats_new_cache")).releases.map((r) => r.version);`);
    assert.ok(cached.includes("0.9.0") && !state.releases.some((r) => r.version === "0.9.0"));
    assert.ok(standin.requests.some((r) => r.server === "api" && r.path === "/whats-new.json"));
    const seen = await inPage(app, `await m.whatsNewStore.markReleaseNotesSeen(); return m.settings.getSetting("last_seen_version");`);
    assert.equal(seen, version);
  } finally {
    await app.close();
  }
});
