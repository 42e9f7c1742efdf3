// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DocumentPrefetch, PreparedDocument } from "./documentPrefetch";
import type { PdfLoadingTask } from "./pdfjsLoader";
import { ReadFailure } from "./readFailure";
import type { ViewerDocument } from "./types";
import { RESET_FLAGS, useDocumentLoad, type DocumentLoadHost, type LoadFlags } from "./useDocumentLoad";

function viewerDoc(id: string): ViewerDocument {
  return { documentId: `d-${id}`, fileId: id, filename: `${id}.pdf`, status: "completed", fileSizeMb: 0, createdAt: "", localPath: `/d/${id}.pdf`, rotation: 0 };
}

/** A file made ready ahead for each key, and the viewer's side of the load. */
function viewer() {
  const prepared = new Map<string, PreparedDocument & { destroyed: number }>();
  const prefetch = {
    take: async (doc: ViewerDocument) => {
      const p = {
        key: doc.fileId,
        localPath: doc.localPath!,
        doc: { numPages: 2, getPage: async () => Promise.reject(new Error("not drawn here")), destroy: async () => undefined },
        page: null,
        readFailure: new ReadFailure(),
        destroyed: 0,
        task: null as unknown as PdfLoadingTask,
      };
      p.task = { destroy: async () => void (p.destroyed += 1) } as unknown as PdfLoadingTask;
      prepared.set(doc.fileId, p);
      return p;
    },
  } as unknown as DocumentPrefetch;
  let flags: LoadFlags = RESET_FLAGS;
  let current: ViewerDocument | null = null;
  const opened: string[] = [];
  const host: Omit<DocumentLoadHost, "appliedKey"> = {
    currentDocument: () => current,
    prefetch,
    setFlags: (f) => (flags = typeof f === "function" ? f(flags) : f),
    onSwitch: () => undefined,
    onOpened: (next) => void opened.push(String(next.doc.numPages)),
    onDrop: vi.fn(),
  };
  function Viewer({ appliedKey }: { appliedKey: string | null }) {
    useDocumentLoad({ ...host, appliedKey });
    return null;
  }
  const show = (doc: ViewerDocument) => {
    current = doc;
    return <Viewer appliedKey={doc.fileId} />;
  };
  return { prepared, show, opened, host, flags: () => flags };
}

afterEach(() => {
  cleanup();
});

describe("useDocumentLoad", () => {
  it("a range read that fails after the document was opened drops it and shows the load error", async () => {
    const v = viewer();
    render(v.show(viewerDoc("a")));
    await vi.waitFor(() => expect(v.opened).toHaveLength(1));
    const a = v.prepared.get("a")!;
    const drops = vi.mocked(v.host.onDrop).mock.calls.length;
    act(() => a.readFailure.report(new Error("the file could no longer be read (HTTP 404)")));
    expect(v.flags().loadError).toBe("the file could no longer be read (HTTP 404)");
    expect(a.destroyed).toBe(1);
    expect(v.host.onDrop).toHaveBeenCalledTimes(drops + 1);
  });

  it("a failure of a document no longer shown changes nothing", async () => {
    const v = viewer();
    const view = render(v.show(viewerDoc("a")));
    await vi.waitFor(() => expect(v.opened).toHaveLength(1));
    view.rerender(v.show(viewerDoc("b")));
    await vi.waitFor(() => expect(v.opened).toHaveLength(2));
    act(() => v.prepared.get("a")!.readFailure.report(new Error("gone")));
    expect(v.flags().loadError).toBeNull();
    expect(v.prepared.get("b")!.destroyed).toBe(0);
  });
});
