import { describe, expect, it } from "vitest";
import {
  carriesFieldValue,
  buildOutputName,
  cleanNameValue,
  cutToUtf8Bytes,
  DEFAULT_FILENAME_TEMPLATE,
  FILENAME_TOKENS,
  MAX_NAME_BYTES,
  nameMatches,
} from "./filenameTemplate";

const utf8 = (s: string) => new TextEncoder().encode(s).length;

describe("buildOutputName", () => {
  const D = DEFAULT_FILENAME_TEMPLATE;
  it.each([
    [D, "A101", "FLOOR PLAN", "001 A101 - FLOOR PLAN.pdf"],
    [D, "A101", "", "001 A101.pdf"],
    [D, "A101", null, "001 A101.pdf"],
    [D, "", "FLOOR PLAN", "001 FLOOR PLAN.pdf"],
    [D, undefined, undefined, "001.pdf"],
    [D, "A/101", "FLOOR: PLAN", "001 A-101 - FLOOR PLAN.pdf"],
    [D, "A101", "FLOOR\nPLAN", "001 A101 - FLOOR PLAN.pdf"],
    [D, "A\\101", 'a<b>c"d|e?f*g', "001 A-101 - abcdefg.pdf"],
    ["{sheet_number}{sheet_title}", "A101", "X", "A101 X.pdf"],
    ["{sheet_number}{sheet_title}", "", "", "Untitled.pdf"],
    ["{sheet_number}_{sheet_title}", "A101", "", "A101.pdf"],
    ["{Sheet_Number}", "A101", "X", "{Sheet_Number}.pdf"],
    ["{prefix}{sheet_number}{sheet_title}", "A1", "B", "001 A1 B.pdf"],
    ["{original}", "A101", "X", "scan01.pdf"],
    ["{original} - {sheet_number}", "A101", "X", "scan01 - A101.pdf"],
    ["Sheet/{sheet_number}", "A101", "X", "Sheet-A101.pdf"],
    ["{sheet_title} -- {sheet_number}", "", "X", "X.pdf"],
    // a value holding token text stays literal
    [D, "{sheet_title}", "X", "001 {sheet_title} - X.pdf"],
    // control characters are dropped, white space collapses
    [D, "A\u0001101", "FLOOR\u0007\tPLAN", "001 A101 - FLOOR PLAN.pdf"],
  ] as const)("template %j, number %j, title %j → %j", (template, number, title, expected) => {
    expect(buildOutputName(template, 0, 3, 1, { sheet_number: number, sheet_title: title }, "scan01.pdf")).toBe(
      expected,
    );
  });

  it.each([
    ["{original}", ".pdf", "Untitled.pdf"],
    ["{original}", "a.b.pdf", "a.b.pdf"],
    ["{original}", "notes", "notes.pdf"],
    ["{original}", "dir.v2/notes", "dir.v2-notes.pdf"],
    ["{original}", "a.", "a..pdf"],
  ])("template %j with original %j → %j", (template, original, expected) => {
    expect(buildOutputName(template, 0, 3, 1, {}, original)).toBe(expected);
  });

  it.each([
    [0, 3, 1, "001.pdf"],
    [6, 3, 1, "007.pdf"],
    [1234, 3, 1, "1235.pdf"],
    [0, 0, 5, "5.pdf"],
    [0, -2, 12, "12.pdf"],
    [2, 5, 10, "00012.pdf"],
  ])("{prefix} with index %i, width %i, start %i → %j", (index, width, start, expected) => {
    expect(buildOutputName("{prefix}", index, width, start, {}, "x.pdf")).toBe(expected);
  });

  it.each([
    ["CON", "CON_.pdf"],
    ["con", "con_.pdf"],
    ["Nul", "Nul_.pdf"],
    ["COM1", "COM1_.pdf"],
    ["lpt9", "lpt9_.pdf"],
    ["AUX.old", "AUX_.old.pdf"],
    ["PRN .x", "PRN_ .x.pdf"],
    ["COM0", "COM0.pdf"],
    ["CONSOLE", "CONSOLE.pdf"],
    ["A CON", "A CON.pdf"],
  ])("reserved device stem %j → %j", (number, expected) => {
    expect(buildOutputName("{sheet_number}", 0, 3, 1, { sheet_number: number }, "x.pdf")).toBe(expected);
  });

  it.each([
    ["ascii", "A".repeat(400)],
    ["two-byte letters", "é".repeat(300)],
    ["four-byte characters", "𝔸".repeat(100)],
    ["mixed, cut lands after a blank", "ab ".repeat(120)],
  ])("a long name (%s) is capped in UTF-8 bytes on a character boundary", (_label, title) => {
    const name = buildOutputName(DEFAULT_FILENAME_TEMPLATE, 0, 3, 1, { sheet_number: "A1", sheet_title: title }, "");
    expect(name.endsWith(".pdf")).toBe(true);
    expect(utf8(name)).toBeLessThanOrEqual(MAX_NAME_BYTES);
    // room left for a collision suffix
    expect(utf8(name.replace(/\.pdf$/, " (99999).pdf"))).toBeLessThanOrEqual(MAX_NAME_BYTES);
    expect(name).not.toContain("\uFFFD");
    expect(name).not.toMatch(/[ \-_]\.pdf$/);
    expect(name.startsWith("001 A1 - ")).toBe(true);
  });

  it("cutToUtf8Bytes never splits a surrogate pair", () => {
    expect(cutToUtf8Bytes("a𝔸b", 4)).toBe("a");
    expect(cutToUtf8Bytes("a𝔸b", 5)).toBe("a𝔸");
    expect(cutToUtf8Bytes("abc", 10)).toBe("abc");
  });
});

describe("carriesFieldValue", () => {
  it.each<[string, { sheet_number?: string; sheet_title?: string }, string, boolean]>([
    ["{prefix} {sheet_number} - {sheet_title}", { sheet_number: "A101" }, "scan.pdf", true],
    ["{prefix} {sheet_number} - {sheet_title}", { sheet_title: "PLAN" }, "scan.pdf", true],
    ["{prefix} {sheet_number} - {sheet_title}", {}, "scan.pdf", false],
    ["{prefix} {sheet_number} - {sheet_title}", { sheet_number: " \t", sheet_title: "<>" }, "scan.pdf", false],
    ["{prefix} {sheet_number} - {sheet_title}", { sheet_number: "-", sheet_title: "_" }, "scan.pdf", false],
    ["{prefix} {sheet_number}", { sheet_title: "PLAN" }, "scan.pdf", false],
    ["{prefix}", { sheet_number: "A101" }, "scan.pdf", false],
    ["Sheet {prefix}", { sheet_number: "A101" }, "scan.pdf", false],
    ["{prefix} {original}", {}, "scan.pdf", true],
    ["{prefix} {original}", {}, ".pdf", false],
  ])("%j with %j and original %j: %s", (template, fields, original, expected) => {
    expect(carriesFieldValue(template, fields, original)).toBe(expected);
  });
});

describe("cleanNameValue", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["  A / B  ", "A - B"],
    ["x\\y", "x-y"],
    ['<a>:"b"|c?*', "abc"],
    ["FLOOR\r\n\t PLAN", "FLOOR PLAN"],
    ["\u00a0A\u2003B\ufeff", "A B"],
    ["A\u0000B\u001fC\u007f", "ABC"],
  ])("%j → %j", (value, expected) => {
    expect(cleanNameValue(value)).toBe(expected);
  });
});

describe("nameMatches", () => {
  it.each([
    ["001 A101.pdf", "001 A101.pdf", true],
    ["001 A101 (2).pdf", "001 A101.pdf", true],
    ["001 A101 (12).pdf", "001 A101.pdf", true],
    ["001 A101(2).pdf", "001 A101.pdf", false],
    ["001 a101 (2).pdf", "001 A101.pdf", false],
    ["001 A101 (x).pdf", "001 A101.pdf", false],
    ["001 A101 ().pdf", "001 A101.pdf", false],
    ["001 A101 (2) (3).pdf", "001 A101.pdf", false],
    ["001 A101 (2).PDF", "001 A101.pdf", false],
    ["notes (3)", "notes", true],
    ["a.b (2).c", "a.b.c", true],
    ["axb (2).pdf", "a.b.pdf", false],
    ["A+ (2).pdf", "A+.pdf", true],
  ])("%j against %j → %s", (actual, wanted, expected) => {
    expect(nameMatches(actual, wanted)).toBe(expected);
  });
});

it("offers the four tokens in order with their labels", () => {
  expect(FILENAME_TOKENS.map((t) => `${t.token}=${t.label}`)).toEqual([
    "{prefix}=Number",
    "{sheet_number}=Sheet Number",
    "{sheet_title}=Sheet Title",
    "{original}=Original Name",
  ]);
});
