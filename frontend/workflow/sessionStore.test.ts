import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getAppState, listSessionFiles, setAppState, updateSessionFile } from "../db/database";
import { api } from "../services/api";
import { DEFAULT_RULE_SET, serializeRuleSet, type RuleSet } from "./dataRules";
import { DRAFT_PREVIEW_PAUSE_MS, INTERRUPTED_UPLOAD_ERROR, type SessionStoreHook } from "./sessionStore";
import { freshDatabase, resetAll, seedRow, type RawDatabase, makeStore } from "./sessionTestKit";

let useSessionStore: SessionStoreHook;
const sessionPoller = () => useSessionStore.session.poller;

const UPPER: RuleSet = {
  ...DEFAULT_RULE_SET,
  enabled: true,
  sheetNumber: { case: "upper", separator: "as-is" },
  sheetTitle: { case: "upper" },
};

const store = () => useSessionStore.getState();
const fileOf = (id: string) => store().files.find((f) => f.id === id);
const rowOf = async (id: string) => (await listSessionFiles()).find((r) => r.id === id);

let raw: () => Promise<RawDatabase>;
let feedback: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  raw = freshDatabase();
  useSessionStore = makeStore();
  feedback = vi.spyOn(api, "submitMetadata").mockResolvedValue(undefined);
});

afterEach(() => {
  resetAll();
  vi.restoreAllMocks();
});

describe("initialize", () => {
  // First in this file, so that nothing has loaded the pattern engine yet.
  it("applies stored rules with a pattern to the rows once the pattern engine has loaded", async () => {
    const rules: RuleSet = {
      ...UPPER,
      replacements: [{ id: "r1", field: "sheet_number", find: "^([A-Z])-(\\d+)$", replace: "$1.$2", regex: true }],
    };
    await setAppState("data_rules", serializeRuleSet(rules));
    const id = await seedRow("a.pdf", "/d/a.pdf", { status: "completed", metadata: { sheet_number: "a-101" } });
    await store().initialize();
    expect(fileOf(id)).toMatchObject({ metadata: { sheet_number: "a-101" }, effective: { sheet_number: "A.101" } });
  });

  it("reads the settings and computes effective values under the stored rules", async () => {
    await setAppState("prefix_width", "12abc");
    await setAppState("auto_export", "1");
    await setAppState("pin_lower_right", "");
    await setAppState("data_rules", serializeRuleSet(UPPER));
    const id = await seedRow("a.pdf", "/d/a.pdf", { status: "completed", metadata: { sheet_number: "a-101" } });
    await store().initialize();
    const s = store();
    expect(s).toMatchObject({
      isInitialized: true,
      prefixWidth: 4,
      prefixStart: 1,
      autoExport: true,
      workflowExport: true,
      pinLowerRight: false,
      autoRename: false,
    });
    expect(serializeRuleSet(s.dataRules)).toBe(serializeRuleSet(UPPER));
    expect(fileOf(id)).toMatchObject({ metadata: { sheet_number: "a-101" }, effective: { sheet_number: "A-101" } });
  });

  it("runs once when called twice at once", async () => {
    await seedRow("a.pdf", "/d/a.pdf", { status: "completed" });
    const first = store().initialize();
    const second = store().initialize();
    expect(second).toBe(first);
    await Promise.all([first, second]);
    await store().initialize();
    expect(store().files).toHaveLength(1);
  });

  it("marks rows left pending or uploading as interrupted and polls those processing", async () => {
    const pending = await seedRow("p.pdf", "/d/p.pdf");
    const noDoc = await seedRow("u.pdf", "/d/u.pdf", { status: "uploading" });
    const withDoc = await seedRow("w.pdf", "/d/w.pdf", { status: "uploading", document_id: "doc-w" });
    const processing = await seedRow("r.pdf", "/d/r.pdf", { status: "processing", document_id: "doc-r" });
    await store().initialize();
    await vi.waitFor(() => expect(sessionPoller().isScheduled).toBe(true), { timeout: 5000 });
    for (const id of [pending, noDoc, withDoc]) {
      expect(fileOf(id)).toMatchObject({ status: "failed", error: INTERRUPTED_UPLOAD_ERROR });
      expect((await rowOf(id))?.status).toBe("failed");
    }
    expect(fileOf(processing)).toMatchObject({ status: "processing", processing_stage: null });
    expect(fileOf(processing)?.error).toBeUndefined();
    expect([...sessionPoller().deadlines.keys()]).toEqual([processing]);
  });
});

describe("row actions", () => {
  async function oneFile(patch = {}) {
    const id = await seedRow("a.pdf", "/d/a.pdf", {
      status: "completed",
      document_id: "doc-a",
      extraction_method: "ocr",
      metadata: { sheet_number: "a-101", sheet_title: "Plan" },
      auto_fields: ["sheet_number", "sheet_title"],
      auto_accepted: true,
      ...patch,
    });
    await store().initialize();
    return id;
  }

  it("clearing a field deletes the key, unlists it, clears auto_accepted and sends corrected with null", async () => {
    const id = await oneFile();
    await store().setFileMetadataField(id, "sheet_title", "");
    const want = { metadata: { sheet_number: "a-101" }, auto_fields: ["sheet_number"], auto_accepted: false };
    expect(fileOf(id)).toMatchObject(want);
    expect(await rowOf(id)).toMatchObject(want);
    expect(feedback).toHaveBeenCalledWith("doc-a", { sheet_title: null }, "corrected");
  });

  // Another writer of the same database (a second window of the app) saved a title meanwhile.
  it.each([
    { key: "sheet_number", value: "M-7", want: { sheet_number: "M-7", sheet_title: "Saved elsewhere", extra: "kept" } },
    { key: "sheet_number", value: "", want: { sheet_title: "Saved elsewhere", extra: "kept" } },
    { key: "new_field", value: "Z", want: { sheet_number: "a-101", sheet_title: "Saved elsewhere", extra: "kept", new_field: "Z" } },
  ])("writing $key as $value changes that field only, in the row and in memory", async ({ key, value, want }) => {
    const id = await oneFile();
    await updateSessionFile(id, { metadata: { sheet_number: "a-101", sheet_title: "Saved elsewhere", extra: "kept" } });
    await store().setFileMetadataField(id, key, value);
    expect((await rowOf(id))?.metadata).toEqual(want);
    expect(fileOf(id)?.metadata).toEqual(want);
    expect((await rowOf(id))?.auto_fields).toEqual(["sheet_number", "sheet_title"].filter((k) => k !== key));
  });

  it("keeps a value exactly as typed and sends no feedback without a document", async () => {
    const id = await oneFile({ document_id: null });
    await store().setFileMetadataField(id, "sheet_number", "  M-1 ");
    expect(fileOf(id)?.metadata.sheet_number).toBe("  M-1 ");
    expect(feedback).not.toHaveBeenCalled();
  });

  it("an accept waits for queued field writes and confirms the raw values the user sees", async () => {
    await setAppState("data_rules", serializeRuleSet(UPPER));
    const id = await oneFile();
    const edit = store().setFileMetadataField(id, "sheet_title", "Roof plan");
    await store().confirmFile(id);
    await edit;
    expect(feedback).toHaveBeenCalledWith("doc-a", { sheet_number: "a-101", sheet_title: "Roof plan" }, "confirmed");
    expect(fileOf(id)).toMatchObject({ auto_fields: [], auto_accepted: false, effective: { sheet_title: "ROOF PLAN" } });
  });

  it("persists first: a failed write leaves memory as it was and reaches the caller", async () => {
    const id = await oneFile();
    (await raw()).raw.run("DROP TABLE session_files");
    await expect(store().updateFile(id, { rotation: 90 })).rejects.toBeTruthy();
    await expect(store().setFileMetadataField(id, "sheet_number", "X")).rejects.toBeTruthy();
    expect(fileOf(id)).toMatchObject({ rotation: null, metadata: { sheet_number: "a-101" } });
    // a failed metadata step does not block the next one
    await expect(store().setFileMetadataField(id, "sheet_title", "Y")).rejects.toBeTruthy();
  });

  it("memory-only fields travel with a patch but are not written", async () => {
    const id = await oneFile();
    await store().updateFile(id, { reported_at: "2026-01-01T00:00:00.000Z", error: "shown", processing_stage: "verifying" });
    expect(fileOf(id)).toMatchObject({ reported_at: "2026-01-01T00:00:00.000Z", error: "shown", processing_stage: "verifying" });
    expect((await rowOf(id))?.reported_at).toBe("2026-01-01T00:00:00.000Z");
  });

  it("toggles pins, a later pin last, twice restores the list", async () => {
    const id = await oneFile({ pinned_fields: ["sheet_title"] });
    await store().toggleFieldPin(id, "sheet_number");
    expect(fileOf(id)?.pinned_fields).toEqual(["sheet_title", "sheet_number"]);
    await store().toggleFieldPin(id, "sheet_number");
    expect(fileOf(id)?.pinned_fields).toEqual(["sheet_title"]);
    expect((await rowOf(id))?.pinned_fields).toEqual(["sheet_title"]);
  });

  it.each([
    [null, 450, 90],
    [null, 0, 0],
    [90, -90, 270],
    [180, 180, 180],
  ])("rotation %s set to %s stores %s", async (before, degrees, stored) => {
    const id = await oneFile({ rotation: before });
    await store().setFileRotation(id, degrees);
    expect(fileOf(id)?.rotation).toBe(stored);
    expect((await rowOf(id))?.rotation).toBe(stored);
  });

  it("reorders in memory first, then in the database, and removes rows without touching others", async () => {
    const a = await seedRow("a.pdf", "/d/a.pdf");
    const b = await seedRow("b.pdf", "/d/b.pdf");
    const c = await seedRow("c.pdf", "/d/c.pdf");
    await store().initialize();
    const done = store().reorderFiles([c, a, b]);
    expect(store().files.map((f) => [f.id, f.sort_order])).toEqual([[c, 0], [a, 1], [b, 2]]);
    await done;
    expect((await listSessionFiles()).map((r) => r.id)).toEqual([c, a, b]);
    await store().removeFiles([a]);
    expect(store().files.map((f) => f.id)).toEqual([c, b]);
    expect((await listSessionFiles()).map((r) => r.id)).toEqual([c, b]);
  });

  it("actions on an unknown id do nothing", async () => {
    await oneFile();
    await store().setFileMetadataField("nope", "sheet_number", "X");
    await store().toggleFieldPin("nope", "sheet_number");
    await store().setFileRotation("nope", 90);
    await store().confirmFile("nope");
    expect(feedback).not.toHaveBeenCalled();
    expect(store().files).toHaveLength(1);
  });
});

describe("settings setters", () => {
  it.each([
    ["setPrefixStart(2.5)", () => store().setPrefixStart(2.5), "prefix_start", "1", { prefixStart: 1 }],
    ["setPrefixStart(4)", () => store().setPrefixStart(4), "prefix_start", "4", { prefixStart: 4 }],
    ["setPrefixWidth(0)", () => store().setPrefixWidth(0), "prefix_width", "0", { prefixWidth: 0 }],
    ["setOutputDirectory(null)", () => store().setOutputDirectory(null), "output_directory", "", { outputDirectory: null }],
    ["setOutputDirectory", () => store().setOutputDirectory("/out"), "output_directory", "/out", { outputDirectory: "/out" }],
  ] as const)("%s", async (_name, act, key, storedText, state) => {
    await store().initialize();
    await act();
    expect(store()).toMatchObject(state);
    expect(await getAppState(key)).toBe(storedText);
  });

  it("flag setters persist 1 or empty text, and Auto Rename switches its indicators on", async () => {
    await store().initialize();
    store().setAutoRename(true);
    store().setPinLowerRight(false);
    store().setFilenameTemplate("{sheet_number}");
    await vi.waitFor(async () => expect(await getAppState("filename_template")).toBe("{sheet_number}"), { timeout: 5000 });
    expect(await getAppState("auto_rename")).toBe("1");
    expect(await getAppState("workflow_rename")).toBe("1");
    expect(await getAppState("pin_lower_right")).toBe("");
    expect(store()).toMatchObject({ autoRename: true, workflowRename: true, pinLowerRight: false });
    store().setAutoRename(false);
    expect(store().workflowRename).toBe(true);
  });
});

describe("rules draft", () => {
  it("previews a draft, drops one equal to the applied set, applies and reverts", async () => {
    const id = await seedRow("a.pdf", "/d/a.pdf", { metadata: { sheet_number: "a-101" } });
    await store().initialize();
    store().setDraftRules(UPPER);
    expect(store().draftRules).not.toBeNull();
    await vi.waitFor(() => expect(fileOf(id)?.effective.sheet_number).toBe("A-101"));
    store().revertDraftRules();
    expect(store().draftRules).toBeNull();
    expect(fileOf(id)?.effective.sheet_number).toBe("a-101");

    store().setDraftRules(JSON.parse(serializeRuleSet(DEFAULT_RULE_SET)));
    expect(store().draftRules).toBeNull();

    // Apply right after an edit: the files take the applied set at once.
    store().setDraftRules(UPPER);
    store().applyDraftRules();
    expect(store().draftRules).toBeNull();
    expect(serializeRuleSet(store().dataRules)).toBe(serializeRuleSet(UPPER));
    expect(fileOf(id)?.effective.sheet_number).toBe("A-101");
    await vi.waitFor(async () => expect(await getAppState("data_rules")).toBe(serializeRuleSet(UPPER)), { timeout: 5000 });
  });

  it("builds each edit on the latest draft, and recomputes the files once the edits pause", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const id = await seedRow("a.pdf", "/d/a.pdf", { metadata: { sheet_title: "first floor plan" } });
      await store().initialize();
      const files = store().files;
      const card = { id: "r1", field: "both" as const, find: "", replace: "", regex: false };
      const edit = (patch: object) =>
        store().setDraftRules((shown) => ({ ...shown, replacements: shown.replacements.map((r) => (r.id === "r1" ? { ...r, ...patch } : r)) }));
      // Keys typed before any render: each builds on the one before, none reads a drawn copy.
      store().setDraftRules((shown) => ({ ...shown, enabled: true, replacements: [...shown.replacements, card] }));
      for (const find of ["F", "FI", "FIRST", "FIRST FLOOR"]) edit({ find });
      for (const replace of ["L", "LEVEL", "LEVEL 1"]) edit({ replace });
      store().setDraftRules((shown) => ({ ...shown, sheetTitle: { case: "upper" } }));
      expect(store().draftRules?.replacements).toEqual([{ ...card, find: "FIRST FLOOR", replace: "LEVEL 1" }]);
      expect(store().draftRules?.sheetTitle.case).toBe("upper");
      // Until the edits pause, no key pays for recomputing every file.
      vi.advanceTimersByTime(DRAFT_PREVIEW_PAUSE_MS - 1);
      expect(store().files).toBe(files);
      vi.advanceTimersByTime(1);
      expect(fileOf(id)?.effective.sheet_title).toBe("LEVEL 1 PLAN");
    } finally {
      vi.useRealTimers();
    }
  });
});
