// Opening, revealing, link clicks, the OS facts global and page events inside
// the real desktop host. The default application for PDFs, folders and https
// links is a recorder script of the test's home, so nothing real is started.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";

function recorderHome() {
  const folders = userFolders();
  const launched = join(folders.home, "launched");
  const apps = join(folders.env.XDG_DATA_HOME, "applications");
  mkdirSync(launched, { recursive: true });
  mkdirSync(apps, { recursive: true });
  mkdirSync(folders.env.XDG_CONFIG_HOME, { recursive: true });
  const script = join(folders.home, "record");
  writeFileSync(script, `#!/bin/sh\nprintf '%s' "$1" > "${launched}/.$$" && mv "${launched}/.$$" "${launched}/$$.txt"\n`);
  chmodSync(script, 0o755);
  const entry = (name, arg, types) =>
    `[Desktop Entry]\nType=Application\nName=${name}\nNoDisplay=true\nExec=${script} ${arg}\nMimeType=${types}\n`;
  writeFileSync(join(apps, "ambrel-record-file.desktop"), entry("Record file", "%f", "application/pdf;inode/directory;"));
  writeFileSync(join(apps, "ambrel-record-uri.desktop"), entry("Record URI", "%u", "x-scheme-handler/https;"));
  writeFileSync(
    join(folders.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\napplication/pdf=ambrel-record-file.desktop\ninode/directory=ambrel-record-file.desktop\n" +
      "x-scheme-handler/https=ambrel-record-uri.desktop\n",
  );
  const read = () =>
    readdirSync(launched)
      .filter((n) => !n.startsWith("."))
      .map((n) => readFileSync(join(launched, n), "utf8"))
      .sort();
  const clear = () => {
    for (const n of readdirSync(launched)) rmSync(join(launched, n));
  };
  return { folders, read, clear };
}

test("own commands and core plugins in the desktop host", async (t) => {
  const recorder = recorderHome();
  const { home } = recorder.folders;
  const app = await startDesktop({
    home,
    grants: [join(home, "work"), join(home, "work", "missing")],
    // No session bus: reveal falls back to opening the containing folder.
    env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, "no-bus")}` },
  });
  const launchedAtLeast = (n) => waitFor(() => recorder.read().length >= n && recorder.read(), { what: `${n} launches` });
  try {
    const work = join(home, "work");
    mkdirSync(work);
    const names = ["A-101 & B.pdf", "x^y.pdf", "100% final.pdf", "a|b.pdf"];
    for (const n of names) writeFileSync(join(work, n), "%PDF-1.7");

    await t.test("open_path_external opens exactly the named file; reveal opens its folder", async () => {
      recorder.clear();
      for (const n of names) {
        assert.deepEqual(await app.invoke("open_path_external", { path: join(work, n) }), { ok: true, value: null }, n);
      }
      assert.deepEqual(await launchedAtLeast(names.length), names.map((n) => join(work, n)).sort());

      recorder.clear();
      assert.deepEqual(await app.invoke("reveal_in_file_manager", { path: join(work, "missing", "x.pdf") }), { ok: true, value: null });
      assert.deepEqual(await launchedAtLeast(1), [work]);

      assert.deepEqual(await app.invoke("open_path_external", { path: join(work, "missing.pdf") }), {
        ok: false,
        error: "open failed: No such file or directory (os error 2)",
        errorType: "string",
      });
    });

    await t.test("links with target _blank go to shell open, and only the maker's pages open", async () => {
      recorder.clear();
      const clicks = await app.execute(`
        const results = {};
        let current = null;
        // Runs after the page's own listeners on the body; keeps the web view on the app page.
        const record = (e) => { results[current] = e.defaultPrevented; e.preventDefault(); };
        window.addEventListener("click", record);
        for (const [id, href, target] of [
          ["inside", "https://www.fendrowlabs.com/notes", "_blank"],
          ["outside", "https://evil.example/", "_blank"],
          ["same-window", "https://fendrowlabs.com/", ""],
        ]) {
          const a = document.createElement("a");
          a.href = href;
          if (target) a.target = target;
          const span = document.createElement("span");
          a.appendChild(span);
          document.body.appendChild(a);
          current = id;
          span.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
          a.remove();
        }
        window.removeEventListener("click", record);
        return results;`);
      assert.deepEqual(clicks, { inside: true, outside: true, "same-window": false });
      assert.deepEqual(await launchedAtLeast(1), ["https://www.fendrowlabs.com/notes"]);
      const refused = await app.invoke("plugin:shell|open", { path: "https://evil.example/" });
      assert.equal(refused.ok, false);
      assert.match(refused.error, /outside the allowed scope/);
      assert.deepEqual(recorder.read(), ["https://www.fendrowlabs.com/notes"]);
    });

    await t.test("the OS facts are a frozen global and match the os plugin", async () => {
      const facts = await app.execute("return [Object.isFrozen(window.__AMBREL_OS__), window.__AMBREL_OS__]");
      assert.equal(facts[0], true);
      assert.equal(facts[1].platform, "linux");
      assert.equal(facts[1].eol, "\n");
      for (const [key, cmd] of [["arch", "arch"], ["version", "version"], ["family", "family"], ["os_type", "os_type"]]) {
        assert.deepEqual(await app.invoke(`plugin:os|${cmd}`), { ok: true, value: facts[1][key] }, cmd);
      }
    });

    await t.test("an emitted event reaches each of its listeners with their ids", async () => {
      const result = await app.executeAsync(`
        const done = arguments[arguments.length - 1];
        const invoke = window.__AMBREL__.invoke;
        const seen = [];
        window.addEventListener("ambrel:event", (e) => seen.push(e.detail));
        (async () => {
          const a = await invoke("plugin:event|listen", { event: "saved" });
          const b = await invoke("plugin:event|listen", { event: "saved" });
          await invoke("plugin:event|unlisten", { event: "saved", id: a });
          await invoke("plugin:event|emit", { event: "saved", payload: { n: 1, text: "a\\u2028b" } });
          // Until the emit has been delivered to the listener that stays.
          while (!seen.some((d) => d.event === "saved")) await new Promise((r) => setTimeout(r, 10));
          await invoke("plugin:app|name");
          return { a, b, seen };
        })().then(done, (e) => done({ error: String(e) }));`);
      assert.equal(typeof result.b, "number", JSON.stringify(result));
      assert.deepEqual(result.seen.filter((d) => d.event === "saved"), [{ event: "saved", id: result.b, payload: { n: 1, text: "a\u2028b" } }]);
    });
  } finally {
    await app.closeWindow();
    rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  }
});
