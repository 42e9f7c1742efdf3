// The one module that touches the host's bridge object. Everything native goes
// through `invoke`, `listen` and `localFileUrl`; the rest of the front-end never
// reads `window.__AMBREL__` itself.

export interface HostBridge {
  /** Resolves with the command's JSON answer (bytes arrive as Uint8Array); rejects with a plain string. */
  invoke(cmd: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown>;
  /** URL of the host's local-file scheme for an absolute path. */
  fileUrl(path: string): string;
}

/** Detail of the window event "ambrel:event" the host dispatches for every emitted event. */
export interface HostEventDetail<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    __AMBREL__?: HostBridge;
  }
}

export const HOST_EVENT = "ambrel:event";
export const DRAG_DROP_EVENT = "ambrel://drag-drop";

export interface DragDropPayload {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__AMBREL__;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject("the desktop host is not available");
  return bridge.invoke(cmd, args) as Promise<T>;
}

export function localFileUrl(path: string): string {
  const bridge = hostBridge();
  if (!bridge) throw new Error("the desktop host is not available");
  return bridge.fileUrl(path);
}

export type Unlisten = () => void;

/** Subscribes to a host event; the returned function ends the subscription. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const id = await invoke<number>("plugin:event|listen", { event });
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<HostEventDetail<T>>).detail;
    if (detail && detail.event === event && detail.id === id) handler(detail.payload);
  };
  window.addEventListener(HOST_EVENT, onEvent);
  return () => {
    window.removeEventListener(HOST_EVENT, onEvent);
    // The page's listener is gone already, so nothing reaches it; a host that kept its end only sends to nobody.
    void invoke("plugin:event|unlisten", { event, id }).catch(() => undefined);
  };
}
