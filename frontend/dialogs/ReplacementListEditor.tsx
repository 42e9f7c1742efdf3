import { Button, Checkbox, Dropdown, Input, makeStyles, Option, Text, tokens, Tooltip } from "@fluentui/react-components";
import { Add16Regular, ArrowRight16Regular, Delete16Regular } from "@fluentui/react-icons";
import { useEffect, useRef } from "react";
import type { ReplacementRule, RuleField, RuleSet } from "../workflow/dataRules";
import {
  FIELD_SCOPE_OPTIONS,
  INVALID_PATTERN_TEXT,
  isInvalidPattern,
  newReplacement,
  optionLabel,
  removeReplacement,
  updateReplacement,
  withReplacements,
} from "./dataRulesModel";

/** A change of the rule set: a function of the set as the store holds it when the change is made. */
export type RuleSetUpdate = (rules: RuleSet) => RuleSet;

export interface ReplacementListEditorProps {
  /** The shown rule set; the parent draws it again with each change, before the next key. */
  rules: RuleSet;
  /** Each edit goes out as a function of the latest set, never built from `rules`, which may be a frame old. */
  onChange(update: RuleSetUpdate): void;
  disabled: boolean;
}

const useStyles = makeStyles({
  list: { display: "flex", flexDirection: "column", gap: "8px" },
  card: {
    display: "flex",
    flexDirection: "column",
    gap: "6px",
    padding: "8px",
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground3,
  },
  row: { display: "flex", alignItems: "center", gap: "6px" },
  box: { flexGrow: 1, minWidth: 0 },
  scope: { minWidth: "0", flexGrow: 1 },
  error: { color: tokens.colorPaletteRedForeground1 },
  spacer: { flexGrow: 1 },
});

function randomUuid(): string {
  return crypto.randomUUID();
}

/** The list of find-and-replace cards of a rule set. */
export function ReplacementListEditor({ rules, onChange, disabled }: ReplacementListEditorProps) {
  const styles = useStyles();
  const list = rules.replacements;
  const addRef = useRef<HTMLButtonElement>(null);
  const findBoxes = useRef(new Map<string, HTMLInputElement>());
  const addedId = useRef<string | null>(null);

  const change = (edit: (list: readonly ReplacementRule[]) => ReplacementRule[]): void =>
    onChange((latest) => withReplacements(latest, edit(latest.replacements)));

  // After an added card has rendered: focus its find box, then bring "Add" into view.
  useEffect(() => {
    const id = addedId.current;
    if (!id || !list.some((r) => r.id === id)) return;
    addedId.current = null;
    findBoxes.current.get(id)?.focus();
    const frame = requestAnimationFrame(() => addRef.current?.scrollIntoView({ block: "nearest" }));
    return () => cancelAnimationFrame(frame);
  }, [list]);

  const add = (): void => {
    const rule = newReplacement(randomUuid());
    addedId.current = rule.id;
    change((latest) => [...latest, rule]);
  };

  return (
    <div className={styles.list}>
      {list.map((rule) => {
        const invalid = isInvalidPattern(rule);
        return (
          <div key={rule.id} className={styles.card} data-replacement-card="">
            <div className={styles.row}>
              <Input
                className={styles.box}
                size="small"
                placeholder="find"
                aria-label="Find"
                value={rule.find}
                disabled={disabled}
                aria-invalid={invalid || undefined}
                input={{
                  ref: (el: HTMLInputElement | null) => {
                    if (el) findBoxes.current.set(rule.id, el);
                    else findBoxes.current.delete(rule.id);
                  },
                }}
                onChange={(_, d) => change((latest) => updateReplacement(latest, rule.id, { find: d.value }))}
              />
              <ArrowRight16Regular aria-hidden />
              <Input
                className={styles.box}
                size="small"
                placeholder="replace with"
                aria-label="Replace with"
                value={rule.replace}
                disabled={disabled}
                onChange={(_, d) => change((latest) => updateReplacement(latest, rule.id, { replace: d.value }))}
              />
            </div>
            {invalid && (
              <Text size={200} className={styles.error} role="alert">
                {INVALID_PATTERN_TEXT}
              </Text>
            )}
            <div className={styles.row}>
              <Dropdown
                className={styles.scope}
                size="small"
                aria-label="Apply to"
                disabled={disabled}
                value={optionLabel(FIELD_SCOPE_OPTIONS, rule.field)}
                selectedOptions={[rule.field]}
                onOptionSelect={(_, d) => {
                  const field = d.optionValue as RuleField | undefined;
                  if (field) change((latest) => updateReplacement(latest, rule.id, { field }));
                }}
              >
                {FIELD_SCOPE_OPTIONS.map((o) => (
                  <Option key={o.value} value={o.value}>
                    {o.label}
                  </Option>
                ))}
              </Dropdown>
              <Checkbox
                label="Regex"
                checked={rule.regex}
                disabled={disabled}
                onChange={(_, d) => {
                  const regex = d.checked === true;
                  change((latest) => updateReplacement(latest, rule.id, { regex }));
                }}
              />
              <span className={styles.spacer} />
              <Tooltip content="Delete this replacement" relationship="label">
                <Button
                  size="small"
                  appearance="subtle"
                  icon={<Delete16Regular />}
                  disabled={disabled}
                  onClick={() => change((latest) => removeReplacement(latest, rule.id))}
                />
              </Tooltip>
            </div>
          </div>
        );
      })}
      <div>
        <Button ref={addRef} size="small" icon={<Add16Regular />} disabled={disabled} onClick={add}>
          Add
        </Button>
      </div>
    </div>
  );
}
