import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import type { PointerEvent as ReactPointerEvent } from "react";
import type { RowKit } from "./rowKit";
import type { TableSettings } from "./tableSettings";

/** What the cells of a light row need of it. */
export interface LightRowValue {
  /** Makes the row full at once and hands the press on to the full row's drag handle. */
  wakeForDrag(e: ReactPointerEvent<HTMLElement>): void;
}

/**
 * What a file row's cells are drawn from. The cells are plain functions of it, not components:
 * a row mounting while the table scrolls costs its elements and no more.
 */
export interface CellEnv extends TableSettings {
  kit: RowKit;
  index: number;
  checked: boolean;
  dragDisabled: boolean;
  dragAttributes: DraggableAttributes;
  dragListeners: DraggableSyntheticListeners;
  onToggle(range: boolean): void;
  onRetry(id: string): void;
  /** The light row the cells are drawn in, or null in a full row. */
  light: LightRowValue | null;
}
