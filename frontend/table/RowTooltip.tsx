import { Tooltip, type TooltipProps } from "@fluentui/react-components";
import { cloneElement, type ReactElement } from "react";
import { useLightRow } from "./lightRow";

interface RowTooltipProps {
  content: TooltipProps["content"];
  /** The label's text when `content` is not a string. */
  text?: string;
  relationship: "label" | "description";
  children: ReactElement;
}

/**
 * A tooltip of a row's cell. A light row draws only the target, labelled as the tooltip would
 * label it; the tooltip itself comes with the full row.
 */
export function RowTooltip({ content, text, relationship, children }: RowTooltipProps) {
  const light = useLightRow();
  if (!light) {
    return (
      <Tooltip content={content} relationship={relationship}>
        {children}
      </Tooltip>
    );
  }
  const label = typeof content === "string" ? content : text;
  return relationship === "label" && label ? cloneElement(children, { "aria-label": label }) : children;
}
