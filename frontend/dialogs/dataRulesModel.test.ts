import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { getAppState } from "../db/database";
import { DEFAULT_RULE_SET, loadPatternEngine, parseRuleSet, serializeRuleSet, type RuleSet } from "../workflow/dataRules";
import { useSessionStore } from "../workflow/sessionStore";
import { freshDatabase, makeSessionFile, resetAll, seedRow } from "../workflow/sessionTestKit";
import {
  CASE_OPTIONS,
  canReset,
  computeImpact,
  impactLine,
  impactLineText,
  impactTooltip,
  isInvalidPattern,
  newReplacement,
  optionLabel,
  removeReplacement,
  resetRuleSet,
  SEPARATOR_OPTIONS,
  updateReplacement,
  warningText,
  automationModes,
  withEnabled,
  withNumberSeparator,
  withReplacements,
  withTitleCase,
} from "./dataRulesModel";

const ON: RuleSet = { ...DEFAULT_RULE_SET, enabled: true };
const UPPER_TITLES: RuleSet = { ...ON, sheetTitle: { case: "upper" } };

// The panel shows once the pattern engine has loaded.
beforeAll(() => loadPatternEngine());

describe("option labels", () => {
  it.each([
    [CASE_OPTIONS, "title", "Title Case"],
    [SEPARATOR_OPTIONS, "dash", "Dash  (A-101)"],
    [SEPARATOR_OPTIONS, "none", "None  (A101)"],
    [CASE_OPTIONS, "sideways", ""],
  ])("%#: %j shows %j", (options, value, label) => {
    expect(optionLabel(options, value)).toBe(label);
  });
});

describe("the impact line and its tooltip", () => {
  const file = (id: string, metadata: Record<string, string>, pinned: string[] = [], filename = `${id}.pdf`) =>
    makeSessionFile({ id, metadata, pinned_fields: pinned, filename });

  it("an empty list", () => {
    const impact = computeImpact([], UPPER_TITLES);
    expect(impactLineText(impactLine(0, true, impact))).toBe("Add files to see their effect.");
    expect(impactTooltip(impact)).toBe("");
  });

  it("counts trimmed raw values: surrounding blanks are no change, collapsed inner blanks are", () => {
    const files = [file("a", { sheet_title: "  PLAN  " }), file("b", { sheet_title: "ROOF  PLAN" }), file("c", { sheet_title: "" })];
    const impact = computeImpact(files, ON);
    expect(impact.impact).toEqual([{ field: "sheet_title", label: "Sheet Title", changed: 1, total: 2 }]);
    expect(impactLineText(impactLine(3, true, impact))).toBe("1/2 Sheet Title");
    expect(impactTooltip(impact)).toBe("Changes 1 of 2 Sheet Title values.");
  });

  it("counts both fields in field order, and pins with the names of their files", () => {
    const rules: RuleSet = { ...ON, sheetNumber: { case: "as-is", separator: "dash" }, sheetTitle: { case: "upper" } };
    const files = [
      file("a", { sheet_number: "A1", sheet_title: "plan" }, ["sheet_number", "sheet_title"]),
      file("b", { sheet_title: "roof" }, ["sheet_title"], "second.pdf"),
      file("c", { sheet_number: "A 2", sheet_title: "site" }),
    ];
    const impact = computeImpact(files, rules);
    expect(impact.pinnedCount).toBe(3);
    expect(impact.pinnedNames).toEqual(["A1", "second.pdf"]);
    const line = impactLine(3, true, impact);
    expect(line).toEqual({
      kind: "counts",
      entries: [
        { count: "1/2", label: "Sheet Number" },
        { count: "1/3", label: "Sheet Title" },
      ],
      pins: " · 3 pinned",
    });
    expect(impactTooltip(impact)).toBe(
      "Changes 1 of 2 Sheet Number values and 1 of 3 Sheet Title values. 3 fields pinned (exempt from rules) on: A1, second.pdf.",
    );
  });

  it.each([
    ["no change with one pin", ON, true, "No files affected. · 1 pinned", "1 field pinned (exempt from rules) on: A1."],
    ["the rules off", withEnabled(UPPER_TITLES, false), false, "Rules off — showing raw values.", "1 field pinned (exempt from rules) on: A1."],
  ])("%s", (_what, rules, enabled, text, tooltip) => {
    const impact = computeImpact([file("a", { sheet_number: "A1", sheet_title: "PLAN" }, ["sheet_title"])], rules);
    expect(impactLineText(impactLine(1, enabled, impact))).toBe(text);
    expect(impactTooltip(impact)).toBe(tooltip);
  });
});

describe("the Auto-mode warning", () => {
  it.each([
    [true, true, false, "Auto Rename is on — applying will rewrite file names on disk."],
    [true, false, true, "Auto Export is on — applying will rewrite file names on disk."],
    [true, true, true, "Auto Rename and Auto Export are on — applying will rewrite file names on disk."],
    [false, true, true, null],
    [true, false, false, null],
  ])("dirty %j, Auto Rename %j, Auto Export %j", (dirty, rename, exportOn, text) => {
    expect(warningText(dirty, automationModes(rename, exportOn))).toBe(text);
  });
});

describe("reset and the pattern check", () => {
  it.each([
    ["a pristine set that is on", ON, false],
    ["a case rule", withTitleCase(DEFAULT_RULE_SET, "title"), true],
    ["a separator rule", withNumberSeparator(ON, "dot"), true],
    ["an empty replacement card", withReplacements(ON, [newReplacement("r")]), true],
  ])("%s: reset usable %j", (_what, rules, usable) => {
    expect(canReset(rules)).toBe(usable);
    const reset = resetRuleSet(rules);
    expect(reset.enabled).toBe(rules.enabled);
    expect(canReset(reset)).toBe(false);
  });

  it.each([
    ["(", true, true],
    ["(", false, false],
    ["", true, false],
    ["A(\\d+)", true, false],
    ["(a+)+$", true, false],
    ["(a)\\1", true, true],
    ["(?<=x)y", true, true],
  ])("find %j with regex %j is invalid: %j", (find, regex, invalid) => {
    expect(isInvalidPattern({ find, regex })).toBe(invalid);
  });

  it("edits and deletes a card by id, keeping the order", () => {
    const list = [newReplacement("a"), newReplacement("b"), newReplacement("c")];
    const edited = updateReplacement(list, "b", { find: "x", regex: true });
    expect(edited.map((r) => [r.id, r.find, r.regex])).toEqual([["a", "", false], ["b", "x", true], ["c", "", false]]);
    expect(removeReplacement(edited, "a").map((r) => r.id)).toEqual(["b", "c"]);
  });
});

describe("the draft round trip through the session store", () => {
  const store = () => useSessionStore.getState();
  beforeEach(() => {
    freshDatabase();
  });
  afterEach(() => resetAll());

  it("previews, clears when edited back, applies, stores and reverts", async () => {
    await seedRow("a.pdf", "/d/a.pdf", { status: "completed", metadata: { sheet_number: "A 101", sheet_title: "floor plan" } });
    await store().initialize();
    const effective = () => store().files[0].effective;
    expect(effective()).toEqual({ sheet_number: "A 101", sheet_title: "floor plan" });

    // Panel edits build on the shown set.
    let shown = store().draftRules ?? store().dataRules;
    store().setDraftRules(withEnabled(shown, true));
    shown = store().draftRules ?? store().dataRules;
    store().setDraftRules(withTitleCase(shown, "upper"));
    shown = store().draftRules ?? store().dataRules;
    const card = { ...newReplacement("r1"), find: "FLOOR", replace: "LEVEL" };
    store().setDraftRules(withReplacements(shown, [card]));
    await expect.poll(effective).toEqual({ sheet_number: "A 101", sheet_title: "LEVEL PLAN" });
    expect(computeImpact(store().files, store().draftRules as RuleSet).impact).toEqual([
      { field: "sheet_number", label: "Sheet Number", changed: 0, total: 1 },
      { field: "sheet_title", label: "Sheet Title", changed: 1, total: 1 },
    ]);

    // Editing back to the applied values leaves no draft.
    store().setDraftRules(DEFAULT_RULE_SET);
    expect(store().draftRules).toBeNull();
    await expect.poll(() => effective().sheet_title).toBe("floor plan");

    store().setDraftRules(withReplacements(withTitleCase(withEnabled(DEFAULT_RULE_SET, true), "upper"), [card]));
    const draft = store().draftRules as RuleSet;
    store().applyDraftRules();
    expect(store().draftRules).toBeNull();
    expect(serializeRuleSet(store().dataRules)).toBe(serializeRuleSet(draft));
    await expect.poll(() => getAppState("data_rules")).toBe(serializeRuleSet(draft));
    expect(serializeRuleSet(parseRuleSet(await getAppState("data_rules")))).toBe(serializeRuleSet(draft));

    // Reset is a draft; revert brings back the applied set.
    store().setDraftRules(resetRuleSet(store().dataRules));
    await expect.poll(() => effective().sheet_title).toBe("floor plan");
    store().revertDraftRules();
    expect(store().draftRules).toBeNull();
    expect(effective().sheet_title).toBe("LEVEL PLAN");
  });
});
