// The framework's window commands for the page's own window ("main").
import { invoke } from "./bindings";

export type ResizeDirection =
  | "North"
  | "South"
  | "West"
  | "East"
  | "NorthWest"
  | "NorthEast"
  | "SouthWest"
  | "SouthEast";

export interface AppWindow {
  readonly label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** A request to close: the host asks the page first (see windowClose.ts). */
  close(): Promise<void>;
  /** The page's answer to a close request, once its close tasks are done: the window closes. */
  destroy(): Promise<void>;
  startResizeDragging(direction: ResizeDirection): Promise<void>;
}

const MAIN_WINDOW = "main";

function windowCommand(command: string, args: Record<string, unknown> = {}): Promise<void> {
  return invoke<unknown>(`plugin:window|${command}`, { label: MAIN_WINDOW, ...args }).then(() => undefined);
}

const mainWindow: AppWindow = {
  label: MAIN_WINDOW,
  minimize: () => windowCommand("minimize"),
  toggleMaximize: () => windowCommand("toggle_maximize"),
  close: () => windowCommand("close"),
  destroy: () => windowCommand("destroy"),
  startResizeDragging: (direction) => windowCommand("start_resize_dragging", { value: direction }),
};

export function getCurrentWindow(): AppWindow {
  return mainWindow;
}
