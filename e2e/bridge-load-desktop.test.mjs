// The desktop host's bridge under load, with WebKit's compositing on: tens of
// thousands of script-message calls with many in flight while the page keeps
// allocating, and Add Files of three thousand drawings read by the stand-in.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startStandin } from "../tools/standin/server.mjs";
import { isAlive, startDesktop } from "./lib/desktop.mjs";
import { copyDrawings, pointAtStandin } from "./lib/road.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
const DRAWINGS = 3000;

/** Rows of the session database whose values are in (sqlite3 reads the file beside the running host). */
function valuesIn(dbFile) {
  try {
    return Number(execFileSync("sqlite3", [dbFile, "SELECT count(*) FROM session_files WHERE extraction_method IS NOT NULL"], { encoding: "utf8" }).trim());
  } catch {
    return 0;
  }
}

test("bridge replies under load", { timeout: 20 * 60_000 }, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), "ambrel-load-"));
  const file = join(folder, "sheet.pdf");
  writeFileSync(file, "%PDF-1.4\n%%EOF\n");
  const app = await startDesktop({ grants: [folder], compositing: true });
  try {
    await t.test("40,000 calls, 400 in flight, every one answered with its own value", async () => {
      assert.equal((await app.invoke("plugin:sql|load", { db: "sqlite:load.db" })).ok, true);
      assert.equal((await app.invoke("plugin:event|listen", { event: "load-test" })).ok, true);
      await app.execute(
        `const [path, total, inFlight] = arguments;
         const state = (window.__load = { answered: 0, wrong: 0, firstError: null, finished: false });
         const invoke = window.__AMBREL__.invoke;
         let started = 0;
         let junk = [];
         const churn = setInterval(() => {
           // Strings and objects the collector must keep finding.
           for (let i = 0; i < 2000; i++) junk.push({ s: "x".repeat(i % 97) + i, n: [i, i + 1] });
           if (junk.length > 60000) junk = [];
         }, 0);
         // Every kind of reply: the drawing's metadata, a text of the call's own, bytes (by ticket),
         // rows, and an event delivered to the page besides its answer.
         function call(i) {
           const part = "p" + i + "-" + "y".repeat(i % 1500);
           switch (i % 5) {
             case 0: return invoke("plugin:fs|stat", { path }).then((v) => v && v.size === 15);
             case 1: return invoke("plugin:path|join", { paths: ["/drawings", part] }).then((v) => v === "/drawings/" + part);
             case 2: return invoke("plugin:fs|read_file", { path }).then((v) => v instanceof Uint8Array && v.length === 15);
             case 3:
               return invoke("plugin:sql|select", { db: "sqlite:load.db", query: "SELECT $1 AS v", values: [part] }).then(
                 (rows) => rows.length === 1 && rows[0].v === part,
               );
             default: return invoke("plugin:event|emit", { event: "load-test", payload: { part } }).then((v) => v === null);
           }
         }
         function next() {
           if (started >= total) return;
           const i = started++;
           call(i).then(
             (right) => { if (!right) state.wrong++; },
             (e) => { state.wrong++; state.firstError = state.firstError || String(e); },
           ).finally(() => {
             state.answered++;
             if (state.answered === total) { clearInterval(churn); state.finished = true; }
             else next();
           });
         }
         for (let i = 0; i < inFlight; i++) next();`,
        [file, 40000, 400],
      );
      const result = await app.waitFor(
        async () => {
          if (!isAlive(app.hostPid)) return { hostEnded: true };
          const state = await app.execute("return window.__load");
          return state.finished && state;
        },
        { timeoutMs: 15 * 60_000, intervalMs: 500, what: "every call answered" },
      );
      assert.deepEqual(result, { answered: 40000, wrong: 0, firstError: null, finished: true });
    });
  } finally {
    await app.close();
  }
});

test(`Add Files of ${DRAWINGS.toLocaleString("en")} drawings brings every value in`, { timeout: 28 * 60_000 }, async () => {
  const set = copyDrawings(DRAWINGS);
  let standin = null;
  let app = null;
  try {
    standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
    const answers = join(set.dir, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: set.paths }));
    app = await startDesktop({ compositing: true, env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    const ui = desktopUi(app, { artifacts: "bridge-load-desktop" });
    await pointAtStandin(ui, standin.apiBase);
    await ui.waitForText("Let's get started!");
    await ui.click({ name: "Add Files", role: "button" });
    const dbFile = join(app.configDir, "ambrel.db");
    const end = await app.waitFor(() => (!isAlive(app.hostPid) ? { hostEnded: true, valuesIn: valuesIn(dbFile) } : valuesIn(dbFile) === DRAWINGS && { valuesIn: DRAWINGS }), {
      timeoutMs: 25 * 60_000,
      intervalMs: 1000,
      what: "every drawing's values",
    });
    assert.deepEqual(end, { valuesIn: DRAWINGS });
  } finally {
    await app?.close();
    await standin?.close();
    rmSync(set.dir, { recursive: true, force: true });
  }
});
