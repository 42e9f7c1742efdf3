// The machine's processes as /proc lists them.
import { readdirSync, readFileSync } from "node:fs";

/** Every live process: {pid, name, ppid, pgrp, session}; zombies are left out. */
export function liveProcesses() {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    // pid (comm) state ppid pgrp session ...
    const close = stat.lastIndexOf(")");
    const [state, ppid, pgrp, session] = stat.slice(close + 2).split(" ");
    if (state === "Z") continue;
    out.push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, close), ppid: Number(ppid), pgrp: Number(pgrp), session: Number(session) });
  }
  return out;
}
