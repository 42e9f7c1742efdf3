import { makeStyles, shorthands, tokens } from "@fluentui/react-components";
import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { clipToWindow, placeTooltip, tooltipMaxWidth } from "./tooltipPlacement";

const useStyles = makeStyles({
  root: {
    position: "fixed",
    left: 0,
    top: 0,
    visibility: "hidden",
    zIndex: 100,
    fontSize: "11px",
    lineHeight: "16px",
    padding: "2px 6px",
    ...shorthands.border("1px", "solid", tokens.colorNeutralStroke1),
    borderRadius: "4px",
    backgroundColor: tokens.colorNeutralBackground1,
    color: tokens.colorNeutralForeground1,
    boxShadow: tokens.shadow8,
    width: "max-content",
    overflowWrap: "anywhere",
    wordBreak: "break-all",
    pointerEvents: "none",
    boxSizing: "border-box",
  },
});

export interface OcrLineTooltipProps {
  text: string;
  anchor: Element;
  boundsEl: HTMLElement | null;
}

export function OcrLineTooltip({ text, anchor, boundsEl }: OcrLineTooltipProps) {
  const styles = useStyles();
  const ref = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () => {
      const bounds = clipToWindow(boundsEl ? boundsEl.getBoundingClientRect() : null, window.innerWidth, window.innerHeight);
      el.style.maxWidth = `${tooltipMaxWidth(bounds)}px`;
      const size = el.getBoundingClientRect();
      const { left, top } = placeTooltip(bounds, anchor.getBoundingClientRect(), size);
      el.style.left = `${left}px`;
      el.style.top = `${top}px`;
      el.style.visibility = "visible";
    };
    place();
    if (!boundsEl) return;
    boundsEl.addEventListener("scroll", place, { passive: true });
    return () => boundsEl.removeEventListener("scroll", place);
  }, [text, anchor, boundsEl]);

  return createPortal(
    <div ref={ref} className={styles.root} role="tooltip" data-ocr-tooltip="">
      {text}
    </div>,
    boundsEl ?? document.body,
  );
}
