// Every path the desktop host and its WebKit processes open or create, as
// strace sees it: `startDesktop({ traceFiles: dir })` runs the host under
// strace, which writes one log per thread into `dir`; `tracedPaths(dir)` reads
// them back once the host has ended.
//
//   const trace = mkdtempSync(...);
//   const app = await startDesktop({ traceFiles: trace });
//   ...; await app.closeWindow();
//   for (const { call, path } of tracedPaths(trace)) ...

import { readdirSync, readFileSync, rmSync } from "node:fs";
import { isAbsolute, join, normalize } from "node:path";

const STRACE = process.env.AMBREL_STRACE ?? "/usr/bin/strace";

// The calls that open, create, rename, link or remove a path.
export const TRACED_CALLS = [
  "open", "openat", "openat2", "creat", "mkdir", "mkdirat", "mknod", "mknodat", "truncate",
  "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "unlink", "unlinkat", "rmdir",
];

/** The program and arguments that run `binary` under strace, logging into `dir`. */
export function tracedLaunch(dir, binary) {
  return {
    binary: STRACE,
    // Only the traced calls stop the processes (seccomp), so the host runs at nearly its own pace.
    args: ["-ff", "--seccomp-bpf", "-qq", "-y", "-s", "65535", "-e", `trace=${TRACED_CALLS.join(",")}`, "-o", join(dir, "trace"), "--", binary],
  };
}

// "\303\244", "\x41", "\"", "\\" as strace writes a string, back to its text.
function unescape(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c !== "\\") {
      bytes.push(...Buffer.from(c));
      continue;
    }
    const next = text[++i];
    const simple = { n: 10, t: 9, r: 13, v: 11, f: 12, '"': 34, "\\": 92 };
    if (next in simple) bytes.push(simple[next]);
    else if (next === "x") {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      const octal = /^[0-7]{1,3}/.exec(text.slice(i))[0];
      bytes.push(parseInt(octal, 8));
      i += octal.length - 1;
    }
  }
  return Buffer.from(bytes).toString("utf8");
}

const TOKEN = /AT_FDCWD|\d+<((?:[^>\\]|\\.)*)>|"((?:[^"\\]|\\.)*)"/g;

/**
 * The paths of one strace line: {call, paths}, or null for another line. A
 * relative path is taken from the folder its descriptor names, else from `cwd`;
 * a descriptor answered for an opened file adds that file's real path.
 */
export function parseTraceLine(line, cwd) {
  const resumed = /^<\.\.\. (\w+) resumed>(.*)$/.exec(line);
  const started = /^(\w+)\((.*)$/.exec(line);
  const [, call, rest] = resumed ?? started ?? [];
  if (!call || !TRACED_CALLS.includes(call)) return null;
  const answer = rest.lastIndexOf(") = ");
  const args = answer >= 0 ? rest.slice(0, answer) : rest.replace(/\s*<unfinished \.\.\.>$/, "");
  const paths = [];
  let base = cwd;
  let strings = 0;
  for (const match of args.matchAll(TOKEN)) {
    if (match[0] === "AT_FDCWD") base = cwd;
    else if (match[1] !== undefined) base = unescape(match[1]);
    else {
      // The first string of symlink/symlinkat is what the link says, not a path it makes.
      if (strings++ === 0 && call.startsWith("symlink")) continue;
      const path = unescape(match[2]);
      paths.push(normalize(isAbsolute(path) ? path : join(base, path)));
      base = cwd;
    }
  }
  if (answer >= 0) {
    const opened = /^\d+<((?:[^>\\]|\\.)*)>/.exec(rest.slice(answer + 4));
    if (opened) paths.push(normalize(unescape(opened[1])));
  }
  return { call, paths };
}

/** Every {call, path, log} the logs in `dir` hold (a path once per call and log). */
export function tracedPaths(dir, cwd = process.cwd()) {
  const seen = new Set();
  const out = [];
  for (const log of readdirSync(dir)) {
    for (const line of readFileSync(join(dir, log), "utf8").split("\n")) {
      const parsed = parseTraceLine(line, cwd);
      for (const path of parsed?.paths ?? []) {
        const key = `${parsed.call}\0${path}\0${log}`;
        if (seen.has(key)) continue;
        seen.add(key);
        out.push({ call: parsed.call, path, log });
      }
    }
  }
  return out;
}

/**
 * The folders of `folders` in which page code may create a file of a name it
 * chooses, as the host answers a page's write there (anything but "path not
 * allowed"). Whatever such a write made is removed again.
 */
export async function foldersOpenToThePage(app, folders) {
  const probe = `ambrel-probe-${process.pid}-${Date.now()}`;
  const answers = await app.executeAsync(
    `const [folders, probe, done] = arguments;
     Promise.all(folders.map((folder) =>
       window.__AMBREL__.invoke("plugin:fs|write_text_file", { path: folder + "/" + probe, data: "", options: { createNew: true } })
         .then(() => "written", (error) => String(error)))).then(done);`,
    [folders, probe],
  );
  const open = folders.filter((_, i) => answers[i] !== "path not allowed");
  for (const folder of open) rmSync(join(folder, probe), { force: true });
  return open;
}
