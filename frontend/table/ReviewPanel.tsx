import { Caption1, makeStyles, tokens, Tooltip } from "@fluentui/react-components";
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { OcrLine } from "../services/api";
import { METADATA_FIELDS } from "../workflow/sessionFile";
import { ReviewActions } from "./ReviewActions";
import { ReviewField } from "./ReviewField";
import {
  appendCaptured,
  AUTO_FOCUS_DELAY_MS,
  canClear,
  FIELD_SAVE_DELAY_MS,
  fieldPlaceholder,
  fieldStatusMark,
  fieldValidation,
  firstFieldToReview,
  showPinButton,
  type CaptureState,
} from "./reviewPanelRules";

const FIELD_KEYS = METADATA_FIELDS.map((f) => f.key as string);

// The fields scroll when the sidebar is short; the actions row below them never does, so it
// stays in sight. The fields' side padding leaves room for the armed field's ring.
const useStyles = makeStyles({
  root: {
    display: "flex",
    flexDirection: "column",
    gap: "8px",
    padding: "10px 0 12px 0",
    backgroundColor: tokens.colorNeutralBackground1,
    height: "100%",
    boxSizing: "border-box",
  },
  body: {
    display: "flex",
    flexDirection: "column",
    gap: "10px",
    flexGrow: 1,
    minHeight: 0,
    overflowY: "auto",
    padding: "2px 14px",
  },
  footer: { flexShrink: 0, padding: "0 14px" },
  top: { minHeight: "20px", display: "flex", alignItems: "center", minWidth: 0 },
  filename: { color: tokens.colorNeutralForeground3, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" },
  fields: { display: "flex", flexDirection: "column", gap: "10px" },
  space: { flexGrow: 1, minHeight: "4px" },
  preview: {
    padding: "7px 9px",
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground3,
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    display: "flex",
    flexDirection: "column",
  },
  previewName: {
    fontFamily: 'ui-monospace, "Cascadia Code", monospace',
    fontSize: "12px",
    color: tokens.colorNeutralForeground1,
    wordBreak: "break-all",
  },
});

export interface ReviewPanelProps {
  fileId: string;
  filename: string;
  metadata: Record<string, string>;
  autoFields: string[];
  pinnedFields: string[];
  ruledFields: string[];
  filenamePreview: string;
  hasNext: boolean;
  captureReady: boolean;
  onFieldChanged(key: string, value: string): void;
  onAdvance(direction: "next" | "prev"): void;
  onClearAll(): void;
  onConfirm(): void;
  onTogglePin(key: string): void;
  onArmedChange(key: string | null): void;
  onShowInfo?: () => void;
  onShowReport?: () => void;
}

export interface ReviewPanelHandle {
  populateFromLine(line: Pick<OcrLine, "content">): void;
  armField(key: string): void;
  disarmCapture(): void;
  restoreFieldFocus(): void;
  prepareAdvance(): void;
  /** Saves the pending edits now, remembering no field (an accept moves on with the automatic focus). */
  saveEdits(): void;
  /** Drops the shown file's pending edits, so that a clear is not undone by a save that lands after it. */
  discardEdits(): void;
}

interface PendingSave {
  fileId: string;
  key: string;
  value: string;
  save(key: string, value: string): void;
}

type Values = Record<string, string>;
type Control = HTMLInputElement | HTMLTextAreaElement;

/**
 * The automatic focus of a new file waits its turn: it never takes the focus
 * from the file table, nor from an open menu, list box, dialog or popover.
 */
const FOCUS_HOLDERS = '[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"], .fui-PopoverSurface';
function autoFocusHeldElsewhere(): boolean {
  const focused = document.activeElement;
  if (focused instanceof Element && focused.closest("[data-file-table]")) return true;
  return document.querySelector(FOCUS_HOLDERS) !== null;
}

/** The sidebar that edits the viewed file's two fields. It stores nothing: values leave through onFieldChanged. */
export const ReviewPanel = forwardRef<ReviewPanelHandle, ReviewPanelProps>(function ReviewPanel(props, ref) {
  const styles = useStyles();
  const propsRef = useRef(props);
  propsRef.current = props;

  const [values, setValuesState] = useState<Values>(() => ({ ...props.metadata }));
  const valuesRef = useRef<Values>(values);
  const setValues = useCallback((next: Values) => {
    valuesRef.current = next;
    setValuesState(next);
  }, []);

  const [active, setActiveState] = useState<string | null>(null);
  const activeRef = useRef<string | null>(null);
  const setActive = (key: string | null) => {
    activeRef.current = key;
    setActiveState(key);
  };

  const [armed, setArmedState] = useState<CaptureState | null>(null);
  const armedRef = useRef<CaptureState | null>(null);
  const setArmed = (capture: CaptureState | null) => {
    armedRef.current = capture;
    setArmedState(capture);
  };

  const remembered = useRef<string | null>(null);
  const pending = useRef<PendingSave[]>([]);
  /** Saves delivered for the shown file whose value the next `metadata` may not carry yet. */
  const inFlight = useRef(new Map<string, string>());
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const controls = useRef(new Map<string, Control>());
  const shownFile = useRef<string | null>(null);

  const stopSaveWait = () => {
    if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    saveTimer.current = null;
  };

  /** Delivers every pending save, in the order the fields became pending, through the callback each holds. */
  const deliverPending = useCallback(() => {
    stopSaveWait();
    const saves = pending.current;
    pending.current = [];
    for (const s of saves) {
      if (s.fileId === shownFile.current) inFlight.current.set(s.key, s.value);
      s.save(s.key, s.value);
    }
  }, []);

  const dropPending = (fileId: string, key: string) => {
    pending.current = pending.current.filter((s) => !(s.fileId === fileId && s.key === key));
  };

  const discardEdits = () => {
    const fileId = propsRef.current.fileId;
    pending.current = pending.current.filter((s) => s.fileId !== fileId);
    if (pending.current.length === 0) stopSaveWait();
    inFlight.current.clear();
  };

  const focusedField = (): string | null => {
    const el = document.activeElement;
    for (const [key, control] of controls.current) if (control === el) return key;
    return null;
  };

  const blurFocusedField = () => {
    const key = focusedField();
    if (key !== null) controls.current.get(key)?.blur();
  };

  const disarm = () => {
    const capture = armedRef.current;
    if (capture && !capture.captured) setValues({ ...valuesRef.current, [capture.key]: capture.original });
    setArmed(null);
    propsRef.current.onArmedChange(null);
  };

  const arm = (key: string) => {
    const p = propsRef.current;
    if (!p.captureReady || armedRef.current?.key === key) return;
    if (armedRef.current) disarm();
    blurFocusedField();
    const original = valuesRef.current[key] ?? "";
    setArmed({ key, original, captured: false, fileId: p.fileId });
    setValues({ ...valuesRef.current, [key]: "" });
    setActive(null);
    p.onArmedChange(key);
  };

  const focusField = (key: string) => controls.current.get(key)?.focus();

  // A new file (also at mount) or new stored values of the shown file.
  useLayoutEffect(() => {
    const p = propsRef.current;
    if (shownFile.current !== p.fileId) {
      const first = shownFile.current === null;
      shownFile.current = p.fileId;
      inFlight.current.clear();
      if (focusTimer.current !== null) clearTimeout(focusTimer.current);
      focusTimer.current = null;
      if (armedRef.current || !first) {
        setArmed(null);
        p.onArmedChange(null);
      }
      setValues({ ...p.metadata });
      if (remembered.current !== null) return;
      const key = firstFieldToReview(FIELD_KEYS, p.metadata, p.autoFields);
      setActive(key);
      if (key === null) {
        blurFocusedField();
        return;
      }
      focusTimer.current = setTimeout(() => {
        focusTimer.current = null;
        if (autoFocusHeldElsewhere()) return;
        focusField(key);
      }, AUTO_FOCUS_DELAY_MS);
      return;
    }
    // Same file: take the stored values, but never over a field the user is still editing.
    const next: Values = { ...p.metadata };
    const capture = armedRef.current;
    if (capture && capture.fileId === p.fileId) next[capture.key] = valuesRef.current[capture.key] ?? "";
    for (const s of pending.current) if (s.fileId === p.fileId) next[s.key] = valuesRef.current[s.key] ?? "";
    for (const [key, value] of [...inFlight.current]) {
      if ((p.metadata[key] ?? "") === value) inFlight.current.delete(key);
      else next[key] = valuesRef.current[key] ?? "";
    }
    setValues(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.fileId, props.metadata]);

  // Pending edits are saved when the page is hidden or closed, and when the panel closes.
  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") deliverPending();
    };
    window.addEventListener("pagehide", deliverPending);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      window.removeEventListener("pagehide", deliverPending);
      document.removeEventListener("visibilitychange", onHidden);
      if (focusTimer.current !== null) clearTimeout(focusTimer.current);
      deliverPending();
      if (armedRef.current) armedRef.current = null;
      propsRef.current.onArmedChange(null);
    };
  }, [deliverPending]);

  const onChange = (key: string, value: string) => {
    const p = propsRef.current;
    setValues({ ...valuesRef.current, [key]: value });
    const entry = pending.current.find((s) => s.fileId === p.fileId && s.key === key);
    if (entry) {
      entry.value = value;
      entry.save = p.onFieldChanged;
    } else pending.current.push({ fileId: p.fileId, key, value, save: p.onFieldChanged });
    stopSaveWait();
    saveTimer.current = setTimeout(deliverPending, FIELD_SAVE_DELAY_MS);
  };

  /** Saves what the user changed, now. Untouched fields are not written (they may be automatic values). */
  const flush = () => deliverPending();

  const onFocus = (key: string) => {
    if (armedRef.current) disarm();
    setActive(key);
  };

  const onKeyDown = (key: string, multiline: boolean, e: KeyboardEvent<Control>) => {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey) return;
    if (e.key === "Enter" && !(e.shiftKey && multiline)) {
      e.preventDefault();
      remembered.current = activeRef.current ?? key;
      flush();
      if (propsRef.current.hasNext) propsRef.current.onAdvance("next");
      return;
    }
    if (e.key === "Tab") {
      const at = activeRef.current === null ? -1 : FIELD_KEYS.indexOf(activeRef.current);
      if (at < 0) return;
      const target = FIELD_KEYS[at + (e.shiftKey ? -1 : 1)];
      if (target === undefined) return;
      // At once: a key typed right after Tab belongs to the next field.
      e.preventDefault();
      setActive(target);
      focusField(target);
    }
  };

  const populateFromLine = (line: Pick<OcrLine, "content">) => {
    const capture = armedRef.current;
    if (!capture) return;
    const p = propsRef.current;
    const key = capture.key;
    const before = valuesRef.current[key] ?? "";
    const value = appendCaptured(before, line.content);
    setArmed({ ...capture, captured: true });
    // A line the field holds already (clicked twice) changes nothing.
    if (before !== "" && value === before) return;
    setValues({ ...valuesRef.current, [key]: value });
    dropPending(p.fileId, key);
    inFlight.current.set(key, value);
    p.onFieldChanged(key, value);
    const nextKey = FIELD_KEYS[FIELD_KEYS.indexOf(key) + 1];
    if (nextKey !== undefined) arm(nextKey);
  };

  useImperativeHandle(ref, () => ({
    populateFromLine,
    armField: arm,
    disarmCapture: disarm,
    restoreFieldFocus() {
      const key = remembered.current;
      if (key === null) return;
      setActive(key);
      requestAnimationFrame(() => {
        focusField(key);
        remembered.current = null;
      });
    },
    prepareAdvance() {
      const key = focusedField();
      if (key !== null) remembered.current = key;
      // An edit typed just before focus left the field is saved too.
      flush();
    },
    saveEdits: flush,
    discardEdits,
  }));

  const { filename, autoFields, pinnedFields, ruledFields, filenamePreview, captureReady } = props;
  return (
    <div className={styles.root} data-capture-panel="">
      <div className={styles.body}>
        <div className={styles.top}>
          <Tooltip content={filename} relationship="description">
            <Caption1 className={styles.filename}>{filename}</Caption1>
          </Tooltip>
        </div>
        <div className={styles.fields}>
          {METADATA_FIELDS.map((field) => {
            const key = field.key;
            const isArmed = armed?.key === key;
            return (
              <ReviewField
                key={key}
                field={field}
                value={values[key] ?? ""}
                placeholder={fieldPlaceholder({ armed, key, multiline: field.multiline, active: active === key })}
                validation={fieldValidation(key, values[key], autoFields)}
                statusMark={fieldStatusMark(key, values[key], autoFields)}
                pinButton={showPinButton(key, pinnedFields, ruledFields)}
                pinned={pinnedFields.includes(key)}
                armed={isArmed}
                captureReady={captureReady}
                controlRef={(el) => {
                  if (el) controls.current.set(key, el);
                  else controls.current.delete(key);
                }}
                onChange={(v) => onChange(key, v)}
                onFocus={() => onFocus(key)}
                onKeyDown={(e) => onKeyDown(key, field.multiline, e)}
                onCaptureClick={() => (isArmed ? disarm() : arm(key))}
                onTogglePin={() => props.onTogglePin(key)}
              />
            );
          })}
        </div>
        <div className={styles.space} />
        {filenamePreview !== "" && (
          <div className={styles.preview}>
            <Caption1>Output filename</Caption1>
            <span className={styles.previewName} title={filenamePreview}>
              {filenamePreview}
            </span>
          </div>
        )}
      </div>
      <div className={styles.footer}>
        <ReviewActions
          canClear={canClear(values)}
          accept={autoFields.length > 0}
          hasNext={props.hasNext}
          onShowInfo={props.onShowInfo}
          onShowReport={props.onShowReport}
          onClearAll={() => {
            // A pending or in-flight edit must not fill the fields again after the clear.
            discardEdits();
            props.onClearAll();
          }}
          onConfirm={() => {
            // The service must be told the values the user sees.
            flush();
            props.onConfirm();
          }}
          onNext={() => props.onAdvance("next")}
        />
      </div>
    </div>
  );
});
