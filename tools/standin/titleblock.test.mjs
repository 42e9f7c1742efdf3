import { test } from "node:test";
import assert from "node:assert/strict";
import { CONFIDENCE, findTitleBlock, readLabel } from "./titleblock.mjs";
import { textPolygon } from "./direction.mjs";

// Lines as pdftotext gives them: boxes in page units, y down; width ~0.55 em per character.
const line = (text, x, y, size = 10) => {
  const x2 = x + text.length * size * 0.55;
  return { content: text, polygon: [x, y, x2, y, x2, y + size, x, y + size] };
};
const page = (lines, width = 1224, height = 792) => ({ width, height, lines });

test("labels in any letter case, with or without a colon", () => {
  const cases = [
    ["SHEET TITLE:", "title", ""], ["Drawing Title", "title", ""], ["dwg. title: FLOOR PLAN", "title", "FLOOR PLAN"],
    ["TITLE", "title", ""], ["Title: Site Plan", "title", "Site Plan"], ["SHEET NAME", "title", ""],
    ["SHEET NO.", "number", ""], ["Sheet Number", "number", ""], ["DWG NO: A-101", "number", "A-101"],
    ["DRAWING NO.", "number", ""], ["SHEET", "number", ""], ["SHEET E101", "number", "E101"], ["SHEET #", "number", ""],
    ["PROJECT:", "other", ""], ["Project No.", "other", ""], ["DATE: 03/14/2025", "other", "03/14/2025"], ["DRAWN BY", "other", ""],
    ["SHEET CONTENTS", "title", ""], ["CONTENTS", "title", ""], ["JOB", "other", ""], ["SIZE", "other", ""], ["REV", "other", ""],
    ["risba št.", "number", ""], ["Risba št.: A-12", "number", "A-12"], ["vsebina", "title", ""], ["naslov risbe", "title", ""],
    ["Plan-Nr.", "number", ""], ["Planinhalt", "title", ""], ["Blatt", "number", ""], ["Maßstab", "other", ""],
    ["N° de plan", "number", ""], ["Titre", "title", ""], ["Titre : Coupe AA", "title", "Coupe AA"], ["Échelle", "other", ""],
  ];
  for (const [text, kind, rest] of cases) assert.deepEqual(readLabel(text), { kind, rest }, text);
  for (const text of ["TITLE 24 COMPLIANCE", "SHEET NOTES", "SHEET METAL DETAILS", "FIRST FLOOR PLAN", "PROJECT HARBOR VIEW", "SHEET 1 OF 4", "Blatt 3 von 12", "CONTENTS OF THIS SET"]) {
    assert.equal(readLabel(text), null, text);
  }
});

test("title blocks: labels beside or above, wrapped titles, labels-free blocks", () => {
  const cases = [
    {
      label: "label and value in one line",
      lines: [line("PROJECT: HARBOR VIEW MEDICAL CENTER EXPANSION", 900, 640), line("SHEET TITLE: FIRST FLOOR PLAN", 900, 680), line("SHEET NO: A-101", 900, 720, 14)],
      want: ["A-101", "FIRST FLOOR PLAN"],
    },
    {
      label: "title over three lines under its label, stopped by the next label",
      lines: [
        line("DRAWING TITLE", 900, 600, 6), line("PARTIAL PLANS, SECTIONS", 900, 610, 12), line("AND DETAILS OF THE", 900, 625, 12),
        line("MAIN STAIR", 900, 640, 12), line("DWG NO.", 900, 670, 6), line("A-520", 900, 680, 20),
      ],
      want: ["A-520", "PARTIAL PLANS, SECTIONS AND DETAILS OF THE MAIN STAIR"],
    },
    {
      label: "no labels: the text nearest the number, not the longest or the stamp",
      lines: [
        line("NORTHGATE ENGINEERING GROUP LLC", 880, 560), line("PRELIMINARY - NOT FOR CONSTRUCTION", 880, 590, 14),
        line("WESTFIELD REGIONAL HOSPITAL PARKING STRUCTURE", 880, 630), line("12/01/2024", 880, 650, 8),
        line("LIGHTING PLAN", 880, 690, 14), line("E-201", 1080, 730, 24),
      ],
      want: ["E-201", "LIGHTING PLAN"],
    },
    {
      label: "no labels, a title over two lines above the number",
      lines: [line("HARBOR VIEW CLINIC", 900, 600, 9), line("ENLARGED FLOOR PLANS", 900, 660, 14), line("LEVELS 2 AND 3", 900, 677, 14), line("A-201", 900, 710, 24)],
      want: ["A-201", "ENLARGED FLOOR PLANS LEVELS 2 AND 3"],
    },
    {
      label: "a revision table and dates are no title",
      lines: [line("REV DATE DESCRIPTION", 900, 620, 7), line("1 02/03/2025 ADDENDUM NO. 1", 900, 630, 7), line("G-001", 1100, 740, 24)],
      want: ["G-001", null],
    },
    {
      label: "nothing like a title block",
      lines: [line("GENERAL NOTES", 60, 60, 14), line("1. Verify all dimensions.", 60, 80)],
      want: [null, null],
    },
  ];
  for (const c of cases) {
    const x = findTitleBlock(page(c.lines));
    assert.deepEqual([x.sheetNumber, x.sheetTitle], c.want, c.label);
  }
});

test("lines of another reading direction are read in their own frame: a title strip read bottom to top", () => {
  // The labelled block of the first case, turned to read bottom to top at the right edge:
  // the text's (x, y) lands on screen at (y, H - x), its polygon starting at the text's top-left.
  const H = 1224;
  const up = (l) => {
    const [x1, y1, x2, , , y2] = l.polygon;
    return { content: l.content, polygon: textPolygon({ x1: y1, y1: H - x2, x2: y2, y2: H - x1 }, -90) };
  };
  const strip = [line("SHEET TITLE", 900, 680, 7), line("ROOF PLAN", 1000, 678, 12), line("SHEET NO", 900, 720, 7), line("A-401", 1000, 715, 20)].map(up);
  const plan = [line("GENERAL NOTES", 60, 60, 14), line("1. Verify all dimensions.", 60, 80), line("OFFICE 104", 300, 300, 11)];
  const x = findTitleBlock(page([...plan, ...strip], 792, H));
  assert.deepEqual([x.sheetNumber, x.sheetTitle, x.confidence], ["A-401", "ROOF PLAN", CONFIDENCE.label]);
  // The whole sheet turned (text reading top to bottom on screen) reads the same.
  const down = (l) => {
    const [x1, y1, x2, , , y2] = l.polygon;
    return { content: l.content, polygon: textPolygon({ x1: 792 - y2, y1: x1, x2: 792 - y1, y2: x2 }, 90) };
  };
  const turned = findTitleBlock(page([line("SHEET TITLE", 900, 680, 7), line("ROOF PLAN", 1000, 678, 12), line("SHEET NO", 900, 720, 7), line("A-401", 1000, 715, 20), line("A-999", 60, 60, 20)].map(down), 792, 1224));
  assert.deepEqual([turned.sheetNumber, turned.sheetTitle], ["A-401", "ROOF PLAN"]);
});

test("numbers that only look like sheet numbers are never taken for one", () => {
  const real = line("E-201", 700, 600, 24);
  const cases = [
    ["a code section", [line("R302.13", 1100, 740, 24)]],
    ["an occupancy group", [line("R-2", 1150, 740, 24)]],
    ["a code cited in a note", [line("SEE IRC R302.13", 1000, 740, 24)]],
    ["a room tag in body-size type", [line("V-013", 1150, 740, 10)]],
    ["a room tag with its name", [line("ROOM V-013", 1080, 740, 24)]],
    ["a detail mark", [line("SEE DETAIL A-501", 1000, 740, 24)]],
    ["a legend column", [line("E-1", 1100, 700, 16), line("E-2", 1100, 722, 16), line("E-3", 1100, 744, 16)]],
  ];
  const body = [line("GENERAL NOTES", 60, 60, 10), line("1. Verify all dimensions.", 60, 80), line("2. Do not scale.", 60, 94), line("3. See structural notes.", 60, 108)];
  for (const [label, decoys] of cases) {
    assert.equal(findTitleBlock(page([...body, ...decoys])).sheetNumber, null, `${label} alone`);
    assert.equal(findTitleBlock(page([...body, real, ...decoys])).sheetNumber, "E-201", `${label} beside a real number`);
  }
  // Beside its own label a value is taken as it stands.
  assert.equal(findTitleBlock(page([...body, line("SHEET NO.", 1000, 720, 7), line("R-2", 1000, 732, 20)])).sheetNumber, "R-2");
});

test("confidence says how the fields were found", () => {
  const body = [line("GENERAL NOTES", 60, 60, 10), line("1. Verify all dimensions.", 60, 80), line("2. Do not scale.", 60, 94)];
  const cases = [
    ["both beside their labels", [line("SHEET TITLE", 900, 680, 7), line("ROOF PLAN", 900, 690, 12), line("SHEET NO.", 900, 720, 7), line("A-401", 900, 730, 20)], ["A-401", "ROOF PLAN"], CONFIDENCE.label],
    ["a labelled number, the title guessed", [line("ROOF PLAN", 900, 690, 12), line("SHEET NO.", 900, 720, 7), line("A-401", 900, 730, 20)], ["A-401", "ROOF PLAN"], CONFIDENCE.position],
    ["both guessed from their place", [line("ROOF PLAN", 900, 690, 12), line("A-401", 900, 730, 20)], ["A-401", "ROOF PLAN"], CONFIDENCE.position],
    ["a labelled number alone", [line("SHEET NO.", 900, 720, 7), line("A-401", 900, 730, 20)], ["A-401", null], CONFIDENCE.missing],
    ["no number: the largest caption", [line("SPACE USE PLAN", 60, 700, 28)], [null, "SPACE USE PLAN"], CONFIDENCE.caption],
    ["nothing", [], [null, null], CONFIDENCE.none],
  ];
  for (const [label, lines, want, confidence] of cases) {
    const x = findTitleBlock(page([...body, ...lines]));
    assert.deepEqual([x.sheetNumber, x.sheetTitle, x.confidence], [...want, confidence], label);
  }
  assert.ok(CONFIDENCE.label >= 0.8 && [CONFIDENCE.position, CONFIDENCE.caption, CONFIDENCE.missing].every((c) => c < 0.8));
});
