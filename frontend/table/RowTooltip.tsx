import { Tooltip, type TooltipProps } from "@fluentui/react-components";
import { cloneElement, type ReactElement } from "react";
import type { LightRowValue } from "./cellEnv";

/**
 * A tooltip of a row's cell. A light row draws only the target, labelled with a text label as
 * the tooltip would label it; the tooltip itself comes with the full row.
 */
export function rowTooltip(
  light: LightRowValue | null,
  content: TooltipProps["content"],
  relationship: "label" | "description",
  target: ReactElement,
): ReactElement {
  if (!light) {
    return (
      <Tooltip content={content} relationship={relationship}>
        {target}
      </Tooltip>
    );
  }
  return relationship === "label" && typeof content === "string" ? cloneElement(target, { "aria-label": content }) : target;
}
