// The desktop host end to end: the test build under Xvfb, driven over WebDriver.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { startDesktop, userFolders, waitFor, xprop } from "./lib/desktop.mjs";

const run = promisify(execFile);

test("first start: embedded page, bridge, local files, frameless window", async (t) => {
  const folders = userFolders();
  assert.equal(existsSync(folders.configDir), false);
  const app = await startDesktop({ home: folders.home, grants: [join(folders.home, "work")] });
  try {
    await t.test("the per-user folder is created with its parents", () => {
      assert.equal(existsSync(folders.configDir), true);
    });

    await t.test("the page comes from the embedded front-end and sees the desktop bridge", async () => {
      assert.equal(await app.title(), "Ambrel");
      assert.equal(await app.execute("return location.origin === 'null' ? location.protocol + '//' + location.host : location.origin"), "ambrel://localhost");
      // The shell draws its resize handles only in the desktop shell.
      const handles = () => app.execute("return document.querySelectorAll('[data-resize-handle]').length");
      await waitFor(handles, { what: "the application shell" });
      assert.equal(await handles(), 8);
      assert.equal(await app.execute("return Object.isFrozen(window.__AMBREL__)"), true);
    });

    await t.test("the app's page starts from one module script, the harness pages' chunks apart", async () => {
      const scripts = await app.execute(
        "return [...document.querySelectorAll('script[type=module], link[rel=modulepreload]')].map((e) => e.getAttribute('src') ?? e.getAttribute('href'))",
      );
      assert.ok(scripts.length <= 2, `the page loads ${scripts.length} scripts before its first paint: ${scripts.join(" ")}`);
    });

    const work = join(folders.home, "work");
    mkdirSync(work);
    const pdf = join(work, "sheet one & co.pdf");
    const pdfBytes = Buffer.concat([Buffer.from("%PDF-1.4\n"), Buffer.from([0, 1, 2, 250, 255])]);
    writeFileSync(pdf, pdfBytes);

    await t.test("commands answer through the bridge; rejections are plain strings", async () => {
      const cases = [
        { cmd: "file_size", args: { path: pdf }, ok: true, value: pdfBytes.length },
        { cmd: "nope", args: {}, ok: false, error: "Command nope not found" },
        { cmd: "plugin:process|exit", args: { code: 0 }, ok: false, error: "process.exit not allowed" },
        { cmd: "plugin:app|version", args: {}, ok: true, value: "0.6.1" },
        { cmd: "plugin:window|is_maximized", args: { label: "main" }, ok: true, value: false },
        { cmd: "plugin:window|start_resize_dragging", args: { label: "main", value: "Up" }, ok: false, error: "invalid resize direction" },
      ];
      for (const c of cases) {
        const answer = await app.invoke(c.cmd, c.args);
        if (c.ok) assert.deepEqual(answer, { ok: true, value: c.value }, c.cmd);
        else assert.deepEqual(answer, { ok: false, error: c.error, errorType: "string" }, c.cmd);
      }
      // Bytes arrive as a Uint8Array or an array of numbers; either way the file's bytes.
      const read = await app.invoke("read_local_file", { path: pdf });
      assert.equal(read.ok, true);
      assert.deepEqual(read.value.uint8array ?? read.value, [...pdfBytes]);
    });

    await t.test("a Uint8Array payload reaches the host as bytes", async () => {
      const answer = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__AMBREL__.invoke("read_local_file", new Uint8Array([1, 2, 3])).then(
           () => done("resolved"), (e) => done(typeof e + ":" + e));`,
      );
      assert.equal(
        answer,
        "string:invalid args `path` for command `read_local_file`: command read_local_file expected a value for key path but the IPC call used a bytes payload",
      );
    });

    await t.test("local files by URL: regular files only, with their content type", async () => {
      const fetchScript = `const done = arguments[arguments.length - 1];
        fetch(window.__AMBREL__.fileUrl(arguments[0])).then(
          async (r) => done({ status: r.status, type: r.headers.get("content-type"), bytes: [...new Uint8Array(await r.arrayBuffer())] }),
          (e) => done({ error: String(e) }));`;
      assert.deepEqual(await app.executeAsync(fetchScript, [pdf]), { status: 200, type: "application/pdf", bytes: [...pdfBytes] });
      // A folder is no PDF file: it is refused like anything outside the scope.
      for (const [path, status] of [[work, 403], [join(work, "missing.pdf"), 404], ["/dev/zero", 403]]) {
        const answer = await app.executeAsync(fetchScript, [path]);
        assert.equal(answer.status, status, path);
        assert.deepEqual(answer.bytes, [], path);
      }
    });

    await t.test("the page cannot navigate away from the app or to a local file", async () => {
      for (const target of ["https://example.invalid/", `ambrel-file://localhost/${encodeURIComponent(pdf)}`]) {
        await app.execute("window.__stay = true; location.href = arguments[0];", [target]);
        // A bridge round trip goes through the host after its navigation decision.
        assert.equal((await app.invoke("plugin:app|name")).value, "Ambrel");
        // The shell shows its page at /.
        assert.equal(await app.execute("return window.__stay === true && location.href"), "ambrel://localhost/", target);
      }
    });

    await t.test("test builds ship the harness page with the front-end's modules", async () => {
      await app.openPage("e2e-harness.html");
      await waitFor(() => app.execute("return !!window.__ambrelTest"), { what: "the harness" });
      assert.equal(await app.execute("return window.__ambrelTest.environment.isDesktopShell()"), true);
      await app.openPage("index.html");
    });

    await t.test("the window is frameless with a 900 x 600 minimum and opens at 1400 x 900", async () => {
      const id = await app.windowId();
      assert.match(await xprop(id, "_MOTIF_WM_HINTS"), /= 0x2, 0x0/);
      assert.match(await xprop(id, "WM_NORMAL_HINTS"), /minimum size: 900 by 600/);
      const { width, height } = await app.geometry();
      assert.deepEqual({ width, height }, { width: 1400, height: 900 });
    });
  } finally {
    await app.closeWindow();
  }
});

test("window state is written on close and applied on the next start", async () => {
  const first = await startDesktop();
  // The window state is the host's own, out of the page's reach.
  const stateFile = join(first.stateDir, ".window-state.json");
  try {
    const id = await first.windowId();
    await run("xdotool", ["windowsize", id, "1000", "700"]);
    await run("xdotool", ["windowmove", id, "120", "80"]);
    await waitFor(
      async () => {
        const [size, pos] = await Promise.all([
          first.invoke("plugin:window|outer_size", { label: "main" }),
          first.invoke("plugin:window|outer_position", { label: "main" }),
        ]);
        return size.value.width === 1000 && size.value.height === 700 && pos.value.x === 120 && pos.value.y === 80;
      },
      { what: "the moved and resized window" },
    );
  } finally {
    await first.closeWindow();
  }
  const saved = JSON.parse(readFileSync(stateFile, "utf8"));
  assert.deepEqual(
    { width: saved.main.width, height: saved.main.height, x: saved.main.x, y: saved.main.y, maximized: saved.main.maximized },
    { width: 1000, height: 700, x: 120, y: 80, maximized: false },
  );

  // The next start restores it; closing as a window manager would saves it too.
  const second = await startDesktop({ home: first.home });
  try {
    assert.deepEqual(await second.geometry(), { x: 120, y: 80, width: 1000, height: 700 });
    await run("xdotool", ["windowmove", await second.windowId(), "200", "150"]);
    await waitFor(async () => (await second.invoke("plugin:window|outer_position", {})).value.x === 200, {
      what: "the moved window",
    });
  } finally {
    await second.closeByWindowManager();
  }
  const again = JSON.parse(readFileSync(stateFile, "utf8"));
  assert.deepEqual({ x: again.main.x, y: again.main.y, width: again.main.width }, { x: 200, y: 150, width: 1000 });
});

test("files dragged from another program arrive as drag-drop events and never open in the web view", async () => {
  const dragSource = join(dirname(process.env.AMBREL_HOST_BINARY ?? ""), "ambrel-drag-source");
  const app = await startDesktop();
  let source;
  try {
    // The drag source sits at 0,0 (200 x 200); the app moves out of its way.
    const id = await app.windowId();
    await run("xdotool", ["windowmove", id, "300", "0"]);
    await waitFor(async () => (await app.invoke("plugin:window|outer_position", {})).value.x === 300, { what: "the moved window" });
    const pdf = join(app.home, "sheet one & co.pdf");
    writeFileSync(pdf, "%PDF-1.4\n");
    // Not reachable before the user drops it.
    assert.equal((await app.invoke("file_size", { path: pdf })).error, "path not allowed");
    await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__drops = [];
       // The app's own page listens too: keep only what reaches this listener.
       window.__AMBREL__.invoke("plugin:event|listen", { event: "ambrel://drag-drop" }).then((id) => {
         window.addEventListener("ambrel:event", (e) => { if (e.detail.id === id) window.__drops.push(e.detail.payload); });
         done(id);
       }, done);`,
    );
    // A press before the source's window is mapped goes to the root window and starts no drag.
    source = spawn(dragSource, [pdf], { stdio: ["ignore", "pipe", "ignore"] });
    let sourceOut = "";
    source.stdout.on("data", (chunk) => { sourceOut += chunk; });
    await waitFor(() => sourceOut.includes("ready\n"), { what: "the drag source on screen" });
    const drops = () => app.execute("return window.__drops");
    // The press and the first moves start the drag in the source; then the pointer
    // goes to each point in turn, again and again, until the page has heard `want`.
    const press = async () => {
      for (const step of [["mousemove", "50", "50"], ["mousedown", "1"], ["mousemove", "60", "60"], ["mousemove", "80", "80"]]) await run("xdotool", step);
    };
    const moveUntil = async (points, want, what) => {
      let i = 0;
      return waitFor(async () => {
        const point = points[i++ % points.length];
        await run("xdotool", ["mousemove", ...point.map(String)]);
        const d = await drops();
        return want(d, point) && d;
      }, { what }).catch(async (e) => { throw new Error(`${e.message}; events: ${JSON.stringify(await drops())}`); });
    };
    const at = (e, x, y) => e.position && e.position.x === x && e.position.y === y;

    // In and released: the drop carries the absolute path and the position in the page.
    await press();
    await moveUntil([[500, 300], [520, 320]], (d, [x]) => x === 520 && d.at(-1)?.type === "over" && at(d.at(-1), 220, 320), "the drag over the page at 220,320");
    await run("xdotool", ["mouseup", "1"]);
    const dropped = await waitFor(async () => { const d = await drops(); return d.some((e) => e.type === "drop") && d; }, { what: "drop" })
      .catch(async (e) => { throw new Error(`${e.message}; events: ${JSON.stringify(await drops())}`); });
    assert.deepEqual(dropped.map((e) => e.type).filter((t) => t !== "over"), ["enter", "drop"]);
    assert.deepEqual(dropped.at(-1), { type: "drop", paths: [pdf], position: { x: 220, y: 320 } });
    // Dropping never navigates: the page is still the app's.
    assert.equal((await app.invoke("plugin:app|name")).value, "Ambrel");
    assert.equal(await app.execute("return location.href"), "ambrel://localhost/");
    // What was dropped, and its folder, are reachable now.
    assert.deepEqual(await app.invoke("file_size", { path: pdf }), { ok: true, value: 9 });
    assert.equal((await app.invoke("plugin:fs|exists", { path: join(app.home, "renamed.pdf") })).ok, true);

    await app.execute("window.__drops = []");
    // In and out again (released over the source, which takes no drop): enter, over..., leave.
    await press();
    await moveUntil([[500, 300], [510, 310]], (d) => d.some((e) => e.type === "over"), "the drag over the page");
    await moveUntil([[100, 100], [110, 110]], (d) => d.some((e) => e.type === "leave"), "the drag out of the page");
    await run("xdotool", ["mouseup", "1"]);
    const left = await waitFor(async () => { const d = await drops(); return d.some((e) => e.type === "leave") && d; }, { what: "leave" });
    assert.equal(left[0].type, "enter");
    assert.deepEqual(left[0].paths, [pdf]);
    assert.deepEqual(left.at(-1).type, "leave");
  } finally {
    source?.kill();
    await app.closeWindow();
  }
});
