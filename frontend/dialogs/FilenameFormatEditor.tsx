import { makeStyles, tokens } from "@fluentui/react-components";
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef } from "react";
import {
  buildContent,
  childIndex,
  isPill,
  makePill,
  pastedText,
  pillAtCaret,
  placeCaret,
  readTemplate,
  type PillClasses,
} from "./filenameFormatContent";
import { watchPillDrag } from "./pillDrag";

export interface FilenameFormatEditorProps {
  value: string;
  onChange(template: string): void;
  placeholder?: string;
}

export interface FilenameFormatEditorHandle {
  insertToken(token: string): void;
}

export const EDITOR_LABEL = "Filename format";

function boxOf(node: Node): DOMRect {
  if (node.nodeType === Node.ELEMENT_NODE) return (node as Element).getBoundingClientRect();
  const range = node.ownerDocument!.createRange();
  range.selectNodeContents(node);
  return range.getBoundingClientRect();
}

const useStyles = makeStyles({
  editor: {
    boxSizing: "border-box",
    height: "32px",
    lineHeight: "30px",
    paddingLeft: "8px",
    paddingRight: "8px",
    overflowX: "auto",
    overflowY: "hidden",
    whiteSpace: "pre",
    position: "relative",
    border: `1px solid ${tokens.colorNeutralStroke1}`,
    borderBottomColor: tokens.colorNeutralStrokeAccessible,
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground1,
    color: tokens.colorNeutralForeground1,
    fontFamily: tokens.fontFamilyBase,
    fontSize: tokens.fontSizeBase300,
    outlineStyle: "none",
    cursor: "text",
    scrollbarWidth: "none",
    ":focus-visible": { borderBottomColor: tokens.colorCompoundBrandStroke, borderBottomWidth: "2px" },
    ":focus": { borderBottomColor: tokens.colorCompoundBrandStroke },
    ":empty::before": {
      content: "attr(data-placeholder)",
      color: tokens.colorNeutralForeground4,
      pointerEvents: "none",
    },
  },
  pill: {
    display: "inline-flex",
    alignItems: "center",
    gap: "4px",
    verticalAlign: "middle",
    lineHeight: "20px",
    marginLeft: "1px",
    marginRight: "1px",
    paddingLeft: "8px",
    paddingRight: "4px",
    borderRadius: tokens.borderRadiusCircular,
    backgroundColor: tokens.colorBrandBackground2,
    color: tokens.colorBrandForeground2,
    fontSize: tokens.fontSizeBase200,
    fontWeight: tokens.fontWeightSemibold,
    whiteSpace: "nowrap",
    cursor: "grab",
    userSelect: "none",
    ":hover > [data-remove]": { visibility: "visible" },
  },
  pillLabel: { pointerEvents: "none" },
  remove: {
    visibility: "hidden",
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    boxSizing: "border-box",
    width: "14px",
    height: "14px",
    padding: "0",
    border: "none",
    borderRadius: "50%",
    backgroundColor: "transparent",
    color: "inherit",
    cursor: "pointer",
    ":hover": { backgroundColor: tokens.colorBrandBackground2Hover, color: tokens.colorNeutralForeground1 },
  },
  indicator: {
    position: "absolute",
    top: "5px",
    bottom: "5px",
    width: "2px",
    marginLeft: "-1px",
    backgroundColor: tokens.colorCompoundBrandStroke,
    pointerEvents: "none",
  },
});

/** One-line template editor: free text between movable token pills. */
export const FilenameFormatEditor = forwardRef<FilenameFormatEditorHandle, FilenameFormatEditorProps>(
  function FilenameFormatEditor({ value, onChange, placeholder }, ref) {
    const styles = useStyles();
    const editorRef = useRef<HTMLDivElement>(null);
    const lastEmitted = useRef<string | null>(null);
    const onChangeRef = useRef(onChange);
    onChangeRef.current = onChange;
    const classes: PillClasses = { pill: styles.pill, label: styles.pillLabel, remove: styles.remove };
    const classesRef = useRef(classes);
    classesRef.current = classes;

    const emit = useCallback((): void => {
      const editor = editorRef.current;
      if (!editor) return;
      // An engine may leave a lone <br> behind after everything was deleted.
      if (editor.childNodes.length > 0 && Array.from(editor.childNodes).every((n) => n.nodeName === "BR")) {
        editor.replaceChildren();
      }
      const template = readTemplate(editor);
      lastEmitted.current = template;
      onChangeRef.current(template);
    }, []);

    useLayoutEffect(() => {
      const editor = editorRef.current;
      if (!editor || value === lastEmitted.current) return;
      buildContent(editor, value, classesRef.current);
      lastEmitted.current = value;
    }, [value]);

    const removePill = useCallback(
      (pill: HTMLElement): void => {
        const editor = editorRef.current;
        if (!editor) return;
        const index = childIndex(editor, pill);
        pill.remove();
        placeCaret(editor, index);
        emit();
      },
      [emit],
    );

    useImperativeHandle(
      ref,
      () => ({
        insertToken(token: string) {
          const editor = editorRef.current;
          if (!editor) return;
          const pill = makePill(editor.ownerDocument, token, classesRef.current);
          const selection = editor.ownerDocument.getSelection();
          const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
          if (range && editor.contains(range.commonAncestorContainer)) {
            range.deleteContents();
            range.insertNode(pill);
          } else {
            editor.appendChild(pill);
          }
          placeCaret(editor, childIndex(editor, pill) + 1);
          emit();
        },
      }),
      [emit],
    );

    // Native listeners: pointer presses on pills and their remove buttons.
    useEffect(() => {
      const editor = editorRef.current;
      if (!editor) return;
      const onPointerDown = (e: PointerEvent): void => {
        const target = e.target as Element | null;
        if (!target || !(target instanceof Element)) return;
        const removeButton = target.closest("[data-remove]");
        if (removeButton && editor.contains(removeButton)) {
          // Keep the focus and caret where they are.
          e.preventDefault();
          return;
        }
        const pill = target.closest("[data-token]");
        if (!pill || !editor.contains(pill) || !isPill(pill)) return;
        if (e.button !== 0 || !e.isPrimary) return;
        watchPillDrag({ editor, pill, event: e, indicatorClass: styles.indicator, onMoved: emit });
      };
      const onMouseDown = (e: MouseEvent): void => {
        const target = e.target as Element | null;
        if (target instanceof Element && target.closest("[data-remove]")) e.preventDefault();
      };
      const onClick = (e: MouseEvent): void => {
        const target = e.target as Element | null;
        if (!(target instanceof Element)) return;
        // A click right of the last child puts the caret at the very end, also after a trailing pill.
        const last = editor.lastChild;
        if (target === editor && last && e.clientX > boxOf(last).right) {
          placeCaret(editor, editor.childNodes.length);
          return;
        }
        const removeButton = target.closest("[data-remove]");
        const pill = removeButton?.closest("[data-token]");
        if (!removeButton || !pill || !editor.contains(pill)) return;
        e.preventDefault();
        removePill(pill as HTMLElement);
      };
      editor.addEventListener("pointerdown", onPointerDown);
      editor.addEventListener("mousedown", onMouseDown);
      editor.addEventListener("click", onClick);
      return () => {
        editor.removeEventListener("pointerdown", onPointerDown);
        editor.removeEventListener("mousedown", onMouseDown);
        editor.removeEventListener("click", onClick);
      };
    }, [emit, removePill, styles.indicator]);

    const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>): void => {
      const editor = editorRef.current;
      if (!editor) return;
      if (e.key === "Enter") {
        e.preventDefault();
        return;
      }
      // One line: Home and End go to its ends, also past a pill at either end (which some engines skip).
      if ((e.key === "Home" || e.key === "End") && !e.shiftKey && !e.altKey && !e.metaKey && !e.ctrlKey) {
        e.preventDefault();
        placeCaret(editor, e.key === "Home" ? 0 : editor.childNodes.length);
        editor.scrollLeft = e.key === "Home" ? 0 : editor.scrollWidth;
        return;
      }
      if (e.key === "Backspace" || e.key === "Delete") {
        const pill = pillAtCaret(editor, editor.ownerDocument.getSelection(), e.key === "Backspace" ? "before" : "after");
        if (pill) {
          e.preventDefault();
          removePill(pill);
        }
      }
    };

    const onPaste = (e: React.ClipboardEvent<HTMLDivElement>): void => {
      e.preventDefault();
      const text = pastedText(e.clipboardData.getData("text/plain"));
      if (text !== "") document.execCommand("insertText", false, text);
    };

    return (
      <div
        ref={editorRef}
        className={styles.editor}
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-label={EDITOR_LABEL}
        aria-multiline="false"
        spellCheck={false}
        data-placeholder={placeholder ?? ""}
        data-filename-format-editor=""
        onInput={emit}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
    );
  },
);
