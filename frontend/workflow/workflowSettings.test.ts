import { describe, expect, it } from "vitest";
import { DEFAULT_RULE_SET, serializeRuleSet } from "./dataRules";
import { DEFAULT_FILENAME_TEMPLATE } from "./filenameTemplate";
import { leadingInteger, parseWorkflowSettings, type StoredSettings } from "./workflowSettings";

describe("parseWorkflowSettings", () => {
  it("gives the defaults for an empty table", () => {
    expect(parseWorkflowSettings({})).toEqual({
      outputDirectory: null,
      prefixWidth: 3,
      prefixStart: 1,
      filenameTemplate: DEFAULT_FILENAME_TEMPLATE,
      autoRename: false,
      autoExport: false,
      workflowRename: false,
      workflowExport: false,
      pinLowerRight: true,
      autoAccept: false,
      dataRules: DEFAULT_RULE_SET,
    });
  });

  it.each<[string, StoredSettings, Record<string, unknown>]>([
    ["prefix_width 0", { prefix_width: "0" }, { prefixWidth: 3 }],
    ["prefix_width without a number", { prefix_width: "abc" }, { prefixWidth: 3 }],
    ["prefix_width 12abc, clamped to the widths offered", { prefix_width: "12abc" }, { prefixWidth: 4 }],
    ["prefix_width -2, clamped", { prefix_width: "-2" }, { prefixWidth: 2 }],
    ["prefix_width 1000000000, clamped", { prefix_width: "1000000000" }, { prefixWidth: 4 }],
    ["prefix_start 1000000000000000000000, clamped", { prefix_start: "1000000000000000000000" }, { prefixStart: Number.MAX_SAFE_INTEGER }],
    ["prefix_start 0", { prefix_start: "0" }, { prefixStart: 1 }],
    ["prefix_start -1", { prefix_start: "-1" }, { prefixStart: 1 }],
    ["prefix_start 2.5", { prefix_start: "2.5" }, { prefixStart: 2 }],
    ["prefix_start 7", { prefix_start: "7" }, { prefixStart: 7 }],
    ["pin_lower_right 1", { pin_lower_right: "1" }, { pinLowerRight: true }],
    ["pin_lower_right empty", { pin_lower_right: "" }, { pinLowerRight: false }],
    ["pin_lower_right 0", { pin_lower_right: "0" }, { pinLowerRight: false }],
    ["auto_rename 0 is on", { auto_rename: "0" }, { autoRename: true, workflowRename: true }],
    ["auto_export empty is off", { auto_export: "" }, { autoExport: false, workflowExport: false }],
    ["workflow_rename follows auto_rename", { workflow_rename: "", auto_rename: "1" }, { workflowRename: true }],
    ["workflow_export on its own", { workflow_export: "1" }, { workflowExport: true, autoExport: false }],
    ["auto_accept", { auto_accept: "1" }, { autoAccept: true }],
    ["empty template", { filename_template: "" }, { filenameTemplate: DEFAULT_FILENAME_TEMPLATE }],
    ["own template", { filename_template: "{sheet_number}" }, { filenameTemplate: "{sheet_number}" }],
    ["empty output folder stays empty text", { output_directory: "" }, { outputDirectory: "" }],
    ["output folder", { output_directory: "C:\\Out" }, { outputDirectory: "C:\\Out" }],
    ["invalid data rules", { data_rules: "{not json" }, { dataRules: DEFAULT_RULE_SET }],
  ])("%s", (_name, stored, want) => {
    expect(parseWorkflowSettings(stored)).toMatchObject(want);
  });

  it("reads stored data rules", () => {
    const rules = { ...DEFAULT_RULE_SET, enabled: true, sheetNumber: { case: "upper", separator: "dash" } };
    const parsed = parseWorkflowSettings({ data_rules: JSON.stringify(rules) }).dataRules;
    expect(parsed.enabled).toBe(true);
    expect(parsed.sheetNumber).toEqual({ case: "upper", separator: "dash" });
    expect(serializeRuleSet(parsed)).not.toBe(serializeRuleSet(DEFAULT_RULE_SET));
  });

  it.each([
    ["12abc", 12], ["-2", -2], ["+4", 4], ["2.5", 2], ["abc", null], ["", null], [null, null],
  ])("leadingInteger(%s) = %s", (text, want) => {
    expect(leadingInteger(text)).toBe(want);
  });
});
