// FileOps on node:fs, for tests and benchmarks that run the workflow's runs
// against real folders. Like the host, `rename` never replaces another file.
import { promises as fsp } from "node:fs";
import { contentMark } from "./fileMark";
import type { FileOps } from "./fileRuns";

async function statOrNull(path: string) {
  try {
    return await fsp.stat(path);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw err;
  }
}

export const nodeFileOps: FileOps = {
  async exists(path) {
    return (await statOrNull(path)) !== null;
  },
  async kind(path) {
    const info = await statOrNull(path);
    if (!info) return "missing";
    if (info.isDirectory()) return "folder";
    return info.isFile() ? "file" : "other";
  },
  async stamp(path) {
    const info = await fsp.stat(path);
    return { size: info.size, mtimeMs: Math.floor(info.mtimeMs) };
  },
  async contentMark(path, size) {
    const handle = await fsp.open(path, "r");
    try {
      return await contentMark(size, async (begin, end) => {
        const out = new Uint8Array(end - begin);
        const { bytesRead } = await handle.read(out, 0, out.length, begin);
        if (bytesRead !== out.length) throw new Error(`${path}: shorter than ${size} bytes`);
        return out;
      });
    } finally {
      await handle.close();
    }
  },
  async sameEntry(a, b) {
    const [x, y] = await Promise.all([fsp.lstat(a), fsp.lstat(b)]);
    return x.dev === y.dev && x.ino === y.ino && x.nlink === 1;
  },
  async rename(oldPath, newPath) {
    const [from, to] = await Promise.all([statOrNull(oldPath), statOrNull(newPath)]);
    if (!from) throw `rename failed: no such file: ${oldPath}`;
    if (to && (to.ino !== from.ino || to.dev !== from.dev)) throw `rename failed: destination exists: ${newPath}`;
    await fsp.rename(oldPath, newPath);
  },
  async mkdir(path) {
    await fsp.mkdir(path, { recursive: true });
  },
  async writeFile(path, bytes) {
    await fsp.writeFile(path, bytes);
  },
  async writeNew(path, bytes) {
    await fsp.writeFile(path, bytes, { flag: "wx" });
  },
};
