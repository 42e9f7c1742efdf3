// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./api";
import {
  baseName,
  BROWSER_FOLDER,
  downloadInBrowser,
  getLocalFileSize,
  isNativePath,
  localFileExists,
  NOT_AVAILABLE_MESSAGE,
  openPathExternal,
  pickFolder,
  pickPdfFiles,
  readLocalFile,
  registerPickedFile,
  revealCommandLabel,
  revealInFileManager,
  sanitizeSaveName,
  saveBytesWithDialog,
  saveFileCopyWithDialog,
  uploadLocalFile,
  EMPTY_FILE_ERROR,
  FOLDER_NOT_FILE_ERROR,
  measureUploadableFile,
  NOT_REGULAR_FILE_ERROR,
  pathKind,
  sameDirectoryEntry,
  writeFileBytes,
  writeNewFileBytes,
} from "./fileAccess";
import { type Standin, startStandin } from "./testStandin";

type Call = { cmd: string; args: unknown };

/** A desktop bridge answering each command from `answers` (a function may throw a plain string). */
function useDesktopShell(answers: Record<string, unknown | ((args: unknown) => unknown)>): Call[] {
  const calls: Call[] = [];
  window.__AMBREL__ = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      return typeof answer === "function" ? answer(args) : answer;
    },
    fileUrl: (p) => p,
  };
  return calls;
}

const pdf = (text: string, name = "A 101.pdf") => new File([text], name, { type: "application/pdf" });

afterEach(() => {
  delete window.__AMBREL__;
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("paths and names", () => {
  it.each([
    ["C:\\Drawings\\A-101.pdf", "A-101.pdf"],
    ["/home/u/Drawings/A-101.pdf", "A-101.pdf"],
    ["C:\\Drawings\\", "C:\\Drawings\\"],
    ["", ""],
    ["A-101.pdf", "A-101.pdf"],
    ["C:\\Scans\\A%20101.pdf", "A%20101.pdf"],
    ["browser-file://7/A%20101.pdf", "A 101.pdf"],
    ["browser-file://8/100%25%20done%E2%9C%93.pdf", "100% done✓.pdf"],
    ["browser-file://9/bad%E0%A4%A.pdf", "bad%E0%A4%A.pdf"],
  ])("baseName(%j) is %j", (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it("numbers picked files from 1 and encodes their names", () => {
    const first = registerPickedFile(pdf("x"), "A 101 (rev).pdf");
    const second = registerPickedFile(pdf("y"), "A 101 (rev).pdf");
    const [n1, n2] = [first, second].map((h) => Number(/^browser-file:\/\/(\d+)\//.exec(h)?.[1]));
    expect(n2).toBe(n1 + 1);
    expect(first).toBe(`browser-file://${n1}/A%20101%20(rev).pdf`);
    expect(second).not.toBe(first);
    expect(baseName(second)).toBe("A 101 (rev).pdf");
    expect(registerPickedFile(pdf("z"), "dir/x\\y#?.pdf")).toMatch(/\/dir%2Fx%5Cy%23%3F\.pdf$/);
  });

  it("tells native paths from picked-file handles only in the desktop shell", () => {
    expect(isNativePath("C:\\a.pdf")).toBe(false);
    useDesktopShell({});
    expect([isNativePath("C:\\a.pdf"), isNativePath(""), isNativePath(null), isNativePath("browser-file://1/a.pdf")]).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });

  it.each([
    ["A/B:C?.pdf", "A_B_C_.pdf"],
    ['<a>|"b"*\\c.pdf', '_a___b___c.pdf'],
    ["  Sheet\t  A-101\n\u00a0Plan.pdf ", "Sheet A-101 Plan.pdf"],
    ["   ", "Untitled"],
    ["", "Untitled"],
  ])("sanitizeSaveName(%j) is %j", (name, want) => {
    expect(sanitizeSaveName(name)).toBe(want);
  });

  it("labels the reveal command by the user agent", () => {
    expect(revealCommandLabel()).toBe("Show in Explorer");
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    expect(revealCommandLabel()).toBe("Reveal in Finder");
  });
});

describe("browser route", () => {
  it("reads and measures picked files; an unknown handle is not found", async () => {
    const handle = registerPickedFile(pdf("%PDF-1.7 hello"), "a.pdf");
    expect(new TextDecoder().decode(await readLocalFile(handle))).toBe("%PDF-1.7 hello");
    expect(await getLocalFileSize(handle)).toBe(14);
    expect(await localFileExists(handle)).toBe(true);
    expect(await localFileExists("C:\\a.pdf")).toBe(false);
    await expect(getLocalFileSize("browser-file://999/x.pdf")).rejects.toThrow("File not found: browser-file://999/x.pdf");
    await expect(readLocalFile("C:\\x.pdf")).rejects.toThrow("File not found: C:\\x.pdf");
  });

  it("picks PDFs through a hidden file input, in the browser's order, or none when cancelled", async () => {
    const picking = pickPdfFiles();
    const input = document.body.querySelector("input")!;
    expect([input.type, input.accept, input.multiple, input.style.display]).toEqual(["file", "application/pdf,.pdf", true, "none"]);
    Object.defineProperty(input, "files", { value: [pdf("1", "B.pdf"), pdf("2", "A.pdf")] });
    input.dispatchEvent(new Event("change"));
    const handles = await picking;
    expect(handles.map(baseName)).toEqual(["B.pdf", "A.pdf"]);
    expect(await getLocalFileSize(handles[1])).toBe(1);
    expect(document.body.querySelector("input")).toBeNull();

    const cancelled = pickPdfFiles();
    document.body.querySelector("input")!.dispatchEvent(new Event("cancel"));
    expect(await cancelled).toEqual([]);
    expect(document.body.querySelector("input")).toBeNull();
  });

  it("answers the Downloads folder and refuses reveal and open", async () => {
    expect(await pickFolder()).toBe(BROWSER_FOLDER);
    await expect(revealInFileManager("/a.pdf")).rejects.toThrow(NOT_AVAILABLE_MESSAGE);
    await expect(openPathExternal("/a.pdf")).rejects.toThrow(NOT_AVAILABLE_MESSAGE);
  });

  it("downloads through a temporary link whose address is revoked 1000 ms later", async () => {
    vi.useFakeTimers();
    const created: Blob[] = [];
    const revoked: string[] = [];
    Object.assign(URL, {
      createObjectURL: (b: Blob) => (created.push(b), "blob:x/1"),
      revokeObjectURL: (u: string) => revoked.push(u),
    });
    const clicks: Array<[string, string, boolean]> = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push([this.href, this.download, this.isConnected]);
    });
    expect(await saveBytesWithDialog("A/B.pdf", new Uint8Array([1, 2, 3]))).toBe("A/B.pdf");
    expect(clicks).toEqual([["blob:x/1", "A/B.pdf", true]]);
    expect(created[0].type).toBe("application/pdf");
    expect(created[0].size).toBe(3);
    expect(document.body.querySelector("a")).toBeNull();
    vi.advanceTimersByTime(999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(["blob:x/1"]);
    downloadInBrowser("x.pdf", new Uint8Array());
    expect(clicks).toHaveLength(2);
  });

  it("saves a copy of a picked file as its bytes, downloaded", async () => {
    const created: Blob[] = [];
    Object.assign(URL, { createObjectURL: (b: Blob) => (created.push(b), "blob:x/2"), revokeObjectURL: () => undefined });
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    expect(await saveFileCopyWithDialog("C.pdf", registerPickedFile(pdf("%PDF-1.7"), "C.pdf"))).toBe("C.pdf");
    expect(names).toEqual(["C.pdf"]);
    expect(created.map((b) => b.size)).toEqual([8]);
  });
});

describe("browser upload to the stand-in storage", () => {
  let standin: Standin;
  let api: ApiClient;

  beforeAll(async () => {
    standin = await startStandin({ storageScheme: "http", storageHost: "127.0.0.1" });
    api = new ApiClient({ defaultBase: standin.apiBase });
  });

  afterAll(async () => {
    await standin?.close();
  });

  afterEach(() => standin.reset());

  it("PUTs the picked file with its content type and reports fractions", async () => {
    const body = "%PDF-1.4\n" + "x".repeat(200_000);
    const handle = registerPickedFile(pdf(body, "S.pdf"), "S.pdf");
    const ticket = await api.requestUploadUrl("S.pdf", body.length, "application/pdf");
    const progress: number[] = [];
    await uploadLocalFile(handle, ticket.uploadUrl, "application/pdf", (p) => progress.push(p));
    const put = standin.requests.find((r) => r.server === "storage" && r.method === "PUT");
    expect(put?.headers["content-type"]).toBe("application/pdf");
    expect(put?.size).toBe(body.length);
    // jsdom sends no upload progress events; the fractions are covered below.
    expect(progress.every((p) => p >= 0 && p <= 1)).toBe(true);
  });

  it("reports progress at most once per whole percent, with the exact fraction, and nothing after completion", async () => {
    const sent: Array<[number, number]> = [
      [0, 1000],
      [3, 1000],
      [10, 1000],
      [14, 1000],
      [500, 1000],
      [1000, 1000],
    ];
    class ScriptedRequest {
      upload: { onprogress?: (e: ProgressEvent) => void } = {};
      onload?: () => void;
      status = 200;
      statusText = "OK";
      headers: Record<string, string> = {};
      open() {}
      setRequestHeader(k: string, v: string) {
        this.headers[k] = v;
      }
      send() {
        for (const [loaded, total] of sent) {
          this.upload.onprogress?.({ lengthComputable: true, loaded, total } as ProgressEvent);
        }
        this.upload.onprogress?.({ lengthComputable: false, loaded: 0, total: 0 } as ProgressEvent);
        this.onload?.();
      }
    }
    vi.stubGlobal("XMLHttpRequest", ScriptedRequest);
    const progress: number[] = [];
    await uploadLocalFile(registerPickedFile(pdf("x"), "x.pdf"), "http://s/x", "application/pdf", (p) => progress.push(p));
    vi.unstubAllGlobals();
    expect(progress).toEqual([0, 0.01, 0.5, 1]);
  });

  it("fails with the status of a refused upload", async () => {
    standin.setKnobs({ failures: [{ endpoint: "put", kind: "403" }] });
    const handle = registerPickedFile(pdf("%PDF"), "S.pdf");
    const ticket = await api.requestUploadUrl("S.pdf", 4, "application/pdf");
    await expect(uploadLocalFile(handle, ticket.uploadUrl, "application/pdf")).rejects.toThrow("Upload 403 Forbidden");
  });

  it("fails with the network text when nothing answers", async () => {
    const handle = registerPickedFile(pdf("%PDF"), "S.pdf");
    await expect(uploadLocalFile(handle, "http://127.0.0.1:9/up/x", "application/pdf")).rejects.toThrow(
      "Upload network error",
    );
  });
});

describe("desktop route", () => {
  it("reads bytes answered as a byte array or as JSON numbers", async () => {
    const calls = useDesktopShell({ read_local_file: (a: unknown) => ((a as { path: string }).path === "/a" ? [37, 80] : new Uint8Array([1])) });
    expect(Array.from(await readLocalFile("/a"))).toEqual([37, 80]);
    expect(Array.from(await readLocalFile("/b"))).toEqual([1]);
    expect(calls[0]).toEqual({ cmd: "read_local_file", args: { path: "/a" } });
  });

  it("passes host rejections through unchanged", async () => {
    useDesktopShell({
      file_size: () => {
        throw "metadata failed: No such file or directory (os error 2)";
      },
      upload_file: () => {
        throw "PUT failed: connection reset";
      },
    });
    await expect(getLocalFileSize("/missing.pdf")).rejects.toBe("metadata failed: No such file or directory (os error 2)");
    const progress: number[] = [];
    await expect(uploadLocalFile("/a.pdf", "https://x", "application/pdf", (p) => progress.push(p))).rejects.toBe("PUT failed: connection reset");
    expect(progress).toEqual([]);
  });

  const signing = "<StringToSign>" + "PUT\n\napplication/pdf\n".repeat(12) + "</StringToSign>";
  it.each([
    [
      "the storage's XML error",
      `S3 403: <?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>AccessDenied</Code><Message>Access Denied</Message>${signing}<RequestId>1F2E</RequestId></Error>`,
      "Upload refused (HTTP 403 AccessDenied): Access Denied",
    ],
    [
      "an excerpt cut inside the message",
      `S3 403: <?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>SignatureDoesNotMatch</Code><Message>The request signature we calcul`,
      "Upload refused (HTTP 403 SignatureDoesNotMatch)",
    ],
    [
      "escaped text and another wording of the status",
      "upload refused: HTTP 400 Bad Request: <Error><Code>EntityTooLarge</Code><Message>Your proposed upload exceeds the maximum allowed size &amp; was refused</Message></Error>",
      "Upload refused (HTTP 400 EntityTooLarge): Your proposed upload exceeds the maximum allowed size & was refused",
    ],
    ["an XML body without code or message", "S3 503: <Error></Error>", "Upload refused (HTTP 503)"],
    ["a text without XML", "S3 500: Internal Server Error", "S3 500: Internal Server Error"],
  ])("a refused upload with %s gives its status and a short text", async (_label, hostText, expected) => {
    useDesktopShell({
      upload_file: () => {
        throw hostText;
      },
    });
    await expect(uploadLocalFile("/a.pdf", "https://x", "application/pdf")).rejects.toBe(expected);
  });

  it("uploads through the host and reports 1 once, after success", async () => {
    const progress: number[] = [];
    const calls = useDesktopShell({
      upload_file: () => {
        expect(progress).toEqual([]);
        return null;
      },
      file_size: 1234,
    });
    await uploadLocalFile("/a.pdf", "https://b.storage/x?sig=1", "application/pdf", (p) => progress.push(p));
    expect(progress).toEqual([1]);
    expect(calls).toEqual([{ cmd: "upload_file", args: { path: "/a.pdf", url: "https://b.storage/x?sig=1", contentType: "application/pdf" } }]);
    expect(await getLocalFileSize("/a.pdf")).toBe(1234);
  });

  it.each([
    [{ isFile: true, isDirectory: false, size: 12 }, 12],
    [{ isFile: true, isDirectory: false, size: 0 }, EMPTY_FILE_ERROR],
    [{ isFile: false, isDirectory: true, size: 4096 }, FOLDER_NOT_FILE_ERROR],
    [{ isFile: false, isDirectory: false, size: 0 }, NOT_REGULAR_FILE_ERROR],
  ])("measures an uploadable file from its metadata (%j)", async (info, want) => {
    const calls = useDesktopShell({ "plugin:fs|stat": info });
    if (typeof want === "number") expect(await measureUploadableFile("/a.pdf")).toBe(want);
    else await expect(measureUploadableFile("/a.pdf")).rejects.toThrow(want);
    expect(calls).toEqual([{ cmd: "plugin:fs|stat", args: { path: "/a.pdf" } }]);
  });

  it.each([
    [false, { isFile: true, isDirectory: false }, "missing"],
    [true, { isFile: true, isDirectory: false }, "file"],
    [true, { isFile: false, isDirectory: true }, "folder"],
    [true, { isFile: false, isDirectory: false }, "other"],
  ])("tells what a path leads to (exists %s, %j): %s", async (exists, info, want) => {
    useDesktopShell({ "plugin:fs|exists": exists, "plugin:fs|stat": info });
    expect(await pathKind("/a/x.pdf")).toBe(want);
  });

  it.each([
    ["one entry in two spellings", { dev: 1, ino: 7, nlink: 1 }, { dev: 1, ino: 7, nlink: 1 }, true],
    ["another file", { dev: 1, ino: 7, nlink: 1 }, { dev: 1, ino: 8, nlink: 1 }, false],
    ["the same number on another device", { dev: 1, ino: 7, nlink: 1 }, { dev: 2, ino: 7, nlink: 1 }, false],
    ["a second hard link", { dev: 1, ino: 7, nlink: 2 }, { dev: 1, ino: 7, nlink: 2 }, false],
  ])("two names are one directory entry only for %s", async (_label, a, b, want) => {
    const calls = useDesktopShell({ "plugin:fs|lstat": (args: unknown) => ((args as { path: string }).path === "/d/a101.pdf" ? a : b) });
    expect(await sameDirectoryEntry("/d/a101.pdf", "/d/A101.pdf")).toBe(want);
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:fs|lstat", "plugin:fs|lstat"]);
  });

  it("writes new files with the host's create-new mode, and replaces only when asked to", async () => {
    const calls = useDesktopShell({ "plugin:fs|write_file": null });
    const bytes = new Uint8Array([1]);
    await writeNewFileBytes("/out/a.pdf", bytes);
    await writeFileBytes("/out/b.pdf", bytes);
    expect(calls).toEqual([
      { cmd: "plugin:fs|write_file", args: { path: "/out/a.pdf", data: bytes, options: { createNew: true } } },
      { cmd: "plugin:fs|write_file", args: { path: "/out/b.pdf", data: bytes } },
    ]);
  });

  it("an empty picked file is refused before anything is sent", async () => {
    await expect(measureUploadableFile(registerPickedFile(pdf(""), "a.pdf"))).rejects.toThrow(EMPTY_FILE_ERROR);
  });

  it("still takes picked-file handles through the browser route", async () => {
    const calls = useDesktopShell({});
    const handle = registerPickedFile(pdf("abc"), "a.pdf");
    expect(await getLocalFileSize(handle)).toBe(3);
    expect(calls).toEqual([]);
  });

  it("answers false when the existence check fails", async () => {
    useDesktopShell({
      "plugin:fs|exists": (a: unknown) => {
        if ((a as { path: string }).path === "/denied") throw "forbidden path: /denied";
        return (a as { path: string }).path === "/yes";
      },
    });
    expect([await localFileExists("/yes"), await localFileExists("/no"), await localFileExists("/denied")]).toEqual([true, false, false]);
  });

  it.each([
    { answer: "/d/a.pdf", want: ["/d/a.pdf"] },
    { answer: ["/d/a.pdf", "/d/b.pdf"], want: ["/d/a.pdf", "/d/b.pdf"] },
    { answer: null, want: [] },
  ])("picks PDFs through the dialog plugin ($answer)", async ({ answer, want }) => {
    const calls = useDesktopShell({ "plugin:dialog|open": answer });
    expect(await pickPdfFiles()).toEqual(want);
    expect(calls[0].args).toEqual({
      options: { multiple: true, filters: [{ name: "PDF Files", extensions: ["pdf"] }, { name: "All Files", extensions: ["*"] }] },
    });
  });

  it("picks one folder, or null when cancelled", async () => {
    const calls = useDesktopShell({ "plugin:dialog|open": "/out" });
    expect(await pickFolder()).toBe("/out");
    expect(calls[0].args).toEqual({ options: { directory: true, multiple: false } });
    useDesktopShell({ "plugin:dialog|open": null });
    expect(await pickFolder()).toBeNull();
  });

  it("saves through the save dialog and the file-system plugin, or writes nothing when cancelled", async () => {
    let calls = useDesktopShell({ "plugin:dialog|save": null });
    expect(await saveBytesWithDialog("A-101: Plan.pdf", new Uint8Array([1]))).toBeNull();
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save"]);
    expect(calls[0].args).toEqual({ options: { defaultPath: "A-101_ Plan.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } });

    calls = useDesktopShell({ "plugin:dialog|save": "/d/out.pdf", "plugin:fs|write_file": null });
    const bytes = new Uint8Array([37, 80, 68, 70]);
    expect(await saveBytesWithDialog("x.pdf", bytes)).toBe("/d/out.pdf");
    expect(calls[1]).toEqual({ cmd: "plugin:fs|write_file", args: { path: "/d/out.pdf", data: bytes } });
  });

  it("saves a copy of a local file by the host's copy, never reading its bytes, or copies nothing when cancelled", async () => {
    let calls = useDesktopShell({ "plugin:dialog|save": null });
    expect(await saveFileCopyWithDialog("A-101: Plan.pdf", "/d/A-101.pdf")).toBeNull();
    expect(calls).toEqual([
      { cmd: "plugin:dialog|save", args: { options: { defaultPath: "A-101_ Plan.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } } },
    ]);

    calls = useDesktopShell({ "plugin:dialog|save": "/e/out.pdf", "plugin:fs|copy_file": null });
    expect(await saveFileCopyWithDialog("A-101.pdf", "/d/A-101.pdf")).toBe("/e/out.pdf");
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save", "plugin:fs|copy_file"]);
    expect(calls[1].args).toEqual({ fromPath: "/d/A-101.pdf", toPath: "/e/out.pdf" });

    calls = useDesktopShell({ "plugin:dialog|save": "/e/out.pdf", "plugin:fs|copy_file": () => Promise.reject("failed to copy file") });
    await expect(saveFileCopyWithDialog("A-101.pdf", "/d/gone.pdf")).rejects.toBe("failed to copy file");
  });

  it("reveals and opens native paths only", async () => {
    const calls = useDesktopShell({ reveal_in_file_manager: null, open_path_external: null });
    await revealInFileManager("/d/a.pdf");
    await openPathExternal("/d/a.pdf");
    await expect(revealInFileManager("")).rejects.toThrow(NOT_AVAILABLE_MESSAGE);
    await expect(openPathExternal("browser-file://1/a.pdf")).rejects.toThrow(NOT_AVAILABLE_MESSAGE);
    expect(calls).toEqual([
      { cmd: "reveal_in_file_manager", args: { path: "/d/a.pdf" } },
      { cmd: "open_path_external", args: { path: "/d/a.pdf" } },
    ]);
  });
});
