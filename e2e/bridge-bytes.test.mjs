// Bytes through the desktop host's bridge: large payloads both ways arrive
// byte for byte, and the byte path answers only the app's own main frame.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { findInHostMemory, startDesktop } from "./lib/desktop.mjs";

// The bridge script's call URL, found in the readable memory of the host.
const secretCallUrl = (pid) =>
  findInHostMemory(pid, "ambrel-ipc://localhost/", /^ambrel-ipc:\/\/localhost\/[0-9a-f]{64}\/call\//);

const REFUSED = "the bridge answers only the app's own page";
const pattern = (i) => (i * 31 + (i >>> 12)) & 255;

test("bytes over the bridge", async (t) => {
  const folder = mkdtempSync(join(tmpdir(), "ambrel-bytes-"));
  const app = await startDesktop({ grants: [folder] });
  try {
    await t.test("20 MiB go out and come back unchanged", async () => {
      const size = 20 * 1024 * 1024 + 3;
      const target = join(folder, "large.pdf");
      const answer = await app.executeAsync(
        `const [path, size, done] = arguments;
         const data = new Uint8Array(size);
         for (let i = 0; i < size; i++) data[i] = (${pattern.toString()})(i);
         const invoke = window.__AMBREL__.invoke;
         invoke("plugin:fs|write_file", { path, data: data.subarray(0) })
           .then(() => invoke("plugin:fs|read_file", { path }))
           .then((bytes) => {
             if (!(bytes instanceof Uint8Array)) return done({ kind: Object.prototype.toString.call(bytes) });
             let bad = -1;
             for (let i = 0; i < bytes.length; i++) if (bytes[i] !== data[i]) { bad = i; break; }
             done({ length: bytes.length, bad });
           }, (e) => done({ error: typeof e + ":" + e }));`,
        [target, size],
      );
      assert.deepEqual(answer, { length: size, bad: -1 });
      const onDisk = readFileSync(target);
      assert.equal(onDisk.length, size);
      const expected = Buffer.alloc(size);
      for (let i = 0; i < size; i++) expected[i] = pattern(i);
      assert.ok(onDisk.equals(expected), "the file holds the page's bytes");
    });

    await t.test("byte calls answer JSON and reject with plain strings", async () => {
      const cases = [
        // A view into a larger buffer sends only its own bytes.
        { args: `{ path: ${JSON.stringify(join(folder, "view.pdf"))}, data: new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4) }`,
          cmd: "plugin:fs|write_file", answer: { ok: true, value: null } },
        { args: `{ path: ${JSON.stringify(join(folder, "view.pdf"))} }`, cmd: "plugin:fs|read_file",
          answer: { ok: true, value: { uint8array: [1, 2, 3] } } },
        { args: "new Uint8Array([1, 2, 3])", cmd: "nope", answer: { ok: false, error: "Command nope not found", errorType: "string" } },
        { args: "{ data: new ArrayBuffer(2) }", cmd: "plugin:process|exit",
          answer: { ok: false, error: "process.exit not allowed", errorType: "string" } },
      ];
      for (const c of cases) {
        const answer = await app.executeAsync(
          `const done = arguments[arguments.length - 1];
           window.__AMBREL__.invoke(arguments[0], ${c.args}).then(
             (value) => done({ ok: true, value: value instanceof Uint8Array ? { uint8array: Array.from(value) } : value === undefined ? null : value }),
             (error) => done({ ok: false, error, errorType: typeof error }));`,
          [c.cmd],
        );
        assert.deepEqual(answer, c.answer, `${c.cmd} ${c.args}`);
      }
      const missing = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__AMBREL__.invoke("plugin:fs|write_file", { path: arguments[0], data: new Uint8Array(1) }).then(
           () => done("resolved"), (e) => done(typeof e));`,
        [join(folder, "no", "such", "dir", "x.pdf")],
      );
      assert.equal(missing, "string");
    });

    await t.test("the byte path answers only the app's main frame", async () => {
      // The page cannot read the call URL (its secret lives in the bridge script's
      // closure); the test takes it from the host's memory, as a worst case.
      const callUrl = secretCallUrl(app.hostPid);
      assert.match(callUrl ?? "", /^ambrel-ipc:\/\/localhost\/[0-9a-f]{64}\/call\/$/);
      const frameScript = `
        const frame = (path) => {
          const tag = "__ambrel_bytes_" + "0123456789abcdef".repeat(2);
          const header = new TextEncoder().encode(JSON.stringify({ tag, parts: [1], args: { path, data: { [tag]: 0 } } }));
          const out = new Uint8Array(4 + header.length + 1);
          new DataView(out.buffer).setUint32(0, header.length, true);
          out.set(header, 4);
          out[out.length - 1] = 7;
          return out;
        };
        const attempt = (url, path, method = "POST") =>
          fetch(url, method === "POST" ? { method, body: frame(path) } : { method }).then(
            async (r) => ({ status: r.status, text: await r.text() }),
            (e) => ({ failed: true }));`;
      const url = (cmd) => callUrl + encodeURIComponent(cmd);
      const path = (name) => join(folder, name);

      // The main frame itself reaches the host with that URL...
      const own = await app.executeAsync(
        `const done = arguments[arguments.length - 1]; ${frameScript}
         attempt(arguments[0], arguments[1]).then(done);`,
        [url("plugin:fs|write_file"), path("main.pdf")],
      );
      assert.deepEqual(own, { status: 200, text: "null" });
      assert.deepEqual([...readFileSync(path("main.pdf"))], [7]);

      // ...but not with another token, nor as a GET.
      for (const [target, method] of [
        [url("plugin:fs|write_file").replace(/localhost\/[0-9a-f]/, "localhost/x"), "POST"],
        [url("plugin:fs|write_file"), "GET"],
      ]) {
        const answer = await app.executeAsync(
          `const done = arguments[arguments.length - 1]; ${frameScript}
           attempt(arguments[0], arguments[1], arguments[2]).then(done);`,
          [target, path("refused.pdf"), method],
        );
        assert.deepEqual(answer, { status: 403, text: REFUSED }, `${method} ${target}`);
      }

      // A sandboxed sub-frame (another origin) that knows the URL runs nothing. The
      // page's policy refuses inline script in the frame, so the driver runs the
      // attempt inside it.
      await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         const iframe = document.createElement("iframe");
         iframe.id = "probe-frame";
         iframe.sandbox = "allow-scripts";
         iframe.onload = () => done(true);
         iframe.srcdoc = "<p>sub-frame</p>";
         document.body.appendChild(iframe);`,
      );
      const s = `/session/${app.sessionId}`;
      await app.request("POST", `${s}/frame`, { id: await app.execute("return document.getElementById('probe-frame')") });
      const fromFrame = await app.executeAsync(
        `const done = arguments[arguments.length - 1]; ${frameScript}
         attempt(arguments[0], arguments[1]).then(done);`,
        [url("plugin:fs|write_file"), path("frame.pdf")],
      );
      await app.request("POST", `${s}/frame/parent`, {});
      await app.execute("document.getElementById('probe-frame').remove()");
      assert.ok(fromFrame.failed || fromFrame.status === 403, JSON.stringify(fromFrame));
      assert.equal(existsSync(path("frame.pdf")), false, "the sub-frame's call never ran");
      assert.equal(existsSync(path("refused.pdf")), false, "refused calls never ran");
    });
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});
