// Temporary minimal review sidebar; the table's own version replaces this file.

import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { FieldValues } from "../workflow/sessionFile";

export interface OcrLineLike {
  content: string;
}

export interface ReviewPanelHandle {
  populateFromLine(line: OcrLineLike): void;
  armField(key: string): void;
  disarmCapture(): void;
  restoreFieldFocus(): void;
  prepareAdvance(): void;
}

export interface ReviewPanelProps {
  fileId: string;
  filename: string;
  metadata: FieldValues;
  autoFields: string[];
  pinnedFields: string[];
  ruledFields: string[];
  onTogglePin: (key: string) => void;
  filenamePreview: string;
  hasNext: boolean;
  onFieldChanged: (key: string, value: string) => void;
  onAdvance: (direction: "next" | "prev") => void;
  onClearAll: () => void;
  onConfirm: () => void;
  onArmedChange: (key: string | null) => void;
  captureReady: boolean;
  onShowInfo: () => void;
  onShowReport?: () => void;
}

const FIELDS = [
  ["sheet_number", "Sheet Number"],
  ["sheet_title", "Sheet Title"],
] as const;

export const ReviewPanel = forwardRef<ReviewPanelHandle, ReviewPanelProps>(function ReviewPanel(props, ref) {
  const [values, setValues] = useState<FieldValues>(props.metadata);
  const [armed, setArmed] = useState<string | null>(null);
  const valuesRef = useRef(values);
  valuesRef.current = values;
  useEffect(() => setValues(props.metadata), [props.metadata]);
  const arm = (key: string | null) => {
    setArmed(key);
    props.onArmedChange(key);
  };
  const flush = () => {
    for (const [key] of FIELDS) {
      if ((valuesRef.current[key] ?? "") !== (props.metadata[key] ?? "")) props.onFieldChanged(key, valuesRef.current[key] ?? "");
    }
  };
  useImperativeHandle(ref, () => ({
    populateFromLine: (line) => {
      if (!armed) return;
      setValues((v) => ({ ...v, [armed]: line.content }));
      props.onFieldChanged(armed, line.content);
      arm(null);
    },
    armField: (key) => props.captureReady && arm(key),
    disarmCapture: () => arm(null),
    restoreFieldFocus: () => undefined,
    prepareAdvance: flush,
  }));
  return (
    <div data-capture-panel style={{ display: "flex", flexDirection: "column", gap: 10, padding: 12 }}>
      {FIELDS.map(([key, label]) => (
        <label key={key}>
          {label}
          <input
            aria-label={label}
            value={values[key] ?? ""}
            onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.value }))}
            onBlur={flush}
          />
        </label>
      ))}
      <div>{props.filenamePreview}</div>
      <button type="button" onClick={props.onClearAll}>Clear</button>
      {props.autoFields.length > 0 ? (
        <button type="button" onClick={props.onConfirm}>Accept</button>
      ) : (
        <button type="button" disabled={!props.hasNext} onClick={() => props.onAdvance("next")}>Next</button>
      )}
      <button type="button" onClick={props.onShowInfo}>File info</button>
    </div>
  );
});
