import { describe, expect, it } from "vitest";
import { viewportContent, type ViewerFlags } from "./viewerMessages";

const NONE: ViewerFlags = { shown: false, loadingCloud: false, originalMissing: false, fileEmpty: false, tooLarge: false, renderFailed: false, loadError: null };

describe("viewport content", () => {
  it.each([
    ["a missing original", { originalMissing: true }, "This file’s original is no longer available — it may have been moved, renamed, or deleted."],
    ["an empty file", { fileEmpty: true }, "This file is empty (0 bytes) — there is no drawing to show."],
    ["a file that could not be read", { loadError: "the file could no longer be read (HTTP 404)" }, "Couldn’t open this PDF: the file could no longer be read (HTTP 404)"],
  ])("shows %s in place of the page", (_name, flags, text) => {
    expect(viewportContent({ ...NONE, ...flags })).toEqual({ replacement: { icon: "⚠️", text }, overlay: null, pageVisible: false });
  });
});
