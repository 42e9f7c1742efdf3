import { describe, expect, it } from "vitest";
import { makeSessionFile } from "../workflow/sessionTestKit";
import {
  confidenceText,
  formatFileSize,
  formatTimestamp,
  offersRestore,
  pageSizeText,
  parsePdfDate,
  showsOriginalName,
} from "./fileInfoFormat";

const local = (...parts: number[]) => {
  const [y, mo = 1, d = 1, h = 0, mi = 0] = parts;
  const date = new Date(2000, 0, 1, h, mi);
  date.setFullYear(y, mo - 1, d);
  return date.toLocaleString();
};

describe("parsePdfDate", () => {
  it.each([
    ["a full date with a time zone, in local time", "D:20240315103000+05'00'", local(2024, 3, 15, 10, 30)],
    ["without the D: prefix", "20240315103000Z", local(2024, 3, 15, 10, 30)],
    ["only a colon before the year", ":20240315", local(2024, 3, 15)],
    ["only the year", "D:2024", local(2024)],
    ["the hour without minutes", "D:2024031509", local(2024, 3, 15, 9, 0)],
    ["year and month", "D:202411", local(2024, 11, 1)],
    ["a leap day", "D:20240229", local(2024, 2, 29)],
    ["a year before 100", "D:00500101", local(50, 1, 1)],
  ])("%s", (_what, text, expected) => {
    expect(parsePdfDate(text)).toBe(expected);
  });

  it.each([
    ["no year first", "March 2024"],
    ["an empty text", ""],
    ["month 13", "D:20241301"],
    ["month 00", "D:20240001"],
    ["30 February", "D:20240230"],
    ["29 February outside a leap year", "D:20230229"],
    ["day 32", "D:20240132"],
    ["day 00", "D:20240100"],
    ["hour 24", "D:2024031524"],
    ["minute 60", "D:202403151060"],
  ])("%s stays as its text", (_what, text) => {
    expect(parsePdfDate(text)).toBe(text);
  });

  it("gives none for none", () => {
    expect(parsePdfDate(null)).toBeNull();
    expect(parsePdfDate(undefined)).toBeNull();
  });
});

describe("formatTimestamp", () => {
  it.each([
    [null, "—"],
    ["", "—"],
    ["not a date", "not a date"],
    ["2024-03-15T10:30:00.000Z", new Date("2024-03-15T10:30:00.000Z").toLocaleString()],
  ])("%j reads %j", (text, expected) => {
    expect(formatTimestamp(text)).toBe(expected);
  });
});

describe("formatFileSize", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_242_880, "5.0 MB"],
    [5_300_000, "5.1 MB"],
  ])("%j bytes read %j", (bytes, expected) => {
    expect(formatFileSize(bytes)).toBe(expected);
  });
});

describe("page size and confidence", () => {
  it.each([
    [36, 24, '36.0" × 24.0"'],
    [8.5, 11, '8.5" × 11.0"'],
    [0, 24, null],
    [undefined, 24, null],
  ])("%j × %j", (w, h, expected) => {
    expect(pageSizeText(w, h)).toBe(expected);
  });

  it.each([
    [0.873, "87%"],
    [0, "0%"],
    [1, "100%"],
    [null, null],
  ])("confidence %j reads %j", (c, expected) => {
    expect(confidenceText(c)).toBe(expected);
  });
});

describe("the original name and its restore button", () => {
  it.each([
    ["renamed on disk", { filename: "A101.pdf", original_filename: "scan.pdf", local_path: "/d/A101.pdf" }, true, true, true],
    ["disk name already the original", { filename: "A101.pdf", original_filename: "scan.pdf", local_path: "/d/scan.pdf" }, true, true, false],
    ["never renamed", { filename: "scan.pdf", original_filename: null, local_path: "/d/scan.pdf" }, true, false, false],
    ["in a plain browser", { filename: "A101.pdf", original_filename: "scan.pdf", local_path: "/d/A101.pdf" }, false, true, false],
    ["without a path", { filename: "A101.pdf", original_filename: "scan.pdf", local_path: null }, true, true, false],
    ["a Windows path", { filename: "A101.pdf", original_filename: "scan.pdf", local_path: "C:\\d\\scan.pdf" }, true, true, false],
  ])("%s", (_what, patch, desktop, row, button) => {
    const file = makeSessionFile(patch);
    expect(showsOriginalName(file)).toBe(row);
    expect(offersRestore(file, desktop)).toBe(button);
  });
});
