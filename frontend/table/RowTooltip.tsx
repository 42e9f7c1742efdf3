import { Tooltip, type TooltipProps } from "@fluentui/react-components";
import { cloneElement, type ReactElement } from "react";
import { useLightRow } from "./lightRow";

interface RowTooltipProps {
  content: TooltipProps["content"];
  relationship: "label" | "description";
  children: ReactElement;
}

/**
 * A tooltip of a row's cell. A light row draws only the target, labelled with a text label as
 * the tooltip would label it; the tooltip itself comes with the full row.
 */
export function RowTooltip({ content, relationship, children }: RowTooltipProps) {
  const light = useLightRow();
  if (!light) {
    return (
      <Tooltip content={content} relationship={relationship}>
        {children}
      </Tooltip>
    );
  }
  return relationship === "label" && typeof content === "string" ? cloneElement(children, { "aria-label": content }) : children;
}
