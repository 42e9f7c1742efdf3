// @vitest-environment jsdom
// How store changes reach React: at most once per frame, and a row only when its own file changed.
import { act, cleanup, render } from "@testing-library/react";
import { memo } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addAndUploadFiles } from "./intake";
import type { SessionFile } from "./sessionFile";
import type { SessionStoreHook } from "./sessionStore";
import { documentStatus, fileSizeCommand, freshDatabase, installHost, makeStore, resetAll, statCommand, tempFolder } from "./sessionTestKit";

/** Frames drawn by hand: components hear of changes only when the test draws one. */
function manualFrames() {
  const waiting: Array<() => void> = [];
  let drawing = false;
  let drawn = 0;
  return {
    schedule: (callback: () => void) => void waiting.push(callback),
    get drawing() {
      return drawing;
    },
    get drawn() {
      return drawn;
    },
    draw() {
      act(() => {
        drawing = true;
        drawn += 1;
        for (const callback of waiting.splice(0)) callback();
      });
      drawing = false;
    },
  };
}

let folder: ReturnType<typeof tempFolder>;
let frames: ReturnType<typeof manualFrames>;
let session: SessionStoreHook;
let statuses: (ids: string[]) => ReturnType<typeof documentStatus>[];

const renders = { page: 0, pageOutsideFrames: 0, rows: new Map<string, number>() };

const Row = memo(function Row({ file }: { file: SessionFile }) {
  renders.rows.set(file.id, (renders.rows.get(file.id) ?? 0) + 1);
  return <li>{`${file.filename} ${file.status}`}</li>;
});

function Page() {
  const files = session((s) => s.files);
  renders.page += 1;
  if (!frames.drawing) renders.pageOutsideFrames += 1;
  return (
    <ul>
      {files.map((f) => (
        <Row key={f.id} file={f} />
      ))}
    </ul>
  );
}

beforeEach(async () => {
  freshDatabase();
  frames = manualFrames();
  folder = tempFolder();
  let tickets = 0;
  statuses = (ids) => ids.map((d) => documentStatus(d, "processing", { processingStage: "processing" }));
  session = makeStore({
    frames: frames.schedule,
    api: {
      requestUploadUrl: async () => ({ documentId: `doc-${++tickets}`, uploadUrl: `https://bucket.example.test/up/${tickets}`, expiresAt: "" }),
      confirmUpload: async () => null,
      getDocumentStatuses: async (ids) => statuses(ids),
      getDocument: async () => ({}) as never,
    },
  });
  installHost({ file_size: fileSizeCommand, "plugin:fs|stat": statCommand, upload_file: () => null });
  renders.page = 0;
  renders.pageOutsideFrames = 0;
  renders.rows.clear();
  await session.getState().initialize();
  render(<Page />);
});

afterEach(() => {
  cleanup();
  resetAll();
  folder.cleanup();
  vi.restoreAllMocks();
});

describe("store changes and React", () => {
  it("an intake of 40 files re-renders the page at most once per frame, never between frames", async () => {
    const paths = Array.from({ length: 40 }, (_, i) => folder.file(`s${i}.pdf`));
    let changes = 0;
    const stop = session.subscribe((s, prev) => {
      if (s.files !== prev.files) changes += 1;
    });
    const mounted = renders.page;
    let done = false;
    const intake = addAndUploadFiles(paths, session).then(() => (done = true));
    // A frame after every few turns of the event loop, as a busy page would draw them.
    while (!done) {
      for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
      frames.draw();
    }
    await intake;
    frames.draw();
    stop();
    const files = session.getState().files;
    expect(files.map((f) => f.status)).toEqual(paths.map(() => "processing"));
    expect(renders.pageOutsideFrames).toBe(mounted);
    expect(renders.page - mounted).toBeLessThanOrEqual(frames.drawn);
    // Many changes of the list, far fewer renders.
    expect(renders.page - mounted).toBeLessThan(changes / 2);
  });

  it("a poll answer redraws only the rows of the files it changed", async () => {
    const paths = Array.from({ length: 12 }, (_, i) => folder.file(`p${i}.pdf`));
    await addAndUploadFiles(paths, session);
    frames.draw();
    const poller = session.session.poller;
    await poller.tick();
    frames.draw();
    const before = new Map(renders.rows);
    const pageBefore = renders.page;

    // The same stage again: nothing changed, nothing is drawn.
    await poller.tick();
    frames.draw();
    expect(renders.page).toBe(pageBefore);
    expect(renders.rows).toEqual(before);

    // One file completes: only its row is drawn again.
    const [first] = session.getState().files;
    statuses = (ids) =>
      ids.map((d) =>
        d === first.document_id
          ? documentStatus(d, "completed", { extractionMethod: "ocr", sheetNumber: "A-101" })
          : documentStatus(d, "processing", { processingStage: "processing" }),
      );
    await poller.tick();
    frames.draw();
    const redrawn = [...renders.rows].filter(([id, n]) => n !== before.get(id)).map(([id]) => id);
    expect(redrawn).toEqual([first.id]);
    expect(session.getState().files[0]).toMatchObject({ status: "completed", metadata: { sheet_number: "A-101" } });
  });

  it("a reorder keeps the records whose place did not change", async () => {
    const paths = Array.from({ length: 6 }, (_, i) => folder.file(`r${i}.pdf`));
    await addAndUploadFiles(paths, session);
    frames.draw();
    const before = session.getState().files;
    const ids = before.map((f) => f.id);
    // The last two change places; the other four keep theirs.
    await session.getState().reorderFiles([...ids.slice(0, 4), ids[5], ids[4]]);
    const after = session.getState().files;
    expect(after.slice(0, 4).every((f, i) => f === before[i])).toBe(true);
    expect(after.slice(4).map((f) => [f.id, f.sort_order])).toEqual([
      [ids[5], 4],
      [ids[4], 5],
    ]);
    const counts = new Map(renders.rows);
    frames.draw();
    const redrawn = [...renders.rows].filter(([id, n]) => n !== counts.get(id)).map(([id]) => id);
    expect(redrawn.sort()).toEqual([ids[4], ids[5]].sort());
  });
});
