import { beforeAll, describe, expect, it, vi } from "vitest";
import {
  applyDataRules,
  applyReplacement,
  applySeparatorRule,
  DEFAULT_RULE_SET,
  effectiveFields,
  escapeRegExp,
  isNoOpRuleSet,
  isPristineRuleSet,
  isUsableFind,
  loadPatternEngine,
  needsPatternEngine,
  parseReplacementRule,
  parseRuleSet,
  ruledFields,
  serializeRuleSet,
  TITLE_CASE_ACRONYMS,
  TITLE_CASE_SMALL_WORDS,
  toTitleCase,
  type ReplacementRule,
  type RuleSeparator,
  type RuleSet,
} from "./dataRules";

// Loaded once for the file, as the session's start-up and the Data Rules panel do before they apply rules.
beforeAll(() => loadPatternEngine());

let serial = 0;
const rule = (find: string, replace: string, opts: Partial<ReplacementRule> = {}): ReplacementRule => ({
  id: `r${++serial}`,
  field: "both",
  find,
  replace,
  regex: false,
  ...opts,
});

const ruleSet = (patch: Partial<RuleSet> = {}): RuleSet => ({
  enabled: true,
  sheetNumber: { case: "as-is", separator: "as-is" },
  sheetTitle: { case: "as-is" },
  replacements: [],
  ...patch,
});

describe("toTitleCase", () => {
  it.each([
    ["FIRST FLOOR PLAN", "First Floor Plan"],
    ["HVAC PLAN - LEVEL 2", "HVAC Plan - Level 2"],
    ["PLAN OF THE ROOF", "Plan of the Roof"],
    ["THE PLAN", "The Plan"],
    ["ENLARGED RCP - TYP. DETAILS", "Enlarged RCP - TYP. Details"],
    ["2ND FLOOR PLAN", "2nd Floor Plan"],
    ["PART II OF IV", "Part II of IV"],
    ["SECTION A-A", "Section A-a"],
    ["rcp and typ.", "RCP and TYP."],
    ["(E) WALL", "(E) Wall"],
    ["OF MICE", "Of Mice"],
    ["ÉLÉVATION NORD", "Élévation Nord"],
    ["DÉMOLITION FAÇADE NORD & ÉTAGE", "Démolition Façade Nord & Étage"],
    ["ÜBER DACH", "Über Dach"],
    ["ØST FASADE", "Øst Fasade"],
    ["ΚΑΤΟΨΗ ΙΣΟΓΕΙΟΥ", "Κατοψη Ισογειου"],
    ["ПЛАН ЭТАЖА", "План Этажа"],
    ["(É) MUR", "(É) Mur"],
    ["E\u0301TAGE", "E\u0301tage"],
    ["HVAC ÉTAGE 2", "HVAC Étage 2"],
    ["3ÈME ÉTAGE", "3ème Étage"],
  ])("%j → %j", (raw, expected) => {
    expect(toTitleCase(raw)).toBe(expected);
  });

  it("knows 54 acronyms and 16 small words", () => {
    expect(TITLE_CASE_ACRONYMS.size).toBe(54);
    expect(TITLE_CASE_SMALL_WORDS.size).toBe(16);
  });
});

describe("applySeparatorRule", () => {
  it.each<[string, RuleSeparator, string]>([
    ["A101", "dash", "A-101"],
    ["A-101", "dot", "A.101"],
    ["A 101", "none", "A101"],
    ["A - 101", "dash", "A-101"],
    ["E·201", "dash", "E-201"],
    ["E•_201", "space", "E 201"],
    ["FP 2.01", "dash", "FP-2.01"],
    ["M1.01", "dot", "M.1.01"],
    ["a101", "dash", "a-101"],
    ["ABCDE101", "dash", "ABCDE101"],
    ["9240-86602-1", "dash", "9240-86602-1"],
    ["A101", "as-is", "A101"],
    ["A-101", "bogus" as RuleSeparator, "A-101"],
  ])("%j with %s → %j", (raw, separator, expected) => {
    expect(applySeparatorRule(raw, separator)).toBe(expected);
  });
});

describe("applyDataRules", () => {
  it.each<[string, Record<string, string>, RuleSet, string[], Record<string, string>]>([
    [
      "replacements run after the case rule and ignore case",
      { sheet_title: "FLR PLAN" },
      ruleSet({ sheetTitle: { case: "upper" }, replacements: [rule("flr", "Floor", { field: "sheet_title" })] }),
      [],
      { sheet_title: "Floor PLAN" },
    ],
    [
      "regex groups",
      { sheet_number: "A-101" },
      ruleSet({ replacements: [rule("(A)-(\\d+)", "$1$2", { regex: true, field: "sheet_number" })] }),
      [],
      { sheet_number: "A101" },
    ],
    [
      "a literal dollar",
      { sheet_number: "A-101" },
      ruleSet({ replacements: [rule("A-", "$1", { field: "sheet_number" })] }),
      [],
      { sheet_number: "$1101" },
    ],
    [
      "a pattern that does not compile",
      { sheet_number: "A-101" },
      ruleSet({ replacements: [rule("[", "x", { regex: true })] }),
      [],
      { sheet_number: "A-101" },
    ],
    [
      "replacements chain in list order",
      { sheet_number: "A101" },
      ruleSet({ replacements: [rule("A", "B"), rule("B", "C")] }),
      [],
      { sheet_number: "C101" },
    ],
    [
      "a pinned field gets white space only",
      { sheet_title: "  FLOOR   PLAN  ", sheet_number: "a 101" },
      ruleSet({ sheetTitle: { case: "title" }, sheetNumber: { case: "upper", separator: "dash" } }),
      ["sheet_title"],
      { sheet_title: "FLOOR PLAN", sheet_number: "A-101" },
    ],
    [
      "separator before case",
      { sheet_number: "e 201" },
      ruleSet({ sheetNumber: { case: "upper", separator: "dot" } }),
      [],
      { sheet_number: "E.201" },
    ],
    [
      "a rule for one field leaves the other",
      { sheet_number: "A1", sheet_title: "A1" },
      ruleSet({ replacements: [rule("A", "Z", { field: "sheet_title" })] }),
      [],
      { sheet_number: "A1", sheet_title: "Z1" },
    ],
    [
      "every match is replaced and the result may be empty",
      { sheet_number: "x-x-x" },
      ruleSet({ replacements: [rule("X", "", { field: "sheet_number" }), rule("-", "")] }),
      [],
      { sheet_number: "" },
    ],
    [
      "empty find does nothing; other keys are kept",
      { sheet_number: "A1", other: "  keep  " },
      ruleSet({ replacements: [rule("", "zzz")] }),
      [],
      { sheet_number: "A1", other: "  keep  " },
    ],
    [
      "line breaks and no-break spaces normalise",
      { sheet_title: "\u00a0FLOOR\r\n\tPLAN\u2028" },
      ruleSet(),
      [],
      { sheet_title: "FLOOR PLAN" },
    ],
    [
      "substitution patterns in regex mode",
      { sheet_title: "ab" },
      ruleSet({ replacements: [rule("b", "[$&|$`|$'|$$]", { regex: true })] }),
      [],
      { sheet_title: "a[b|a||$]" },
    ],
  ])("%s", (_label, metadata, rules, pinned, expected) => {
    expect(applyDataRules(metadata, rules, pinned)).toEqual(expected);
  });

  it("a disabled set returns the values untouched", () => {
    const metadata = { sheet_number: "a  101", sheet_title: "FLOOR\nPLAN" };
    const rules = ruleSet({ enabled: false, sheetTitle: { case: "lower" } });
    expect(applyDataRules(metadata, rules, ["sheet_title"])).toBe(metadata);
  });

  it("the same rule object applied to many values keeps giving the same answer", () => {
    const r = rule("\\d+", "#", { regex: true });
    const rules = ruleSet({ replacements: [r] });
    for (const v of ["A1", "B22", "C333", "D4"]) {
      expect(applyDataRules({ sheet_number: v }, rules).sheet_number).toBe(v[0] + "#");
    }
    // an edited rule object recompiles
    r.find = "[A-Z]";
    expect(applyReplacement("A1", r)).toBe("#1");
  });
});

describe("the pattern engine", () => {
  it("is loaded on first need: a pattern compiled before then throws rather than being left out", async () => {
    vi.resetModules();
    const fresh = await import("./userRegex");
    expect(() => fresh.compileUserPattern("a+")).toThrow(/not loaded/);
    await Promise.all([fresh.loadPatternEngine(), fresh.loadPatternEngine()]);
    expect(fresh.compileUserPattern("a+")?.matcher("caab").replaceAll("_")).toBe("c_b");
  });

  it.each([
    ["rules off", ruleSet({ enabled: false, replacements: [rule("a+", "b", { regex: true })] }), false],
    ["literal finds only", ruleSet({ replacements: [rule("a+", "b")] }), false],
    ["an empty pattern", ruleSet({ replacements: [rule("", "b", { regex: true })] }), false],
    ["case rules only", ruleSet({ sheetTitle: { case: "upper" } }), false],
    ["a pattern in force", ruleSet({ replacements: [rule("a", "b"), rule("a+", "b", { regex: true })] }), true],
  ])("is needed to apply %s: %s", (_name, rules, needed) => {
    expect(needsPatternEngine(rules)).toBe(needed);
  });
});

describe("user patterns", () => {
  it.each([
    // patterns a backtracking engine takes seconds on, now matched in one pass
    ["(a+)+$", "a".repeat(40) + "!", "a".repeat(40) + "!"],
    ["[^](a+)+$", "b" + "a".repeat(30) + "!", "b" + "a".repeat(30) + "!"],
    ["a*a*a*a*b", "a".repeat(150), "a".repeat(150)],
    ["(a|aa)+$", "a".repeat(40) + "!", "a".repeat(40) + "!"],
    // safe patterns the old analyser refused
    ["(\\s|-)+", "A - 101", "A_101"],
    ["(A|B)+", "xABBAy", "x_y"],
    ["(?:\\w+\\s?)+$", "FLOOR PLAN", "_"],
  ])("%j runs in linear time and is applied", (find, value, expected) => {
    expect(isUsableFind({ find, regex: true })).toBe(true);
    expect(applyReplacement(value, rule(find, "_", { regex: true }))).toBe(expected);
  });

  it.each([
    ["a backreference", "(a)\\1"],
    ["a named backreference", "(?<n>a)\\k<n>"],
    ["a lookahead", "A(?=-)"],
    ["a lookbehind", "(?<=A)-(\\d+)"],
    ["broken syntax", "("],
    ["an over-long pattern", "a".repeat(501)],
  ])("%s is refused: invalid, and the value passes unchanged", (_name, find) => {
    expect(isUsableFind({ find, regex: true })).toBe(false);
    expect(applyReplacement("A-101", rule(find, "x", { regex: true }))).toBe("A-101");
  });

  it("a pathological pattern over 10,000 values stays fast", () => {
    const rules = ruleSet({ replacements: [rule("[^](a+)+$", "x", { regex: true, field: "both" })] });
    const value = "a".repeat(30) + "!";
    const started = performance.now();
    for (let i = 0; i < 10_000; i++) applyDataRules({ sheet_number: value, sheet_title: value }, rules);
    // a backtracking engine needs seconds for one such value; a linear one far under a second for all
    expect(performance.now() - started).toBeLessThan(10_000);
  });

  it("keeps JavaScript's replacement forms", () => {
    expect(applyReplacement("A-101", rule("(\\w)-(\\d+)", "$2$1 $& $$", { regex: true }))).toBe("101A A-101 $");
    expect(applyReplacement("A-101", rule("(?<l>\\w)-", "$<l>.", { regex: true }))).toBe("A.101");
    expect(isUsableFind({ find: "(a+)+$", regex: false })).toBe(true);
    expect(isUsableFind({ find: "", regex: false })).toBe(false);
  });

  it("literal finds with regex characters match literally", () => {
    expect(applyReplacement("(a+)+ and (A+)+", rule("(a+)+", "X"))).toBe("X and X");
    expect(escapeRegExp(".*+?^${}()|[]\\")).toBe("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\");
  });
});

describe("ruledFields", () => {
  it.each<[string, Record<string, string>, RuleSet, string[]]>([
    ["white space alone counts", { sheet_number: "A  101" }, ruleSet(), ["sheet_number"]],
    ["disabled set", { sheet_number: "A  101" }, ruleSet({ enabled: false }), []],
    ["unchanged values", { sheet_number: "A101", sheet_title: "X" }, ruleSet(), []],
    [
      "both in field order",
      { sheet_title: "x", sheet_number: "a1" },
      ruleSet({ sheetNumber: { case: "upper", separator: "as-is" }, sheetTitle: { case: "upper" } }),
      ["sheet_number", "sheet_title"],
    ],
    ["empty values are never listed", { sheet_number: "" }, ruleSet({ replacements: [rule("^$", "x", { regex: true })] }), []],
  ])("%s", (_label, metadata, rules, expected) => {
    expect(ruledFields(metadata, rules)).toEqual(expected);
  });
});

describe("rule set predicates", () => {
  it.each<[string, RuleSet, boolean, boolean]>([
    ["default", DEFAULT_RULE_SET, true, true],
    ["enabled but as-is", ruleSet(), true, true],
    ["an empty-find replacement", ruleSet({ replacements: [rule("", "x")] }), true, false],
    ["a real replacement", ruleSet({ enabled: false, replacements: [rule("a", "b")] }), false, false],
    ["a case rule", ruleSet({ sheetTitle: { case: "title" } }), false, false],
    ["a separator rule", ruleSet({ sheetNumber: { case: "as-is", separator: "none" } }), false, false],
  ])("%s: no-op %s, pristine %s", (_label, rules, noOp, pristine) => {
    expect(isNoOpRuleSet(rules)).toBe(noOp);
    expect(isPristineRuleSet(rules)).toBe(pristine);
  });
});

describe("parseRuleSet and serializeRuleSet", () => {
  const defaultText = serializeRuleSet(DEFAULT_RULE_SET);

  it.each([null, undefined, "", "not json", "{", "null", "[]", "42", '"text"', "true"])(
    "%j gives the default set",
    (text) => {
      expect(serializeRuleSet(parseRuleSet(text))).toBe(defaultText);
    },
  );

  it.each<[string, string, Partial<RuleSet>]>([
    ["{}", "empty object", {}],
    ['{"enabled":"true"}', "enabled must be the boolean true", {}],
    ['{"enabled":true,"sheetNumber":null,"sheetTitle":7}', "null and odd parts fall back", { enabled: true }],
    [
      '{"enabled":true,"sheetNumber":{"case":"upper","separator":"slash"},"sheetTitle":{"case":"Title"}}',
      "unknown values read as as-is, the rest is kept",
      { enabled: true, sheetNumber: { case: "upper", separator: "as-is" } },
    ],
    ['{"replacements":{"0":{}}}', "replacements not a list", {}],
  ])("%s (%s)", (text, _label, expected) => {
    expect(parseRuleSet(text)).toEqual({ ...DEFAULT_RULE_SET, ...expected });
  });

  it("keeps valid replacements in order and drops the rest", () => {
    const good = { id: "1", field: "sheet_title", find: "a", replace: "b", regex: false };
    const text = JSON.stringify({
      enabled: true,
      replacements: [
        good,
        { ...good, id: 2 },
        { ...good, id: "3", field: "title" },
        { ...good, id: "4", regex: "yes" },
        { ...good, id: "5", enabled: false },
        { ...good, id: "6", enabled: true, extra: 1 },
        null,
        "rule",
        [good],
        { ...good, id: "7", find: undefined },
        { ...good, id: "8", field: "both", regex: true },
      ],
    });
    const parsed = parseRuleSet(text);
    expect(parsed.replacements.map((r) => r.id)).toEqual(["1", "6", "8"]);
    expect(parsed.replacements[1]).toEqual({ ...good, id: "6" });
    expect(parseReplacementRule({ ...good, enabled: true })).toEqual(good);
  });

  it("serialises in the fixed key order and round-trips", () => {
    const set: RuleSet = {
      replacements: [{ regex: true, replace: "y", find: "x", field: "both", id: "a" } as ReplacementRule],
      sheetTitle: { case: "title" },
      sheetNumber: { separator: "dash", case: "upper" } as RuleSet["sheetNumber"],
      enabled: true,
    };
    const text = serializeRuleSet(set);
    expect(text).toBe(
      '{"enabled":true,"sheetNumber":{"case":"upper","separator":"dash"},"sheetTitle":{"case":"title"},' +
        '"replacements":[{"id":"a","field":"both","find":"x","replace":"y","regex":true}]}',
    );
    expect(serializeRuleSet(parseRuleSet(text))).toBe(text);
  });
});

describe("effectiveFields", () => {
  it.each([
    ["the effective values when computed", { metadata: { sheet_number: "a" }, effective: { sheet_number: "A" } }, "A"],
    ["the raw values otherwise", { metadata: { sheet_number: "a" } }, "a"],
    ["also when effective is null", { metadata: { sheet_number: "a" }, effective: null }, "a"],
  ])("%s", (_label, file, expected) => {
    expect(effectiveFields(file).sheet_number).toBe(expected);
  });
});
