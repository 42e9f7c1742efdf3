import { createServer, type Server } from "node:http";
import { link, mkdir, mkdtemp, readdir, readFile, rm, stat, unlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { degrees, PDFDocument } from "pdf-lib";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_FILENAME_TEMPLATE } from "./filenameTemplate";
import {
  autoExportErrorPayload,
  collisionName,
  DOWNLOAD_UNREACHABLE,
  exportCopies,
  EXPORT_WRITES_IN_FLIGHT,
  failureSummary,
  filesExportedPayload,
  filesRenamedPayload,
  lastPathSegment,
  NO_ORIGINAL_ON_DISK,
  NO_SEARCHABLE_COPY,
  NOT_IN_LIST,
  NOT_RENAMED_FAILED,
  NOT_RENAMED_FOLDER,
  NOT_RENAMED_NO_VALUE,
  ORIGINAL_GONE,
  RENAME_NOT_SUPPORTED,
  renameOnDisk,
  restoreCollisionName,
  restoreOnDisk,
  rotatePdfPages,
  type ExportResult,
  type FileOps,
  type RenameResult,
  type RunDeps,
} from "./fileRuns";
import { nodeFileOps } from "./nodeFileOps";
import { isExportable, type SessionFile } from "./sessionFile";
import { makeSessionFile } from "./sessionTestKit";

let serial = 0;
function sessionFile(patch: Partial<SessionFile> = {}): SessionFile {
  serial += 1;
  return makeSessionFile({
    id: `f${serial}`,
    document_id: `doc${serial}`,
    filename: `scan${serial}.pdf`,
    sort_order: serial,
    effective: patch.metadata ?? {},
    ...patch,
  });
}

async function makePdf(pageRotations: number[] = [0]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  pageRotations.forEach((r, i) => {
    const page = doc.addPage([600 + i * 10, 400]);
    page.drawText(`Sheet ${i + 1}`, { x: 20, y: 20, size: 12 });
    page.setRotation(degrees(r));
  });
  return doc.save();
}

async function pageRotations(bytes: Uint8Array): Promise<number[]> {
  const doc = await PDFDocument.load(bytes);
  return doc.getPages().map((p) => p.getRotation().angle);
}

// A loopback server standing in for the signed download addresses.
let server: Server;
let origin = "";
let processedPdf: Uint8Array;
const downloads: string[] = [];

beforeAll(async () => {
  processedPdf = await makePdf([0, 90]);
  server = createServer((req, res) => {
    downloads.push(req.url ?? "");
    if (req.url?.startsWith("/missing/")) {
      res.writeHead(404, "Not Found");
      res.end("gone");
      return;
    }
    res.writeHead(200, { "Content-Type": "application/pdf" });
    res.end(Buffer.from(processedPdf));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
});

afterAll(async () => {
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

let dir = "";
beforeEach(async () => {
  dir = await mkdtemp(join(tmpdir(), "ambrel-runs-"));
  downloads.length = 0;
});
afterEach(async () => {
  await rm(dir, { recursive: true, force: true });
});

function deps(patch: Partial<RunDeps> = {}): RunDeps {
  return {
    fs: nodeFileOps,
    getDocument: async (id) => (id === "no-copy" ? {} : { downloadUrl: `${origin}/${id.startsWith("gone") ? "missing" : "copy"}/${id}` }),
    fetch: (url) => fetch(url),
    isDesktop: () => true,
    ...patch,
  };
}

async function original(name: string, content = name): Promise<string> {
  const path = join(dir, name);
  await writeFile(path, content);
  return path;
}

const listing = async (folder = dir) => (await readdir(folder)).sort();

/**
 * The runs' file operations over a real folder as a file system that ignores
 * letter case sees it: every name is stored and looked up in lower case.
 */
const fold = (path: string) => join(dirname(path), basename(path).toLowerCase());
const ignoringCase: FileOps = {
  exists: (p) => nodeFileOps.exists(fold(p)),
  kind: (p) => nodeFileOps.kind(fold(p)),
  stamp: (p) => nodeFileOps.stamp(fold(p)),
  contentMark: (p, size) => nodeFileOps.contentMark(fold(p), size),
  sameEntry: (a, b) => nodeFileOps.sameEntry(fold(a), fold(b)),
  rename: async (a, b) => (fold(a) === fold(b) ? undefined : nodeFileOps.rename(fold(a), fold(b))),
  mkdir: (p) => nodeFileOps.mkdir(p),
  writeFile: (p, bytes) => nodeFileOps.writeFile(fold(p), bytes),
  writeNew: (p, bytes) => nodeFileOps.writeNew(fold(p), bytes),
};

/** Case-only changes: [label, file system, present before the run (name → content), own name, sheet number, name taken]. */
const CASE_ONLY_CHANGES: Array<[string, "case-sensitive" | "ignoring case", Record<string, string>, string, string, string]> = [
  ["a lower-case name, no other file", "case-sensitive", {}, "a101.pdf", "A101", "A101.pdf"],
  ["a lower-case name beside another A101.pdf", "case-sensitive", { "A101.pdf": "other" }, "a101.pdf", "A101", "A101 (2).pdf"],
  ["a scanner's A101.PDF beside another A101.pdf", "case-sensitive", { "A101.pdf": "other" }, "A101.PDF", "A101", "A101 (2).pdf"],
  ["A101.pdf (2) taken as well", "case-sensitive", { "A101.pdf": "other", "A101 (2).pdf": "third" }, "a101.pdf", "A101", "A101 (3).pdf"],
  ["a lower-case name where case is ignored", "ignoring case", {}, "a101.pdf", "A101", "A101.pdf"],
  ["another file differing only in case, where case is ignored", "ignoring case", { "a101.pdf": "other" }, "scan.pdf", "A101", "A101 (2).pdf"],
];

describe("renameOnDisk", () => {
  it("gives three files wanting one name the name, then (2) and (3), in list order", async () => {
    const files = [
      sessionFile({ local_path: await original("c.pdf"), metadata: { sheet_number: "A101" } }),
      sessionFile({ local_path: await original("a.pdf"), metadata: { sheet_number: "A101" } }),
      sessionFile({ local_path: await original("b.pdf"), metadata: { sheet_number: "A101" } }),
    ];
    const recorded: RenameResult[] = [];
    const results = await renameOnDisk(files, files, "{sheet_number}", 3, 1, (r) => void recorded.push(r), deps());
    expect(results.map((r) => [r.outcome, r.filename])).toEqual([
      ["renamed", "A101.pdf"],
      ["renamed", "A101 (2).pdf"],
      ["renamed", "A101 (3).pdf"],
    ]);
    expect(recorded).toEqual(results);
    expect(await listing()).toEqual(["A101 (2).pdf", "A101 (3).pdf", "A101.pdf"]);
    expect(await readFile(join(dir, "A101 (2).pdf"), "utf8")).toBe("a.pdf");
    expect(results[2].newPath).toBe(join(dir, "A101 (3).pdf"));
  });

  it("renames a name that differs only in case without a suffix", async () => {
    const file = sessionFile({ local_path: await original("a101.pdf"), metadata: { sheet_number: "A101" } });
    const [result] = await renameOnDisk([file], [file], "{sheet_number}", 3, 1, () => undefined, deps());
    expect(result).toMatchObject({ outcome: "renamed", filename: "A101.pdf", newPath: join(dir, "A101.pdf") });
    expect(await listing()).toEqual(["A101.pdf"]);
  });

  it("never replaces a file that is not in the session, nor one created during the run", async () => {
    await original("A101.pdf", "keep me");
    const file = sessionFile({ local_path: await original("scan.pdf"), metadata: { sheet_number: "A101" } });
    // Another program takes "A101 (2).pdf" between the existence test and the rename.
    const racing: FileOps = {
      ...nodeFileOps,
      async rename(oldPath, newPath) {
        if (newPath.endsWith("A101 (2).pdf")) await writeFile(newPath, "raced");
        return nodeFileOps.rename(oldPath, newPath);
      },
    };
    const [result] = await renameOnDisk([file], [file], "{sheet_number}", 3, 1, () => undefined, deps({ fs: racing }));
    expect(result).toMatchObject({ outcome: "renamed", filename: "A101 (3).pdf" });
    expect(await readFile(join(dir, "A101.pdf"), "utf8")).toBe("keep me");
    expect(await readFile(join(dir, "A101 (2).pdf"), "utf8")).toBe("raced");
    expect(await readFile(join(dir, "A101 (3).pdf"), "utf8")).toBe("scan.pdf");
  });

  it("leaves files alone that already carry their name or its collision name", async () => {
    const files = [
      sessionFile({ local_path: await original("001 A101.pdf"), metadata: { sheet_number: "A101" } }),
      sessionFile({ local_path: await original("A101 (2).pdf"), metadata: { sheet_number: "A101" } }),
    ];
    const results = await renameOnDisk(files, files, "{sheet_number}", 3, 1, () => undefined, deps());
    // the first wants "A101.pdf"; the second keeps its collision name
    expect(results.map((r) => [r.outcome, r.filename])).toEqual([
      ["renamed", "A101.pdf"],
      ["unchanged", "A101 (2).pdf"],
    ]);
    const again = await renameOnDisk(files.slice(1), files, "{sheet_number}", 3, 1, () => undefined, deps());
    expect(again[0]).toMatchObject({ outcome: "unchanged", filename: "A101 (2).pdf", newPath: join(dir, "A101 (2).pdf") });
    expect(await listing()).toEqual(["A101 (2).pdf", "A101.pdf"]);
    expect(filesRenamedPayload(results)).toEqual({ count: 1 });
  });

  it("reports an original already named as wanted as unchanged and still records it", async () => {
    const path = await original("001 A101 - FLOOR PLAN.pdf");
    const file = sessionFile({ local_path: path, metadata: { sheet_number: "A101", sheet_title: "FLOOR PLAN" } });
    const recorded: RenameResult[] = [];
    const results = await renameOnDisk([file], [file], DEFAULT_FILENAME_TEMPLATE, 3, 1, (r) => void recorded.push(r), deps());
    expect(results).toEqual([{ fileId: file.id, filename: "001 A101 - FLOOR PLAN.pdf", newPath: path, outcome: "unchanged" }]);
    expect(recorded).toHaveLength(1);
    expect(filesRenamedPayload(results)).toBeNull();
  });

  it("uses each file's position in the whole list and keeps claims per folder", async () => {
    const other = join(dir, "sub");
    await nodeFileOps.mkdir(other);
    await writeFile(join(other, "x.pdf"), "x");
    const a = sessionFile({ local_path: await original("a.pdf"), metadata: { sheet_number: "A1" } });
    const skipped = sessionFile({ local_path: await original("s.pdf"), metadata: { sheet_number: "S1" } });
    const b = sessionFile({ local_path: join(other, "x.pdf"), metadata: { sheet_number: "A1" } });
    const results = await renameOnDisk([a, b], [a, skipped, b], "{prefix} {sheet_number}", 2, 5, () => undefined, deps());
    expect(results.map((r) => r.newPath)).toEqual([join(dir, "05 A1.pdf"), join(other, "07 A1.pdf")]);
    expect(await listing()).toEqual(["05 A1.pdf", "s.pdf", "sub"]);
  });

  it("fails per file and goes on with the next", async () => {
    const moved = sessionFile({ local_path: join(dir, "moved-away.pdf"), metadata: { sheet_number: "M1" } });
    const noPath = sessionFile({ local_path: null, filename: "nopath.pdf" });
    const stranger = sessionFile({ local_path: await original("stranger.pdf") });
    const recordFails = sessionFile({ local_path: await original("r.pdf"), metadata: { sheet_number: "R1" } });
    const fine = sessionFile({ local_path: await original("f.pdf"), metadata: { sheet_number: "F1" } });
    const all = [moved, noPath, recordFails, fine];
    const results = await renameOnDisk(
      [moved, noPath, stranger, recordFails, fine],
      all,
      "{sheet_number}",
      3,
      1,
      (r) => {
        if (r.fileId === recordFails.id) throw "database is locked";
      },
      deps(),
    );
    expect(results.map((r) => [r.fileId, r.outcome, r.filename, r.error])).toEqual([
      [moved.id, "failed", "M1.pdf", ORIGINAL_GONE],
      [noPath.id, "failed", "nopath.pdf", NO_ORIGINAL_ON_DISK],
      [stranger.id, "failed", stranger.filename, NOT_IN_LIST],
      // renamed on disk although recording failed: the old path is gone, so the text says so
      [recordFails.id, "failed", "R1.pdf", ORIGINAL_GONE],
      [fine.id, "renamed", "F1.pdf", undefined],
    ]);
    expect(results.every((r) => r.outcome !== "failed" || r.newPath === null)).toBe(true);
  });

  it("says in plain words why the host refused, when the original is still there", async () => {
    const file = sessionFile({ local_path: await original("a.pdf"), metadata: { sheet_number: "B1" } });
    const refusing: FileOps = { ...nodeFileOps, rename: () => Promise.reject("rename failed: permission denied") };
    const [result] = await renameOnDisk([file], [file], "{sheet_number}", 3, 1, () => undefined, deps({ fs: refusing }));
    expect(result).toMatchObject({ outcome: "failed", error: "Renaming a.pdf to B1.pdf failed: permission was denied (rename failed: permission denied)" });
  });

  it("fails every target outside the desktop shell", async () => {
    const files = [sessionFile({ local_path: "/x/a.pdf" }), sessionFile()];
    const results = await renameOnDisk(files, files, "{prefix}", 3, 1, () => undefined, deps({ isDesktop: () => false }));
    expect(results.map((r) => [r.outcome, r.error, r.filename])).toEqual([
      ["failed", RENAME_NOT_SUPPORTED, files[0].filename],
      ["failed", RENAME_NOT_SUPPORTED, files[1].filename],
    ]);
  });
});

describe("a change of letter case only", () => {
  it.each(CASE_ONLY_CHANGES)("rename: %s", async (_label, system, present, own, sheetNumber, expected) => {
    const fs = system === "ignoring case" ? ignoringCase : nodeFileOps;
    const stored = (name: string) => (system === "ignoring case" ? name.toLowerCase() : name);
    for (const [name, content] of Object.entries(present)) await writeFile(join(dir, stored(name)), content);
    const path = join(dir, stored(own));
    await writeFile(path, "mine");
    const file = sessionFile({ local_path: join(dir, own), metadata: { sheet_number: sheetNumber } });
    const [result] = await renameOnDisk([file], [file], "{sheet_number}", 3, 1, () => undefined, deps({ fs }));
    expect(result).toMatchObject({ outcome: "renamed", filename: expected, newPath: join(dir, expected) });
    expect(await readFile(join(dir, stored(expected)), "utf8")).toBe("mine");
    for (const [name, content] of Object.entries(present)) expect(await readFile(join(dir, stored(name)), "utf8")).toBe(content);
  });

  it.each(CASE_ONLY_CHANGES)("exported copy: %s", async (_label, system, present, own, sheetNumber, expected) => {
    const fs = system === "ignoring case" ? ignoringCase : nodeFileOps;
    const stored = (name: string) => (system === "ignoring case" ? name.toLowerCase() : name);
    for (const [name, content] of Object.entries(present)) await writeFile(join(dir, stored(name)), content);
    await writeFile(join(dir, stored(own)), "my copy");
    const file = sessionFile({ metadata: { sheet_number: sheetNumber }, exported_path: join(dir, own), exported_rotation: 0 });
    const [result] = await exportCopies([file], dir, "{sheet_number}", 3, 1, () => undefined, null, deps({ fs }));
    expect(result).toMatchObject({ outcome: "renamed", filename: expected, exportedPath: join(dir, expected) });
    expect(await readFile(join(dir, stored(expected)), "utf8")).toBe("my copy");
    for (const [name, content] of Object.entries(present)) expect(await readFile(join(dir, stored(name)), "utf8")).toBe(content);
    expect(downloads).toHaveLength(0);
  });

  it("a second hard link of the file under the other spelling is another name, not the file's own", async () => {
    const path = await original("a101.pdf", "mine");
    await link(path, join(dir, "A101.pdf"));
    const file = sessionFile({ local_path: path, metadata: { sheet_number: "A101" } });
    const [result] = await renameOnDisk([file], [file], "{sheet_number}", 3, 1, () => undefined, deps());
    expect(result).toMatchObject({ outcome: "renamed", filename: "A101 (2).pdf" });
    expect(await listing()).toEqual(["A101 (2).pdf", "A101.pdf"]);
    expect((await stat(join(dir, "A101.pdf"))).nlink).toBe(2);
  });
});

describe("what a rename leaves under its name", () => {
  it.each<[string, Partial<SessionFile>, "file" | "folder", string, string]>([
    ["a row that failed", { status: "failed", metadata: { sheet_number: "A1" } }, "file", DEFAULT_FILENAME_TEMPLATE, NOT_RENAMED_FAILED],
    ["a row that failed without values", { status: "failed" }, "file", DEFAULT_FILENAME_TEMPLATE, NOT_RENAMED_FAILED],
    ["a folder dropped as x.pdf", { metadata: { sheet_number: "A1" } }, "folder", DEFAULT_FILENAME_TEMPLATE, NOT_RENAMED_FOLDER],
    ["a file without values", {}, "file", DEFAULT_FILENAME_TEMPLATE, NOT_RENAMED_NO_VALUE],
    ["a file whose values are blank", { metadata: { sheet_number: "  ", sheet_title: "\t" } }, "file", DEFAULT_FILENAME_TEMPLATE, NOT_RENAMED_NO_VALUE],
    ["a file whose title the template does not use", { metadata: { sheet_title: "PLAN" } }, "file", "{prefix} {sheet_number}", NOT_RENAMED_NO_VALUE],
  ])("%s keeps its name and is reported, and the run goes on", async (_label, patch, kind, template, reason) => {
    const path = join(dir, "x.pdf");
    if (kind === "folder") await mkdir(path);
    else await writeFile(path, "x");
    const kept = sessionFile({ local_path: path, ...patch, effective: patch.metadata ?? {} });
    const fine = sessionFile({ local_path: await original("f.pdf"), metadata: { sheet_number: "F1", sheet_title: "PLAN" } });
    const recorded: RenameResult[] = [];
    const results = await renameOnDisk([kept, fine], [kept, fine], template, 3, 1, (r) => void recorded.push(r), deps());
    expect(results[0]).toEqual({ fileId: kept.id, filename: kept.filename, newPath: null, outcome: "failed", error: reason });
    expect(results[1].outcome).toBe("renamed");
    expect(recorded.map((r) => r.fileId)).toEqual([fine.id]);
    expect((await listing()).filter((n) => n !== results[1].filename)).toEqual(["x.pdf"]);
  });

  it("a template that keeps the original name renames a file without values", async () => {
    const file = sessionFile({ local_path: await original("scan.pdf") });
    const [result] = await renameOnDisk([file], [file], "{prefix} {original}", 3, 1, () => undefined, deps());
    expect(result).toMatchObject({ outcome: "renamed", filename: `001 ${file.filename}` });
  });
});

describe("restoreOnDisk", () => {
  it.each([
    ["the original name is free", [], "scan01.pdf", "scan01.pdf"],
    ["the original name is taken", ["scan01.pdf"], "scan01.pdf", "scan01 (1).pdf"],
    ["(1) is taken too", ["scan01.pdf", "scan01 (1).pdf"], "scan01.pdf", "scan01 (2).pdf"],
    ["a leading dot is no extension", [".pdf"], ".pdf", ".pdf (1)"],
  ])("%s", async (_label, taken, originalName, expected) => {
    for (const name of taken) await original(name, "other");
    const current = await original("A101.pdf", "mine");
    const target = await restoreOnDisk(current, originalName, nodeFileOps);
    expect(target).toBe(join(dir, expected));
    expect(await readFile(target, "utf8")).toBe("mine");
    for (const name of taken) expect(await readFile(join(dir, name), "utf8")).toBe("other");
  });

  it("rejects when the original is gone", async () => {
    await expect(restoreOnDisk(join(dir, "gone.pdf"), "scan.pdf", nodeFileOps)).rejects.toMatch(/no such file/);
  });
});

describe("exportCopies", () => {
  it("keeps one copy up to date: exported, updated, renamed, unchanged, exported again", async () => {
    const out = join(dir, "out", "nested");
    let file = sessionFile({ metadata: { sheet_number: "A101", sheet_title: "FLOOR PLAN" } });
    const run = async () => {
      const recorded: ExportResult[] = [];
      const [result] = await exportCopies([file], out, DEFAULT_FILENAME_TEMPLATE, 3, 1, (r) => void recorded.push(r), null, deps());
      if (result.outcome !== "unchanged") expect(recorded).toEqual([result]);
      else expect(recorded).toEqual([]);
      if (result.exportedPath && result.outcome !== "unchanged") {
        file = {
          ...file,
          exported_path: result.exportedPath,
          ...(result.exportedRotation !== null ? { exported_rotation: result.exportedRotation } : {}),
        };
      }
      return result;
    };
    const first = join(out, "001 A101 - FLOOR PLAN.pdf");

    expect(await run()).toMatchObject({ outcome: "exported", exportedPath: first, exportedRotation: 0 });
    expect(Buffer.from(await readFile(first)).equals(Buffer.from(processedPdf))).toBe(true);
    expect(downloads).toHaveLength(1);

    file = { ...file, rotation: 90 };
    expect(await run()).toMatchObject({ outcome: "updated", exportedPath: first, exportedRotation: 90 });
    expect(await pageRotations(await readFile(first))).toEqual([90, 180]);
    expect(downloads).toHaveLength(2);

    file = { ...file, metadata: { sheet_number: "A101", sheet_title: "ROOF PLAN" }, effective: { sheet_number: "A101", sheet_title: "ROOF PLAN" } };
    const second = join(out, "001 A101 - ROOF PLAN.pdf");
    expect(await run()).toMatchObject({ outcome: "renamed", exportedPath: second, exportedRotation: null });
    expect(await listing(out)).toEqual(["001 A101 - ROOF PLAN.pdf"]);
    expect(downloads).toHaveLength(2);

    expect(await run()).toMatchObject({ outcome: "unchanged", exportedPath: second, exportedRotation: null });
    expect(downloads).toHaveLength(2);

    await unlink(second);
    expect(await run()).toMatchObject({ outcome: "exported", exportedPath: second, exportedRotation: 90 });
    expect(await pageRotations(await readFile(second))).toEqual([90, 180]);
  });

  it("numbers colliding copies, skips what is not exportable or not selected, and counts only new copies", async () => {
    const same = { sheet_number: "A1" };
    const files = [
      sessionFile({ metadata: same }),
      sessionFile({ metadata: same, status: "processing" }),
      sessionFile({ metadata: same, extraction_method: null }),
      sessionFile({ metadata: same, document_id: "" }),
      sessionFile({ metadata: same }),
      sessionFile({ metadata: same }),
    ];
    const selection = new Set(files.slice(0, 5).map((f) => f.id));
    const results = await exportCopies(files, dir, "{sheet_number}", 3, 1, () => undefined, selection, deps());
    expect(results.map((r) => [r.fileId, r.filename])).toEqual([
      [files[0].id, "A1.pdf"],
      [files[4].id, "A1 (2).pdf"],
    ]);
    expect(filesExportedPayload(results, "manual")).toEqual({ count: 2, mode: "manual" });
  });

  it("writes new copies side by side, numbered and reported in list order, and moves to the next name when one is taken meanwhile", async () => {
    const files = Array.from({ length: 7 }, () => sessionFile({ metadata: { sheet_number: "A1" } }));
    let writing = 0;
    let most = 0;
    let gated = true;
    const finished: string[] = [];
    const gates: Array<() => void> = [];
    const slow: FileOps = {
      ...nodeFileOps,
      async writeNew(path, bytes) {
        writing += 1;
        most = Math.max(most, writing);
        // A stranger takes the last copy's name between its choice and its write.
        if (basename(path) === "A1 (7).pdf") await writeFile(path, "stranger");
        if (gated) await new Promise<void>((resolve) => gates.push(resolve));
        // The order the writes go on in; the disk may end them in any order after that.
        finished.push(basename(path));
        try {
          await nodeFileOps.writeNew(path, bytes);
        } finally {
          writing -= 1;
        }
      },
    };
    const run = exportCopies(files, dir, "{sheet_number}", 3, 1, () => undefined, null, deps({ fs: slow }));
    // The first writes wait until as many are on their way as may be; then they end, last started first.
    while (gates.length < EXPORT_WRITES_IN_FLIGHT) await new Promise((r) => setTimeout(r, 1));
    gated = false;
    for (const open of gates.reverse()) open();
    const results = await run;
    expect(most).toBe(EXPORT_WRITES_IN_FLIGHT);
    expect(finished.slice(0, 4)).toEqual(["A1 (4).pdf", "A1 (3).pdf", "A1 (2).pdf", "A1.pdf"]);
    expect(results.map((r) => [r.fileId, r.outcome, r.filename])).toEqual([
      [files[0].id, "exported", "A1.pdf"],
      [files[1].id, "exported", "A1 (2).pdf"],
      [files[2].id, "exported", "A1 (3).pdf"],
      [files[3].id, "exported", "A1 (4).pdf"],
      [files[4].id, "exported", "A1 (5).pdf"],
      [files[5].id, "exported", "A1 (6).pdf"],
      [files[6].id, "exported", "A1 (8).pdf"],
    ]);
    expect(await readFile(join(dir, "A1 (7).pdf"), "utf8")).toBe("stranger");
    expect(await listing()).toHaveLength(8);
  });

  it("a write that fails leaves its name free and the other copies written", async () => {
    const files = Array.from({ length: 3 }, (_, i) => sessionFile({ metadata: { sheet_number: `B${i}` } }));
    const failing: FileOps = {
      ...nodeFileOps,
      async writeNew(path, bytes) {
        if (basename(path) === "B1.pdf") throw "disk full";
        return nodeFileOps.writeNew(path, bytes);
      },
    };
    const results = await exportCopies(files, dir, "{sheet_number}", 3, 1, () => undefined, null, deps({ fs: failing }));
    expect(results.map((r) => [r.outcome, r.filename, r.exportedPath === null, r.error ?? null])).toEqual([
      ["exported", "B0.pdf", false, null],
      ["failed", "B1.pdf", true, "disk full"],
      ["exported", "B2.pdf", false, null],
    ]);
    expect(await listing()).toEqual(["B0.pdf", "B2.pdf"]);
  });

  it("does not take over a stranger's file, and a copy renamed to make room keeps its collision name", async () => {
    await writeFile(join(dir, "A1.pdf"), "stranger");
    const a = sessionFile({ metadata: { sheet_number: "A1" } });
    const [first] = await exportCopies([a], dir, "{sheet_number}", 3, 1, () => undefined, null, deps());
    expect(first).toMatchObject({ outcome: "exported", filename: "A1 (2).pdf" });
    const recorded = { ...a, exported_path: first.exportedPath, exported_rotation: 0 };
    const [again] = await exportCopies([recorded], dir, "{sheet_number}", 3, 1, () => undefined, null, deps());
    expect(again).toMatchObject({ outcome: "unchanged", filename: "A1 (2).pdf" });
    expect(await readFile(join(dir, "A1.pdf"), "utf8")).toBe("stranger");
  });

  it("makes a new copy in a new folder and leaves the old one", async () => {
    const oldCopy = join(dir, "old", "A1.pdf");
    await nodeFileOps.mkdir(join(dir, "old"));
    await writeFile(oldCopy, "old copy");
    const file = sessionFile({ metadata: { sheet_number: "A1" }, exported_path: oldCopy, exported_rotation: 0 });
    const [result] = await exportCopies([file], join(dir, "new") + "/", "{sheet_number}", 3, 1, () => undefined, null, deps());
    expect(result).toMatchObject({ outcome: "exported", exportedPath: join(dir, "new", "A1.pdf") });
    expect(await readFile(oldCopy, "utf8")).toBe("old copy");
  });

  it("fails per file with the download's reason and tries the folder again after a failure", async () => {
    const files = [
      sessionFile({ document_id: "no-copy", metadata: { sheet_number: "N1" } }),
      sessionFile({ document_id: "gone-1", metadata: { sheet_number: "G1" } }),
      sessionFile({ metadata: { sheet_number: "OK1" } }),
    ];
    const results = await exportCopies(files, dir, "{sheet_number}", 3, 1, () => undefined, null, deps());
    expect(results.map((r) => [r.outcome, r.filename, r.error ?? null, r.exportedPath === null])).toEqual([
      ["failed", "N1.pdf", NO_SEARCHABLE_COPY, true],
      ["failed", "G1.pdf", "Download failed: 404 Not Found", true],
      ["exported", "OK1.pdf", null, false],
    ]);
    expect(autoExportErrorPayload(results)).toEqual({ where: "auto_export", count: 2, message: NO_SEARCHABLE_COPY });
    expect(failureSummary(results, "Export failed")).toEqual({ count: 2, firstError: NO_SEARCHABLE_COPY });

    let mkdirCalls = 0;
    const flaky: FileOps = {
      ...nodeFileOps,
      async mkdir(path) {
        mkdirCalls += 1;
        if (mkdirCalls === 1) throw "mkdir failed: disk busy";
        return nodeFileOps.mkdir(path);
      },
    };
    const out = join(dir, "made-later");
    const two = [sessionFile({ metadata: { sheet_number: "X1" } }), sessionFile({ metadata: { sheet_number: "X2" } })];
    const again = await exportCopies(two, out, "{sheet_number}", 3, 1, () => undefined, null, deps({ fs: flaky }));
    expect(again.map((r) => [r.outcome, r.error ?? null])).toEqual([
      ["failed", "mkdir failed: disk busy"],
      ["exported", null],
    ]);
    expect(mkdirCalls).toBe(2);
  });

  it("a download that hangs holds up only its own copy: the next ones download meanwhile and every copy keeps its place", async () => {
    const files = [
      sessionFile({ metadata: { sheet_number: "A1" } }),
      sessionFile({ document_id: "hangs", metadata: { sheet_number: "H1" } }),
      sessionFile({ metadata: { sheet_number: "A1" } }),
      sessionFile({ metadata: { sheet_number: "B1" } }),
      sessionFile({ metadata: { sheet_number: "C1" } }),
    ];
    const asked: string[] = [];
    let release = () => undefined as void;
    const othersAsked = new Promise<void>((resolve) => (release = resolve));
    const hanging = deps({
      fetch: async (url) => {
        asked.push(url);
        if (asked.filter((u) => !u.endsWith("/hangs")).length === files.length - 1) release();
        if (!url.endsWith("/hangs")) return fetch(url);
        // Fails only once every other copy has been asked for: a run that waits for it first never ends.
        await othersAsked;
        throw new TypeError("Load failed");
      },
    });
    const results = await exportCopies(files, dir, "{sheet_number}", 3, 1, () => undefined, null, hanging);
    expect(results.map((r) => [r.outcome, r.filename, r.error ?? null])).toEqual([
      ["exported", "A1.pdf", null],
      ["failed", "H1.pdf", DOWNLOAD_UNREACHABLE],
      ["exported", "A1 (2).pdf", null],
      ["exported", "B1.pdf", null],
      ["exported", "C1.pdf", null],
    ]);
    expect(await listing()).toEqual(["A1 (2).pdf", "A1.pdf", "B1.pdf", "C1.pdf"]);
  });

  it("a download whose storage cannot be reached says so instead of the platform's text", async () => {
    const file = sessionFile({ metadata: { sheet_number: "A1" } });
    const offline = deps({ fetch: () => Promise.reject(new TypeError("Load failed")) });
    const [result] = await exportCopies([file], dir, "{sheet_number}", 3, 1, () => undefined, null, offline);
    expect(result).toMatchObject({ outcome: "failed", error: DOWNLOAD_UNREACHABLE });
    expect(await listing()).toEqual([]);
  });

  it("a failed download for a new rotation leaves the recorded copy where it was", async () => {
    const copy = join(dir, "A1.pdf");
    await writeFile(copy, "old");
    const file = sessionFile({
      document_id: "gone-2",
      metadata: { sheet_number: "B1" },
      exported_path: copy,
      exported_rotation: 0,
      rotation: 180,
    });
    const [result] = await exportCopies([file], dir, "{sheet_number}", 3, 1, () => undefined, null, deps());
    expect(result.outcome).toBe("failed");
    expect(await listing()).toEqual(["A1.pdf"]);
  });

  /** [label, the file's recorded copy and rotation, what fails, where the failed result says the copy is, its rotation]. */
  const FAILURES_AFTER_A_MOVE: Array<[string, Partial<SessionFile>, "write" | "record", string | null, number | null]> = [
    ["renamed, then the write of its turned pages fails", { exported_path: "A1.pdf", exported_rotation: 0, rotation: 90 }, "write", "B1.pdf", null],
    ["renamed, then recording it fails", { exported_path: "A1.pdf", exported_rotation: 0 }, "record", "B1.pdf", null],
    ["rewritten in place, then recording it fails", { exported_path: "B1.pdf", exported_rotation: 0, rotation: 90 }, "record", "B1.pdf", 90],
    ["written new, then recording it fails", {}, "record", "B1.pdf", 0],
    ["not moved, the write of its turned pages fails", { exported_path: "B1.pdf", exported_rotation: 0, rotation: 90 }, "write", null, null],
  ];

  it.each(FAILURES_AFTER_A_MOVE)("a copy %s: the failure says where the copy is", async (_label, prior, failing, at, rotation) => {
    if (prior.exported_path) await writeFile(join(dir, prior.exported_path), "recorded copy");
    const file = sessionFile({
      metadata: { sheet_number: "B1" },
      ...prior,
      ...(prior.exported_path ? { exported_path: join(dir, prior.exported_path) } : {}),
    });
    const diskFull: FileOps = {
      ...nodeFileOps,
      writeFile: async () => Promise.reject("write_file failed: No space left on device (os error 28)"),
    };
    const onResult = failing === "record" ? () => Promise.reject(new Error("database is locked")) : () => undefined;
    const fs = failing === "write" ? diskFull : nodeFileOps;
    const [result] = await exportCopies([file], dir, "{sheet_number}", 3, 1, onResult, null, deps({ fs }));
    expect(result).toMatchObject({
      outcome: "failed",
      error:
        failing === "write"
          ? "Exporting B1.pdf failed: the disk is full (No space left on device, os error 28)"
          : "Exporting B1.pdf failed: another program is using the database (database is locked)",
      exportedPath: at === null ? null : join(dir, at),
      exportedRotation: rotation,
    });
    expect(await listing()).toEqual(["B1.pdf"]);
  });

  it("builds paths with the folder's own separator", async () => {
    const written: string[] = [];
    const memory: FileOps = {
      exists: async (p) => written.includes(p),
      kind: async () => "file",
      stamp: async () => ({ size: 1, mtimeMs: 0 }),
      contentMark: async () => "",
      sameEntry: async () => false,
      rename: async () => undefined,
      mkdir: async () => undefined,
      writeFile: async (p) => void written.push(p),
      writeNew: async (p) => void written.push(p),
    };
    const file = sessionFile({ metadata: { sheet_number: "A101", sheet_title: "FLOOR PLAN" } });
    for (const folder of ["C:\\Out", "C:\\Out\\", "D:/mixed\\x", "/srv/out"]) {
      await exportCopies([file], folder, DEFAULT_FILENAME_TEMPLATE, 3, 1, () => undefined, null, deps({ fs: memory }));
    }
    expect(written).toEqual([
      "C:\\Out\\001 A101 - FLOOR PLAN.pdf",
      "C:\\Out\\001 A101 - FLOOR PLAN (2).pdf",
      "D:/mixed\\x\\001 A101 - FLOOR PLAN.pdf",
      "/srv/out/001 A101 - FLOOR PLAN.pdf",
    ]);
  });

  it("exports nothing outside the desktop shell", async () => {
    const results = await exportCopies([sessionFile()], dir, "{prefix}", 3, 1, () => undefined, null, deps({ isDesktop: () => false }));
    expect(results).toEqual([]);
    expect(await listing()).toEqual([]);
  });
});

describe("rotatePdfPages", () => {
  it.each([
    [90, [0, 90, 270], [90, 180, 0]],
    [180, [0, 90, 270], [180, 270, 90]],
    [-90, [0, 90, 270], [270, 0, 180]],
    [450, [0, 90, 270], [90, 180, 0]],
  ])("adds %i degrees to every page", async (deg, before, after) => {
    const bytes = await makePdf(before);
    const rotated = await rotatePdfPages(bytes, deg);
    expect(await pageRotations(rotated)).toEqual(after);
    const doc = await PDFDocument.load(rotated);
    expect(doc.getPages().map((p) => p.getWidth())).toEqual([600, 610, 620]);
  });

  it("returns the very same bytes for a turn of 0 or a full turn, without parsing", async () => {
    const notAPdf = new Uint8Array([1, 2, 3]);
    expect(await rotatePdfPages(notAPdf, 0)).toBe(notAPdf);
    expect(await rotatePdfPages(notAPdf, 360)).toBe(notAPdf);
    await expect(rotatePdfPages(notAPdf, 90)).rejects.toThrow();
  });
});

describe("helpers", () => {
  it.each([
    ["C:\\Drawings\\A-101.pdf", "A-101.pdf"],
    ["/home/u/a%20b.pdf", "a%20b.pdf"],
    ["mixed/dir\\name.pdf", "name.pdf"],
    ["plain.pdf", "plain.pdf"],
    ["/ends/with/", ""],
  ])("lastPathSegment(%j) = %j", (path, expected) => {
    expect(lastPathSegment(path)).toBe(expected);
  });

  it.each([
    ["A101.pdf", 2, "A101 (2).pdf"],
    ["a.b.pdf", 3, "a.b (3).pdf"],
    ["notes", 2, "notes (2)"],
    [".pdf", 2, " (2).pdf"],
  ])("collisionName(%j, %i) = %j", (name, k, expected) => {
    expect(collisionName(name, k)).toBe(expected);
  });

  it.each([
    ["scan01.pdf", "scan01 (1).pdf"],
    [".pdf", ".pdf (1)"],
    ["notes", "notes (1)"],
  ])("restoreCollisionName(%j, 1) = %j", (name, expected) => {
    expect(restoreCollisionName(name, 1)).toBe(expected);
  });

  it.each<[Partial<SessionFile>, boolean]>([
    [{}, true],
    [{ status: "processing" }, false],
    [{ extraction_method: null }, false],
    [{ document_id: null }, false],
    [{ document_id: "" }, false],
  ])("isExportable(%j) = %s", (patch, expected) => {
    expect(isExportable(sessionFile(patch))).toBe(expected);
  });

  it("counts only new copies in files_exported", () => {
    const r = (outcome: ExportResult["outcome"], error?: string): ExportResult => ({
      fileId: "x",
      filename: "x.pdf",
      exportedPath: null,
      outcome,
      exportedRotation: null,
      error,
    });
    const results = [r("exported"), r("updated"), r("updated"), r("renamed"), r("unchanged")];
    expect(filesExportedPayload(results, "auto")).toEqual({ count: 1, mode: "auto" });
    expect(filesExportedPayload([r("updated")], "auto")).toBeNull();
    expect(autoExportErrorPayload(results)).toBeNull();
    expect(autoExportErrorPayload([r("failed"), r("failed", "disk full")])).toEqual({
      where: "auto_export",
      count: 2,
      message: "Export failed",
    });
  });
});
