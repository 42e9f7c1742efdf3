import { describe, expect, it } from "vitest";
import type { SessionFile } from "../workflow/sessionFile";
import { makeSessionFile } from "../workflow/sessionTestKit";
import { fieldCellDisplay, numberText, runFailureLines, statusDisplay, syncState, type SyncSettings } from "./cellRules";

const filled = { sheet_number: "A101", sheet_title: "Plan" };

describe("status cell", () => {
  it.each<[string, Partial<SessionFile>, unknown]>([
    ["uploading without progress", { status: "uploading", upload_progress: null }, { layout: "progress", kind: "info", label: "Uploading", progress: 0 }],
    ["uploading at 0.4", { status: "uploading", upload_progress: 0.4 }, { layout: "progress", kind: "info", label: "Uploading", progress: 0.4 }],
    ["processing, no stage", { status: "processing", processing_stage: null }, { layout: "progress", kind: "info", label: "Processing", progress: null }],
    ["processing, inspecting", { status: "processing", processing_stage: "inspecting" }, { layout: "progress", kind: "info", label: "Inspecting", progress: null }],
    ["processing, verifying", { status: "processing", processing_stage: "verifying" }, { layout: "progress", kind: "review", label: "Verifying", progress: null }],
    ["processing, unknown stage", { status: "processing", processing_stage: "ocr-pass-2" }, { layout: "progress", kind: "info", label: "Processing", progress: null }],
    ["processing, stage named like a prototype key", { status: "processing", processing_stage: "toString" }, { layout: "progress", kind: "info", label: "Processing", progress: null }],
    ["completed, method still null", { status: "completed", extraction_method: null, metadata: filled }, { layout: "progress", kind: "info", label: "Processing", progress: null }],
    ["completed, stage verifying", { status: "completed", processing_stage: "verifying", metadata: filled }, { layout: "progress", kind: "review", label: "Verifying", progress: null }],
    ["completed, stage inspecting", { status: "completed", processing_stage: "inspecting", metadata: filled, auto_accepted: true }, { layout: "pill", kind: "ready", label: "Done", retry: false }],
    ["completed with auto fields", { status: "completed", auto_fields: ["sheet_title"], metadata: filled }, { layout: "pill", kind: "review", label: "Review", retry: false }],
    ["completed, fields blank", { status: "completed", metadata: { sheet_number: "  ", sheet_title: "" } }, { layout: "pill", kind: "review", label: "Review", retry: false }],
    ["completed, auto-accepted", { status: "completed", metadata: filled, auto_accepted: true }, { layout: "pill", kind: "ready", label: "Done", retry: false }],
    ["completed, accepted", { status: "completed", metadata: filled }, { layout: "pill", kind: "ready", label: "Accepted", retry: false }],
    ["failed with error", { status: "failed", error: "Upload failed" }, { layout: "pill", kind: "failed", label: "Failed", tooltip: "Upload failed", retry: true }],
    ["failed without error", { status: "failed" }, { layout: "pill", kind: "failed", label: "Failed", tooltip: "Upload or processing failed", retry: true }],
    ["pending", { status: "pending" }, { layout: "pill", kind: "pending", label: "Pending", retry: false }],
  ])("%s", (_name, patch, expected) => {
    expect(statusDisplay(makeSessionFile(patch))).toEqual(expected);
  });

  const asked = { status: "processing" as const, document_id: "d1", processing_since: 0 };
  it.each<[string, Partial<SessionFile>, number, unknown]>([
    ["past its deadline", { ...asked, past_deadline: true }, 12 * 60_000 + 5_000,
      { layout: "pill", kind: "pending", label: "Still processing", tooltip: "Still being processed after 12 min. Retry to ask the service again.", retry: true }],
    ["past its deadline for hours", { ...asked, past_deadline: true }, 125 * 60_000,
      { layout: "pill", kind: "pending", label: "Still processing", tooltip: "Still being processed after 2 h 5 min. Retry to ask the service again.", retry: true }],
    ["within its deadline", { ...asked, past_deadline: false }, 12 * 60_000, { layout: "progress", kind: "info", label: "Processing", progress: null }],
    ["flagged but no longer polled", { status: "failed", past_deadline: true, document_id: "d1", processing_since: 0 }, 60_000,
      { layout: "pill", kind: "failed", label: "Failed", tooltip: "Upload or processing failed", retry: true }],
    ["its status answer unreadable, past its deadline", { ...asked, past_deadline: true, poll_error: "The processing service's status answer could not be read" }, 60_000,
      { layout: "pill", kind: "failed", label: "Status unknown", tooltip: "The processing service's status answer could not be read. Retry to ask the service again.", retry: true }],
    ["completed without a method, the service unreachable", { ...asked, status: "completed", extraction_method: null, poll_error: "The processing service could not be reached. Check your connection and try again." }, 60_000,
      { layout: "pill", kind: "failed", label: "Status unknown", tooltip: "The processing service could not be reached. Check your connection and try again. Retry to ask the service again.", retry: true }],
    ["a poll failure left on a file no longer polled", { status: "failed", error: "Processing failed", poll_error: "x" }, 60_000,
      { layout: "pill", kind: "failed", label: "Failed", tooltip: "Processing failed", retry: true }],
  ])("%s", (_name, patch, now, expected) => {
    expect(statusDisplay(makeSessionFile(patch), now)).toEqual(expected);
  });
});

describe("sync indicator", () => {
  const settings: SyncSettings = {
    index: 0,
    prefixWidth: 3,
    prefixStart: 1,
    filenameTemplate: "{prefix} {sheet_number} - {sheet_title}",
    workflowRename: true,
    workflowExport: true,
    syncBusy: false,
  };
  const wanted = "001 A101 - Plan.pdf";
  const reviewed = (patch: Partial<SessionFile>) =>
    makeSessionFile({
      metadata: filled,
      effective: filled,
      local_path: `/d/${wanted}`,
      exported_path: `/out/${wanted}`,
      exported_rotation: 0,
      rotation: 0,
      ...patch,
    });

  it.each<[string, Partial<SessionFile>, Partial<SyncSettings>, unknown]>([
    ["not reviewed (auto fields)", { auto_fields: ["sheet_number"] }, {}, { kind: "none" }],
    ["not reviewed (no local path)", { local_path: null }, {}, { kind: "none" }],
    ["all in sync", {}, {}, { kind: "up-to-date" }],
    ["in sync while a run is busy", {}, { syncBusy: true }, { kind: "up-to-date" }],
    ["name on disk differs", { local_path: "/d/scan.pdf" }, {}, { kind: "pending", rename: true, export: false }],
    ["Windows path with counter suffix", { local_path: "C:\\d\\001 A101 - Plan (2).pdf" }, {}, { kind: "up-to-date" }],
    ["percent escapes are not decoded", { local_path: "/d/001%20A101%20-%20Plan.pdf" }, {}, { kind: "pending", rename: true, export: false }],
    ["rename off", { local_path: "/d/scan.pdf" }, { workflowRename: false }, { kind: "up-to-date" }],
    ["never exported", { exported_path: null }, {}, { kind: "pending", rename: false, export: true }],
    ["rotated since export", { rotation: 90 }, {}, { kind: "pending", rename: false, export: true }],
    ["null rotations are 0", { rotation: null, exported_rotation: null }, {}, { kind: "up-to-date" }],
    ["not exportable (no document)", { document_id: null, exported_path: null }, {}, { kind: "up-to-date" }],
    ["both pending", { local_path: "/d/x.pdf", exported_path: null }, {}, { kind: "pending", rename: true, export: true }],
    ["pending while busy", { exported_path: null }, { syncBusy: true }, { kind: "syncing" }],
    ["export off", { exported_path: null }, { workflowExport: false }, { kind: "up-to-date" }],
  ])("%s", (_name, patch, s, expected) => {
    expect(syncState(reviewed(patch), { ...settings, ...s })).toEqual(expected);
  });
});

describe("run failure mark", () => {
  it.each<[string, Partial<SessionFile>, string[]]>([
    ["no failure", {}, []],
    ["an export failure", { export_error: "write failed: Read-only file system" }, ["Not exported: write failed: Read-only file system"]],
    ["a rename left undone", { rename_error: "This is a folder, not a PDF file, so it keeps its name" }, ["Not renamed: This is a folder, not a PDF file, so it keeps its name"]],
    ["both", { rename_error: "locked", export_error: "disk full" }, ["Not renamed: locked", "Not exported: disk full"]],
  ])("%s", (_name, patch, expected) => {
    expect(runFailureLines(makeSessionFile(patch))).toEqual(expected);
  });
});

describe("field cell", () => {
  const on = { rulesEnabled: true, rulesRailOpen: true };
  it.each<[string, Partial<SessionFile>, { rulesEnabled: boolean; rulesRailOpen: boolean }, unknown]>([
    ["empty shown value, even pinned and auto", { metadata: {}, effective: {}, pinned_fields: ["sheet_number"], auto_fields: ["sheet_number"] }, on, { kind: "empty" }],
    ["plain value", { metadata: { sheet_number: "A1" }, effective: { sheet_number: "A1" } }, on, { kind: "plain", value: "A1", underlined: false, tooltip: null }],
    ["rewritten, rail open", { metadata: { sheet_number: "a 1" }, effective: { sheet_number: "A-1" } }, on, { kind: "plain", value: "A-1", underlined: true, tooltip: "Data rule applied — original: a 1" }],
    ["rewritten, rail closed", { metadata: { sheet_number: "a 1" }, effective: { sheet_number: "A-1" } }, { rulesEnabled: true, rulesRailOpen: false }, { kind: "plain", value: "A-1", underlined: false, tooltip: "Data rule applied — original: a 1" }],
    ["auto, not rewritten", { metadata: { sheet_number: "A1" }, effective: { sheet_number: "A1" }, auto_fields: ["sheet_number"] }, on, { kind: "auto", value: "A1", pinned: false, underlined: false, tooltip: "Auto-extracted — review" }],
    ["auto and rewritten", { metadata: { sheet_number: "a1" }, effective: { sheet_number: "A1" }, auto_fields: ["sheet_number"] }, on, { kind: "auto", value: "A1", pinned: false, underlined: true, tooltip: "Auto-extracted — review. Data rule applied — original: a1" }],
    ["auto and pinned", { metadata: { sheet_number: "A1" }, effective: { sheet_number: "A1" }, auto_fields: ["sheet_number"], pinned_fields: ["sheet_number"] }, on, { kind: "auto", value: "A1", pinned: true, underlined: false, tooltip: "Auto-extracted — review" }],
    ["pinned", { metadata: { sheet_number: "a1" }, effective: { sheet_number: "a1" }, pinned_fields: ["sheet_number"] }, on, { kind: "pinned", value: "a1", tooltip: "Pinned — Data Rules skip this value" }],
    ["pinned, rules disabled", { metadata: { sheet_number: "a1" }, effective: { sheet_number: "a1" }, pinned_fields: ["sheet_number"] }, { rulesEnabled: false, rulesRailOpen: false }, { kind: "plain", value: "a1", underlined: false, tooltip: null }],
  ])("%s", (_name, patch, rules, expected) => {
    expect(fieldCellDisplay(makeSessionFile(patch), "sheet_number", rules)).toEqual(expected);
  });
});

describe("number cell", () => {
  it.each([
    [0, 1, 3, "001"],
    [1000, 1, 3, "1001"],
    [4, 10, 1, "14"],
    [0, 0, 0, "0"],
  ])("index %i, start %i, width %i gives %s", (index, start, width, text) => {
    expect(numberText(index, start, width)).toBe(text);
  });
});
