import { describe, expect, it } from "vitest";
import { collapseBlanks, pastedText, splitTemplate, tokenLabel } from "./filenameFormatContent";

describe("the editor's pieces of a template", () => {
  it.each([
    ["{prefix} {sheet_number} - {sheet_title}", [["token", "{prefix}"], ["text", " "], ["token", "{sheet_number}"], ["text", " - "], ["token", "{sheet_title}"]]],
    ["{original}{prefix}", [["token", "{original}"], ["token", "{prefix}"]]],
    ["plain", [["text", "plain"]]],
    ["", []],
    ["{unknown} {Prefix}", [["text", "{unknown} {Prefix}"]]],
    ["<b>{prefix}</b>", [["text", "<b>"], ["token", "{prefix}"], ["text", "</b>"]]],
  ])("%j", (template, expected) => {
    expect(splitTemplate(template).map((p) => (p.kind === "token" ? ["token", p.token] : ["text", p.text]))).toEqual(expected);
  });

  it.each([
    ["a  b   c", "a b c"],
    ["a\u00a0\u00a0b", "a\u00a0\u00a0b"],
    ["  lead", " lead"],
  ])("blanks %j collapse to %j", (text, expected) => {
    expect(collapseBlanks(text)).toBe(expected);
  });

  it.each([
    ["a\r\n\r\nb", "a b"],
    ["a\nb\rc", "a b c"],
    ["one line", "one line"],
  ])("pasted %j reads %j", (text, expected) => {
    expect(pastedText(text)).toBe(expected);
  });

  it("labels a token, and a token without a label by its text", () => {
    expect(tokenLabel("{sheet_title}")).toBe("Sheet Title");
    expect(tokenLabel("{other}")).toBe("{other}");
  });
});
