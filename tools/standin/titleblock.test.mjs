import { test } from "node:test";
import assert from "node:assert/strict";
import { findTitleBlock, readLabel } from "./titleblock.mjs";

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
  ];
  for (const [text, kind, rest] of cases) assert.deepEqual(readLabel(text), { kind, rest }, text);
  for (const text of ["TITLE 24 COMPLIANCE", "SHEET NOTES", "SHEET METAL DETAILS", "FIRST FLOOR PLAN", "PROJECT HARBOR VIEW"]) {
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

test("a /Rotate page is read in the sheet's own frame", () => {
  // The labelled block of the first case, turned by /Rotate 90: displayed (X, Y) = (h - y, x).
  const h = 792;
  const turn = (l) => {
    const [x1, y1, x2, , , y2] = l.polygon;
    return { content: l.content, polygon: [h - y2, x1, h - y1, x1, h - y1, x2, h - y2, x2] };
  };
  const lines = [line("SHEET TITLE", 900, 680, 7), line("ROOF PLAN", 1000, 678, 12), line("SHEET NO", 900, 720, 7), line("A-401", 1000, 715, 20), line("A-999", 60, 60, 20)];
  const x = findTitleBlock(page(lines.map(turn), 792, 1224), 90);
  assert.deepEqual([x.sheetNumber, x.sheetTitle], ["A-401", "ROOF PLAN"]);
});
