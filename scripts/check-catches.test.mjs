// scripts/check-catches.mjs on small sources: which catches it reports as
// swallowing their failure, and which it lets pass.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { findSwallowedCatches, isCheckedSource } from "./check-catches.mjs";

const checker = fileURLToPath(new URL("./check-catches.mjs", import.meta.url));

// [what, source, kinds reported]
const CASES = [
  ["an empty catch clause", "try { f(); } catch {}", ["catch clause"]],
  ["a catch clause that only logs", "try { f(); } catch (e) { console.error('failed', e); }", ["catch clause"]],
  ["a catch clause that logs and returns", "function g() { try { f(); } catch (e) { console.warn(e); return; } }", ["catch clause"]],
  ["a catch clause with a reason", "try { f(); } catch {\n  // the column exists already\n}", []],
  ["a catch clause that rethrows", "try { f(); } catch (e) { console.error(e); throw e; }", []],
  ["a catch clause that hands the failure on", "try { f(); } catch (e) { show(e); }", []],
  ["a catch clause that answers a value", "function g() { try { return f(); } catch { return false; } }", []],
  ["a handler answering undefined", "p.catch(() => undefined);", [".catch handler"]],
  ["an empty handler block", "p.catch(() => {});", [".catch handler"]],
  ["a handler that only logs", "p.catch((e) => console.error('x', e));", [".catch handler"]],
  ["console.error as the handler", "p.catch(console.error);", [".catch handler"]],
  ["a void handler", "p.catch(() => void 0);", [".catch handler"]],
  ["a function expression that only logs", "p.catch(function (e) { console.log(e); });", [".catch handler"]],
  ["a rejection handler of then that only logs", "p.then((v) => use(v), (e) => console.error(e));", [".then handler"]],
  ["a then without a rejection handler", "p.then((v) => use(v));", []],
  ["a handler with a reason after it", "p.catch(() => undefined); // nothing to show: the dialog reports it", []],
  ["a handler with a reason above its statement", "// a failed flush loses only usage counts\nvoid p.catch(() => undefined);", []],
  ["a handler with a reason inside", "p.catch(() => {\n  /* the next tick asks again */\n});", []],
  ["a reason on the line before the chained catch", "p.then(f)\n  // the target is written again with the outcome\n  .catch(() => undefined);", []],
  ["a reason above an if without braces", "// only fetched ahead\nif (x) void p.catch(() => undefined);", []],
  ["a handler that reaches the user", "p.catch((e) => toast(e));", []],
  ["a handler answering a value", "p.catch(() => false);", []],
  ["a comment marker inside a string is no reason", "p.catch(() => console.error('see http://x'));", [".catch handler"]],
  ["a reason for another statement does not count", "// loads the page\nload();\np.catch(() => undefined);", [".catch handler"]],
  ["a handler inside JSX", "const a = <Link onClick={() => void open(f).catch(() => undefined)}>Open</Link>;", [".catch handler"]],
  ["two swallowing catches", "try { f(); } catch {}\np.catch(() => undefined);", ["catch clause", ".catch handler"]],
];

test("what the checker reports", () => {
  for (const [what, source, kinds] of CASES) {
    const found = findSwallowedCatches("case.tsx", source).map((p) => p.kind);
    assert.deepEqual(found, kinds, what);
  }
});

test("which files it checks", () => {
  const table = [
    ["frontend/workflow/intake.ts", true],
    ["frontend/workspace/WorkspacePage.tsx", true],
    ["frontend/workflow/intake.test.ts", false],
    ["frontend/db/database.bench.ts", false],
    ["frontend/workflow/sessionTestKit.ts", false],
    ["frontend/db/testDatabase.ts", false],
    ["frontend/globals.d.ts", false],
    ["frontend/index.html", false],
  ];
  for (const [path, checked] of table) assert.equal(isCheckedSource(path), checked, path);
});

test("the command fails with each place named, and passes on sound sources", () => {
  const dir = mkdtempSync(join(tmpdir(), "check-catches-"));
  try {
    writeFileSync(join(dir, "bad.ts"), "export function f(p: Promise<void>) {\n  void p.catch(() => undefined);\n}\n");
    writeFileSync(join(dir, "good.ts"), "export function f(p: Promise<void>) {\n  return p.catch((e) => { throw e; });\n}\n");
    const bad = spawnSync(process.execPath, [checker, dir], { encoding: "utf8" });
    assert.equal(bad.status, 1);
    assert.match(bad.stderr, /bad\.ts:2:\d+: \.catch handler swallows its failure/);
    assert.doesNotMatch(bad.stderr, /good\.ts/);
    const good = spawnSync(process.execPath, [checker, join(dir, "good.ts")], { encoding: "utf8" });
    assert.equal(good.status, 0, good.stderr);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
