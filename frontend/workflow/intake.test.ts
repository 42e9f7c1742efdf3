// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../services/api";
import { DRAG_DROP_EVENT, HOST_EVENT, type DragDropPayload } from "../services/bindings";
import { readLocalFile } from "../services/fileAccess";
import { addFailedToast, addFilesFromDialog, isPdfName, watchFileDrops, type IntakeToast } from "./intake";
import { type SessionStoreHook } from "./sessionStore";
import { freshDatabase, installHost, makeStore, resetAll } from "./sessionTestKit";

let useSessionStore: SessionStoreHook;

type Invoke = (cmd: string, args: Record<string, unknown>) => unknown;

const desktop = (invoke: Invoke) => installHost(invoke).calls;

function recorder() {
  const seen: Array<string | string[]> = [];
  return {
    seen,
    handlers: {
      onEnter: () => seen.push("enter"),
      onLeave: () => seen.push("leave"),
      onDrop: (paths: string[]) => seen.push(paths),
    },
  };
}

afterEach(() => {
  resetAll();
  vi.restoreAllMocks();
});

describe("isPdfName", () => {
  it.each([
    ["plan.pdf", true], ["PLAN.PDF", true], ["plan.Pdf", true], ["C:\\Jobs\\a.pdf", true],
    ["plan.pdf.txt", false], ["plan", false], ["folder", false], ["pdf", false], [".pdf", true],
  ])("%s → %s", (name, want) => {
    expect(isPdfName(name)).toBe(want);
  });
});

describe("watchFileDrops in the desktop shell", () => {
  it("maps the window's drag events and keeps only PDF paths of a drop", async () => {
    const calls = desktop((cmd) => (cmd === "plugin:event|listen" ? 7 : null));
    const { seen, handlers } = recorder();
    const stop = watchFileDrops(handlers);
    await vi.waitFor(() => expect(calls[0]).toEqual(["plugin:event|listen", { event: DRAG_DROP_EVENT }]), { timeout: 5000 });
    const emit = (payload: Partial<DragDropPayload>) =>
      window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: DRAG_DROP_EVENT, id: 7, payload } }));
    emit({ type: "enter", paths: [] });
    emit({ type: "over", paths: [] });
    emit({ type: "leave", paths: [] });
    emit({ type: "drop", paths: ["/d/a.pdf", "/d/notes.txt", "/d/B.PDF", "/d/folder"] });
    emit({ type: "drop", paths: ["/d/folder"] });
    expect(seen).toEqual(["enter", "enter", "leave", ["/d/a.pdf", "/d/B.PDF"], []]);
    stop();
    emit({ type: "enter", paths: [] });
    expect(seen).toHaveLength(5);
    await vi.waitFor(() => expect(calls.map(([c]) => c)).toContain("plugin:event|unlisten"), { timeout: 5000 });
  });
});

describe("watchFileDrops in a browser", () => {
  function dragEvent(type: string, files: File[] | null, relatedTarget: EventTarget | null = null) {
    const e = new Event(type, { cancelable: true }) as Event & Record<string, unknown>;
    e.dataTransfer = files === null ? { types: ["text/plain"], files: [] } : { types: ["Files"], files };
    e.relatedTarget = relatedTarget;
    return e;
  }

  it("registers dropped PDFs as picked files and ignores drags without files", async () => {
    const { seen, handlers } = recorder();
    const stop = watchFileDrops(handlers);
    const over = dragEvent("dragover", []);
    window.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    window.dispatchEvent(dragEvent("dragover", null));
    window.dispatchEvent(dragEvent("dragleave", [], document.body));
    window.dispatchEvent(dragEvent("dragleave", []));
    const drop = dragEvent("drop", [new File(["%PDF-a"], "a.pdf"), new File(["x"], "a.txt"), new File(["%PDF-b"], "B.PDF")]);
    window.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
    window.dispatchEvent(dragEvent("drop", [new File(["x"], "only.txt")]));
    const handles = seen[3] as string[];
    expect(handles).toHaveLength(2);
    expect(new TextDecoder().decode(await readLocalFile(handles[1]))).toBe("%PDF-b");
    expect(seen).toEqual(["enter", "leave", "leave", handles, "leave"]);
    stop();
    window.dispatchEvent(dragEvent("dragover", []));
    expect(seen).toHaveLength(5);
  });
});

describe("addFilesFromDialog", () => {
  let raw: ReturnType<typeof freshDatabase>;
  beforeEach(() => {
    raw = freshDatabase();
    useSessionStore = makeStore();
  });

  it("adds every picked file, whatever its extension, and uploads it", async () => {
    vi.spyOn(api, "requestUploadUrl").mockRejectedValue(new Error("offline"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    desktop((cmd, args) => {
      if (cmd === "plugin:dialog|open") return ["/d/a.pdf", "/d/scan.tif"];
      if (cmd === "plugin:fs|stat") return { isFile: true, isDirectory: false, size: String(args.path).length };
      return null;
    });
    await useSessionStore.getState().initialize();
    await addFilesFromDialog(useSessionStore);
    const files = useSessionStore.getState().files;
    expect(files.map((f) => [f.filename, f.status, f.error])).toEqual([
      ["a.pdf", "failed", "offline"],
      ["scan.tif", "failed", "offline"],
    ]);
  });

  it("says why a failing dialog added nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    desktop(() => Promise.reject("dialog failed: no display"));
    const toasts: IntakeToast[] = [];
    await addFilesFromDialog(useSessionStore, (t) => toasts.push(t));
    expect(toasts).toEqual([{ intent: "error", title: "Couldn’t add files", body: "The files could not be added: dialog failed: no display" }]);
    expect(useSessionStore.getState().files).toEqual([]);
  });

  it("says which files a database that refuses the rows did not add, and why, and adds the others", async () => {
    vi.spyOn(api, "requestUploadUrl").mockRejectedValue(new Error("offline"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    desktop((cmd, args) => {
      if (cmd === "plugin:dialog|open") return ["/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/d.pdf"];
      if (cmd === "plugin:fs|stat") return { isFile: true, isDirectory: false, size: String(args.path).length };
      return null;
    });
    await useSessionStore.getState().initialize();
    // The real database refuses some rows as a full disk would.
    (await raw()).raw.run(
      "CREATE TRIGGER refuse BEFORE INSERT ON session_files WHEN NEW.filename <> 'a.pdf' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
    );
    const toasts: IntakeToast[] = [];
    await addFilesFromDialog(useSessionStore, (t) => toasts.push(t));
    expect(toasts).toEqual([
      {
        intent: "error",
        title: "Couldn’t add 3 files",
        body: "b.pdf was not added: the disk is full (database or disk is full). 2 more files were not added either.",
      },
    ]);
    expect(useSessionStore.getState().files.map((f) => f.filename)).toEqual(["a.pdf"]);
    expect(addFailedToast([{ name: "b.pdf", err: "database or disk is full" }])?.title).toBe("Couldn’t add 1 file");
  });
});
