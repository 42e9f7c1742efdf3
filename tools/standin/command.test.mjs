// The reader's tools are limited by the work they do, not by how busy the machine is.
import { test } from "node:test";
import assert from "node:assert/strict";
import { runTool } from "./command.mjs";

test("a tool run answers its output, or fails saying which tool and why", async () => {
  assert.equal(await runTool("printf", ["%s|%s", "a b", "$HOME"]), "a b|$HOME", "arguments pass as they are");
  const cases = [
    { label: "missing tool", cmd: "no-such-tool-here", args: [], opts: {}, error: /^Error: no-such-tool-here failed: not installed$/ },
    { label: "the tool's own error", cmd: "ls", args: ["/no/such/dir"], opts: {}, error: /^Error: ls failed: .*No such file or directory/ },
    // Busy work past its processor time ends, however long the wall clock took.
    { label: "processor time", cmd: "sh", args: ["-c", "while :; do :; done"], opts: { cpuSeconds: 1 }, error: /^Error: sh failed: it used more than 1 s of processor time$/ },
    // Waiting uses no processor time: only the wall-clock guard ends it.
    { label: "hung", cmd: "sleep", args: ["60"], opts: { cpuSeconds: 1, wallMs: 1500 }, error: /^Error: sleep failed: it did not finish within 2 s$/ },
  ];
  await Promise.all(cases.map((c) => assert.rejects(runTool(c.cmd, c.args, c.opts), c.error, c.label)));
});
