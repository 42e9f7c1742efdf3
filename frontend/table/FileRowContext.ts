import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import { createContext, useContext } from "react";
import type { TableSettings } from "./tableSettings";

/** The values every cell of a file row reads. */
export interface FileRowContextValue extends TableSettings {
  index: number;
  checked: boolean;
  dragDisabled: boolean;
  dragAttributes: DraggableAttributes;
  dragListeners: DraggableSyntheticListeners;
  onToggle(range: boolean): void;
  onRetry(id: string): void;
}

export const FileRowContext = createContext<FileRowContextValue | null>(null);

export function useFileRowContext(): FileRowContextValue {
  const value = useContext(FileRowContext);
  if (!value) throw new Error("useFileRowContext outside a file row");
  return value;
}
