import { describe, expect, it } from "vitest";
import { appendCaptured, canClear, fieldPlaceholder, fieldStatusMark, fieldValidation, firstFieldToReview, showPinButton } from "./reviewPanelRules";

const capture = (key: string, original: string) => ({ key, original, captured: false, fileId: "f" });

describe("review field decisions", () => {
  it.each([
    [{ armed: capture("sheet_number", ""), key: "sheet_number", multiline: false, active: false }, "Click text on the drawing"],
    [{ armed: capture("sheet_number", "A1"), key: "sheet_number", multiline: false, active: false }, "A1"],
    [{ armed: capture("sheet_title", "A1"), key: "sheet_number", multiline: false, active: false }, "Type a value"],
    [{ armed: null, key: "sheet_number", multiline: false, active: true }, "Type, or pick from the drawing"],
    [{ armed: null, key: "sheet_title", multiline: true, active: false }, "Type, or pick from the drawing"],
  ])("placeholder %#", (opts, expected) => {
    expect(fieldPlaceholder(opts)).toBe(expected);
  });

  it.each([
    ["A1", ["sheet_number"], "warning", "auto"],
    ["", ["sheet_number"], "warning", "auto"],
    ["A1", [], "success", "confirmed"],
    ["  ", [], "none", null],
    [undefined, [], "none", null],
  ])("value %j with auto fields %j", (value, auto, validation, mark) => {
    expect(fieldValidation("sheet_number", value, auto)).toBe(validation);
    expect(fieldStatusMark("sheet_number", value, auto)).toBe(mark);
  });

  it.each([
    ["an empty field takes the line", "", "ENLARGED TOILET ROOM PLANS", "ENLARGED TOILET ROOM PLANS"],
    ["the second line of a two-line title joins with one space", "ENLARGED TOILET", "ROOM PLANS", "ENLARGED TOILET ROOM PLANS"],
    ["the same line again is not taken twice", "ENLARGED TOILET ROOM PLANS", "ENLARGED TOILET ROOM PLANS", "ENLARGED TOILET ROOM PLANS"],
    ["nor is a line the value holds already, whatever its case and spacing", "FIRST FLOOR PLAN", "floor  plan", "FIRST FLOOR PLAN"],
    ["a line that only shares a word part is taken", "FIRST FLOOR PLAN", "PLANS", "FIRST FLOOR PLAN PLANS"],
    ["words of the line out of their order are taken", "FLOOR PLAN", "PLAN FLOOR", "FLOOR PLAN PLAN FLOOR"],
  ])("captured line: %s", (_, value, line, expected) => {
    expect(appendCaptured(value, line)).toBe(expected);
  });

  it("pin button, clear and the field a new file focuses", () => {
    expect([showPinButton("k", ["k"], []), showPinButton("k", [], ["k"]), showPinButton("k", [], [])]).toEqual([true, true, false]);
    expect([canClear({ a: " ", b: "" }), canClear({ a: "x" }), canClear({})]).toEqual([false, true, false]);
    const keys = ["sheet_number", "sheet_title"];
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: " " }, [])).toBe("sheet_title");
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: "T" }, ["sheet_title"])).toBe("sheet_title");
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: "T" }, [])).toBeNull();
    expect(firstFieldToReview(keys, {}, [])).toBe("sheet_number");
  });
});
