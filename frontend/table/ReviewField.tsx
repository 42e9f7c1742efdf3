import { Button, Field, Input, makeStyles, mergeClasses, Textarea, ToggleButton, tokens, Tooltip } from "@fluentui/react-components";
import { Checkmark16Filled, LocationTargetSquare16Regular, Pin16Filled, Pin16Regular, Sparkle16Filled } from "@fluentui/react-icons";
import type { KeyboardEvent } from "react";
import type { FieldDefinition } from "../workflow/sessionFile";
import type { FieldStatusMark, FieldValidation } from "./reviewPanelRules";

const useStyles = makeStyles({
  field: { position: "relative" },
  marks: { position: "absolute", top: 0, right: 0, display: "flex", alignItems: "center", gap: "5px", height: "20px" },
  pin: { minWidth: "20px", width: "20px", height: "20px", padding: 0 },
  pinned: { color: tokens.colorPaletteDarkOrangeForeground1 },
  divider: { width: "1px", height: "13px", backgroundColor: tokens.colorNeutralStroke2 },
  auto: { color: tokens.colorPaletteMarigoldForeground1, display: "inline-flex" },
  confirmed: { color: tokens.colorPaletteGreenForeground1, display: "inline-flex" },
  controlBox: { position: "relative" },
  textarea: { minHeight: "64px", paddingRight: "30px", width: "100%" },
  textareaInner: { resize: "vertical" },
  input: { paddingRight: "26px", width: "100%" },
  armed: { boxShadow: `0 0 0 2px ${tokens.colorBrandStroke1}`, borderRadius: tokens.borderRadiusMedium },
  capture: {
    position: "absolute",
    top: "4px",
    right: "4px",
    width: "24px",
    minWidth: "24px",
    height: "24px",
    padding: 0,
    zIndex: 1,
    color: tokens.colorNeutralForeground3,
    ":hover": { color: tokens.colorBrandForeground1 },
  },
  captureArmed: { color: tokens.colorBrandForeground1 },
});

export interface ReviewFieldProps {
  field: FieldDefinition;
  value: string;
  placeholder: string;
  validation: FieldValidation;
  statusMark: FieldStatusMark;
  pinButton: boolean;
  pinned: boolean;
  armed: boolean;
  captureReady: boolean;
  controlRef(el: HTMLInputElement | HTMLTextAreaElement | null): void;
  onChange(value: string): void;
  onFocus(): void;
  onKeyDown(e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>): void;
  onCaptureClick(): void;
  onTogglePin(): void;
}

export function ReviewField(p: ReviewFieldProps) {
  const styles = useStyles();
  const { field } = p;
  const captureLabel = `Capture ${field.label} from drawing`;
  return (
    <div className={styles.field}>
      <Field label={field.label} validationState={p.validation}>
        <div className={mergeClasses(styles.controlBox, p.armed && styles.armed)}>
          {field.multiline ? (
            <Textarea
              className={styles.textarea}
              textarea={{ className: styles.textareaInner, ref: p.controlRef as (el: HTMLTextAreaElement | null) => void }}
              resize="vertical"
              value={p.value}
              placeholder={p.placeholder}
              onChange={(_, d) => p.onChange(d.value)}
              onFocus={p.onFocus}
              onKeyDown={p.onKeyDown}
            />
          ) : (
            <Input
              className={styles.input}
              appearance="outline"
              input={{ ref: p.controlRef as (el: HTMLInputElement | null) => void }}
              value={p.value}
              placeholder={p.placeholder}
              onChange={(_, d) => p.onChange(d.value)}
              onFocus={p.onFocus}
              onKeyDown={p.onKeyDown}
            />
          )}
          <Tooltip content={p.armed ? "Click text on the drawing (Esc to cancel)" : "Capture from drawing"} relationship="label">
            <Button
              appearance="transparent"
              size="small"
              className={mergeClasses(styles.capture, p.armed && styles.captureArmed)}
              icon={<LocationTargetSquare16Regular />}
              aria-label={captureLabel}
              disabled={!p.captureReady}
              onClick={p.onCaptureClick}
            />
          </Tooltip>
        </div>
      </Field>
      <div className={styles.marks}>
        {p.pinButton && (
          <Tooltip
            content={
              p.pinned
                ? "Pinned — Data Rules skip this field. Click to unpin."
                : "A Data Rule is rewriting this value. Pin it to keep exactly what’s here."
            }
            relationship="label"
          >
            <ToggleButton
              appearance="transparent"
              size="small"
              className={mergeClasses(styles.pin, p.pinned && styles.pinned)}
              checked={p.pinned}
              icon={p.pinned ? <Pin16Filled /> : <Pin16Regular />}
              onClick={p.onTogglePin}
            />
          </Tooltip>
        )}
        {p.pinButton && p.statusMark && <span className={styles.divider} />}
        {p.statusMark === "auto" && (
          <Tooltip content="Auto-extracted" relationship="label">
            <span className={styles.auto} tabIndex={-1}>
              <Sparkle16Filled />
            </span>
          </Tooltip>
        )}
        {p.statusMark === "confirmed" && (
          <Tooltip content="Confirmed" relationship="label">
            <span className={styles.confirmed} tabIndex={-1}>
              <Checkmark16Filled />
            </span>
          </Tooltip>
        )}
      </div>
    </div>
  );
}
