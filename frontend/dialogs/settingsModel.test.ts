import { describe, expect, it } from "vitest";
import { DEFAULT_FILENAME_TEMPLATE } from "../workflow/filenameTemplate";
import {
  MAX_PREFIX_START,
  prefixWidthText,
  previewName,
  saveSteps,
  seedCopy,
  startNumberOf,
  startTextOf,
  type SettingsCopy,
  type StoredSettingsValues,
} from "./settingsModel";

const STORED: StoredSettingsValues = {
  filenameTemplate: DEFAULT_FILENAME_TEMPLATE,
  prefixWidth: 3,
  prefixStart: 1,
  outputDirectory: null,
  autoRename: false,
  autoExport: false,
  autoAccept: false,
};

describe("the start number", () => {
  it.each([
    ["", "", 1],
    ["0", "0", 1],
    ["000", "000", 1],
    ["007", "007", 7],
    ["12a3", "123", 123],
    ["abc", "", 1],
    ["-5", "5", 5],
    ["1.5", "15", 15],
    ["999999999999999", "999999999999999", MAX_PREFIX_START],
    ["1000000000000000", "999999999999999", MAX_PREFIX_START],
    ["99999999999999999999", "999999999999999", MAX_PREFIX_START],
    ["0000000000000000001", "0000000000000000001", 1],
  ])("typed %j keeps %j and starts at %d", (typed, kept, start) => {
    expect(startTextOf(typed)).toBe(kept);
    expect(startNumberOf(kept)).toBe(start);
  });

  it("stays a safe integer with a long list added", () => {
    expect(Number.isSafeInteger(startNumberOf("9".repeat(40)) + 1_000_000)).toBe(true);
  });
});

describe("the prefix dropdown text", () => {
  it.each([
    [3, 1, "3 digits  (e.g. 001)"],
    [2, 7, "2 digits  (e.g. 07)"],
    [4, 12345, "4 digits  (e.g. 12345)"],
  ])("width %d, start %d reads %j", (width, start, text) => {
    expect(prefixWidthText(width, start)).toBe(text);
  });
});

describe("the preview", () => {
  const copy = (patch: Partial<SettingsCopy>): SettingsCopy => ({ ...seedCopy(STORED), ...patch });
  it.each([
    ["samples without files", copy({}), null, null, "001 A101 - FLOOR PLAN.pdf"],
    ["the first file, as list index 0", copy({ prefixStart: "41" }), { sheet_number: "M2", sheet_title: "ROOF" }, "a.pdf", "041 M2 - ROOF.pdf"],
    ["the original name", copy({ template: "{original} {prefix}", prefixWidth: 2 }), null, "site plan.pdf", "site plan 01.pdf"],
    ["an empty start box", copy({ prefixStart: "" }), null, null, "001 A101 - FLOOR PLAN.pdf"],
    ["a file without values", copy({ template: "{sheet_number}" }), {}, "x.pdf", "Untitled.pdf"],
  ])("%s", (_what, c, fields, original, expected) => {
    expect(previewName(c, fields, original)).toBe(expected);
  });
});

describe("Save", () => {
  const seed = seedCopy(STORED);

  it("sends nothing when nothing was changed", () => {
    expect(saveSteps(seed, { ...seed }, STORED)).toEqual([]);
  });

  it("sends the changed values in order: folder, template, width, start, automation", () => {
    const copy: SettingsCopy = {
      template: "{sheet_number}",
      prefixWidth: 4,
      prefixStart: "007",
      outputDirectory: "/out",
      autoRename: true,
      autoExport: true,
      autoAccept: true,
    };
    expect(saveSteps(seed, copy, STORED)).toEqual([
      { kind: "outputDirectory", value: "/out" },
      { kind: "template", value: "{sheet_number}" },
      { kind: "prefixWidth", value: 4 },
      { kind: "prefixStart", value: 7 },
      { kind: "autoExport", value: true },
      { kind: "autoRename", value: true },
      { kind: "autoAccept", value: true },
    ]);
  });

  it.each([
    ["an empty start box equals start 1", { prefixStart: "" }],
    ["a zero start equals start 1", { prefixStart: "0" }],
    ["a start written with zeros", { prefixStart: "01" }],
    ["an emptied folder is never sent", { outputDirectory: "" }],
    ["a folder cleared to null is never sent", { outputDirectory: null }],
  ])("%s", (_what, patch) => {
    const withFolder = seedCopy({ ...STORED, outputDirectory: "/kept" });
    expect(saveSteps(withFolder, { ...withFolder, ...patch }, { ...STORED, outputDirectory: "/kept" })).toEqual([]);
  });

  it("never writes the seed's values over settings the store loaded after opening", () => {
    // Opened with the defaults, then the store loaded the user's settings.
    const loaded: StoredSettingsValues = {
      filenameTemplate: "{original}",
      prefixWidth: 2,
      prefixStart: 50,
      outputDirectory: "/stored",
      autoRename: true,
      autoExport: true,
      autoAccept: true,
    };
    expect(saveSteps(seed, { ...seed }, loaded)).toEqual([]);
    // Only the value the user touched goes out.
    expect(saveSteps(seed, { ...seed, prefixWidth: 4 }, loaded)).toEqual([{ kind: "prefixWidth", value: 4 }]);
  });

  it("skips a change the store already holds", () => {
    const copy = { ...seed, template: "{original}", autoRename: true };
    expect(saveSteps(seed, copy, { ...STORED, filenameTemplate: "{original}" })).toEqual([{ kind: "autoRename", value: true }]);
  });
});
