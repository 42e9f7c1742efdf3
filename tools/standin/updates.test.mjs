import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { startStandin } from "./server.mjs";
import { storageRequest } from "./client.mjs";
import { APP_VERSION, platformKeys } from "./updates.mjs";

const exec = promisify(execFile);
const certDir = join(mkdtempSync(join(tmpdir(), "standin-updates-")), "certs");

/** minisign's own verdict on the package and its signature; the trusted comment when good. */
async function verify(pubPath, bytes, signatureText) {
  const dir = mkdtempSync(join(tmpdir(), "verify-"));
  writeFileSync(join(dir, "p"), bytes);
  writeFileSync(join(dir, "p.minisig"), signatureText);
  try {
    const { stdout } = await exec("minisign", ["-V", "-p", pubPath, "-m", join(dir, "p"), "-x", join(dir, "p.minisig")]);
    return /Trusted comment: (.*)/.exec(stdout)?.[1] ?? "";
  } catch {
    return null;
  }
}

describe("updates and release notes", () => {
  let s;
  const get = (url) => storageRequest(url, { caPath: s.caPath });
  const manifest = async () => JSON.parse((await get(s.updateManifestUrl)).body.toString());
  before(async () => { s = await startStandin({ certDir }); });
  after(() => s.close());
  beforeEach(() => s.reset());

  test("the manifest offers this tree's version until a newer one is asked for, signed with the key made here", async () => {
    assert.match(s.updateManifestUrl, /^https:\/\/127\.0\.0\.1:\d+\/updates\/latest\.json$/);
    assert.match(readFileSync(s.updatePublicKeyPath, "utf8"), /^untrusted comment: minisign public key/);
    assert.equal((await manifest()).version, APP_VERSION);

    s.setKnobs({ update: { version: "0.6.2", notes: "Fixes" } });
    const m = await manifest();
    assert.deepEqual([m.version, m.notes], ["0.6.2", "Fixes"]);
    assert.ok(!Number.isNaN(Date.parse(m.pub_date)));
    for (const key of platformKeys()) assert.ok(m.platforms[key], key);
    const entry = m.platforms["linux-x86_64"];
    assert.match(entry.url, /^https:\/\/127\.0\.0\.1:\d+\/updates\/ambrel-0\.6\.2\.bin$/);
    const pkg = await get(entry.url);
    assert.equal(pkg.status, 200);
    const signature = Buffer.from(entry.signature, "base64").toString();
    assert.equal(await verify(s.updatePublicKeyPath, pkg.body, signature), "version:0.6.2");
    // Only the offered version is served.
    assert.equal((await get(entry.url.replace("0.6.2", "0.6.3"))).status, 404);
  });

  test("signature knobs: tampered bytes and a trusted comment naming another version", async () => {
    s.setKnobs({ update: { version: "0.7.0", signature: "tampered" } });
    let entry = (await manifest()).platforms["linux-x86_64"];
    const tampered = await get(entry.url);
    assert.equal(await verify(s.updatePublicKeyPath, tampered.body, Buffer.from(entry.signature, "base64").toString()), null);

    s.setKnobs({ update: { version: "0.7.0", signature: "wrong-version" } });
    entry = (await manifest()).platforms["linux-x86_64"];
    const pkg = await get(entry.url);
    assert.equal(await verify(s.updatePublicKeyPath, pkg.body, Buffer.from(entry.signature, "base64").toString()), "version:0.7.0.99");

    assert.throws(() => s.setKnobs({ update: { version: "latest" } }), /dotted version/);
    assert.throws(() => s.setKnobs({ update: { version: "1.0.0", colour: 1 } }), /unknown knob update.colour/);
    s.setKnobs({ failures: [{ endpoint: "update-manifest", kind: "500", times: 1 }] });
    assert.equal((await get(s.updateManifestUrl)).status, 500);
    assert.equal((await get(s.updateManifestUrl)).status, 200);
  });

  test("the release-notes feed, its pages with a theme, and a knob to replace it", async () => {
    const r = await fetch(s.whatsNewUrl, { headers: { Origin: "ambrel://localhost" } });
    assert.equal(r.status, 200);
    assert.equal(r.headers.get("access-control-allow-origin"), "ambrel://localhost");
    const feed = await r.json();
    assert.ok(feed.releases.some((x) => x.version === APP_VERSION && x.feature === true));
    for (const x of feed.releases) {
      assert.match(x.date, /^\d{4}-\d{2}-\d{2}$/);
      assert.ok(x.url.startsWith("https://") && x.embedUrl.startsWith("https://"), x.url);
    }
    const release = feed.releases.find((x) => x.version === APP_VERSION);
    const dark = await get(`${release.embedUrl}&theme=dark`);
    assert.equal(dark.status, 200);
    assert.match(dark.headers["content-type"], /text\/html/);
    assert.match(dark.body.toString(), /#1f1f1f/);
    assert.match(dark.body.toString(), new RegExp(release.headline));

    s.setKnobs({ whatsNew: { releases: [] } });
    assert.deepEqual(await (await fetch(s.whatsNewUrl)).json(), { releases: [] });
    s.setKnobs({ failures: [{ endpoint: "whats-new", kind: "502" }] });
    assert.equal((await fetch(s.whatsNewUrl)).status, 502);
  });
});
