import { describe, expect, it } from "vitest";
import {
  processingElapsedMs,
  failureText,
  isActiveFile,
  isReviewedFile,
  mergeExtractedFields,
  normalizeRotation,
  rotationFromOcrAngle,
  type SessionFile,
} from "./sessionFile";
import { makeSessionFile } from "./sessionTestKit";

function file(over: Partial<SessionFile> = {}): SessionFile {
  return makeSessionFile({ local_path: "/drawings/scan01.pdf", file_size: 10, metadata: { sheet_number: "A-101" }, ...over });
}

describe("normalizeRotation", () => {
  it.each([
    [null, 0], [undefined, 0], [Number.NaN, 0], [Number.POSITIVE_INFINITY, 0],
    [0, 0], [90, 90], [180, 180], [270, 270], [360, 0], [450, 90], [-90, 270], [-450, 270],
    [45, 90], [-45, 0], [135, 180], [-135, 270], [44, 0], [89.9, 90], [-180, 180], [720, 0],
  ])("%s → %s", (input, want) => {
    expect(normalizeRotation(input as number)).toBe(want);
  });
});

describe("rotationFromOcrAngle", () => {
  it.each([
    [90, 270], [-90, 90], [180, 180], [100, 270], [75, 270], [106, 0], [40, 0], [3, 0],
    [120, 0], [270, 90], [-180, 180], [0, 0], [null, 0], [undefined, 0], [Number.NaN, 0], [105, 270],
  ])("angle %s seeds %s", (angle, want) => {
    expect(rotationFromOcrAngle(angle as number)).toBe(want);
  });
});

interface MergeCase {
  name: string;
  metadata: Record<string, string>;
  st: { sheetNumber: string | null; sheetTitle: string | null };
  want: Record<string, string>;
  auto: string[];
}

describe("mergeExtractedFields", () => {
  it.each([
    {
      name: "fills blank fields with trimmed values",
      metadata: {},
      st: { sheetNumber: "  A-101 ", sheetTitle: "FLOOR PLAN" },
      want: { sheet_number: "A-101", sheet_title: "FLOOR PLAN" },
      auto: ["sheet_number", "sheet_title"],
    },
    {
      name: "keeps what the user typed",
      metadata: { sheet_number: "M-1" },
      st: { sheetNumber: "A-101", sheetTitle: "PLAN" },
      want: { sheet_number: "M-1", sheet_title: "PLAN" },
      auto: ["sheet_title"],
    },
    {
      name: "white space only counts as blank",
      metadata: { sheet_title: "   " },
      st: { sheetNumber: null, sheetTitle: "ROOF" },
      want: { sheet_title: "ROOF" },
      auto: ["sheet_title"],
    },
    {
      name: "blank candidates fill nothing",
      metadata: { other: "x" },
      st: { sheetNumber: "   ", sheetTitle: null },
      want: { other: "x" },
      auto: [],
    },
  ] as MergeCase[])("$name", ({ metadata, st, want, auto }) => {
    const before = structuredClone(metadata);
    const r = mergeExtractedFields(metadata, st);
    expect(r.metadata).toEqual(want);
    expect(r.autoFields).toEqual(auto);
    expect(metadata).toEqual(before);
  });
});

describe("isReviewedFile and isActiveFile", () => {
  it.each([
    ["completed, nothing to review", {}, true],
    ["still to review", { auto_fields: ["sheet_title"] }, false],
    ["processing", { status: "processing" as const }, false],
    ["only blank values", { metadata: { sheet_number: "  " } }, false],
    ["no path", { local_path: null }, false],
    ["empty path", { local_path: "" }, false],
  ])("reviewed: %s", (_name, over, want) => {
    expect(isReviewedFile(file(over))).toBe(want);
  });

  it.each([
    ["uploading with a document", { status: "uploading" as const }, true],
    ["uploading without a document", { status: "uploading" as const, document_id: null }, false],
    ["processing", { status: "processing" as const }, true],
    ["completed without method", { extraction_method: null }, true],
    ["completed with method", {}, false],
    ["failed", { status: "failed" as const }, false],
    ["pending", { status: "pending" as const }, false],
  ])("active: %s", (_name, over, want) => {
    expect(isActiveFile(file(over))).toBe(want);
  });
});

describe("failureText", () => {
  it.each([
    [new Error("boom"), "boom"],
    ["file_size failed: No such file or directory", "file_size failed: No such file or directory"],
    [{ message: "shaped like an error" }, "shaped like an error"],
    [null, "fallback"],
    ["", "fallback"],
    [new Error(""), "fallback"],
  ])("%s", (err, want) => {
    expect(failureText(err, "fallback")).toBe(want);
  });
});

describe("processingElapsedMs", () => {
  it.each([
    ["a file under polling", { status: "processing", extraction_method: null, processing_since: 1_000 }, 61_000],
    ["a completed file still without a method", { status: "completed", extraction_method: null, processing_since: 1_000 }, 61_000],
    ["a finished file", { status: "completed", extraction_method: "ocr", processing_since: 1_000 }, null],
    ["a file never polled", { status: "processing", extraction_method: null, processing_since: null }, null],
  ] as const)("%s", (_name, patch, want) => {
    expect(processingElapsedMs(makeSessionFile(patch), 62_000)).toBe(want);
  });
});
