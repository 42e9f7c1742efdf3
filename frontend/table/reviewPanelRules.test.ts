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

  it("pin button, clear, captured text and the field a new file focuses", () => {
    expect([showPinButton("k", ["k"], []), showPinButton("k", [], ["k"]), showPinButton("k", [], [])]).toEqual([true, true, false]);
    expect([canClear({ a: " ", b: "" }), canClear({ a: "x" }), canClear({})]).toEqual([false, true, false]);
    expect([appendCaptured("", "A"), appendCaptured("A", "B")]).toEqual(["A", "A B"]);
    const keys = ["sheet_number", "sheet_title"];
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: " " }, [])).toBe("sheet_title");
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: "T" }, ["sheet_title"])).toBe("sheet_title");
    expect(firstFieldToReview(keys, { sheet_number: "A1", sheet_title: "T" }, [])).toBeNull();
    expect(firstFieldToReview(keys, {}, [])).toBe("sheet_number");
  });
});
