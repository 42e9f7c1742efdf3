import { createContext, useContext, type PointerEvent as ReactPointerEvent } from "react";

/** What the cells of a light row need of it; absent in a full row. */
export interface LightRowValue {
  /** Makes the row full at once and hands the press on to the full row's drag handle. */
  wakeForDrag(e: ReactPointerEvent<HTMLElement>): void;
}

export const LightRowContext = createContext<LightRowValue | null>(null);

/** The light row a cell is drawn in, or null in a full row. */
export const useLightRow = () => useContext(LightRowContext);
