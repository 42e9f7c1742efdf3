// The host's updater and process plugins as the update controller uses them.
import { invoke } from "../services/bindings";

/** The updater plugin's handle of an offered update. */
export interface UpdateHandle {
  rid: number;
  version: string;
}

export interface UpdaterBridge {
  /** The offered newer version, or null when there is none. */
  check(): Promise<UpdateHandle | null>;
  /** Fetches the package and verifies its signature. */
  download(handle: UpdateHandle): Promise<void>;
  install(handle: UpdateHandle): Promise<void>;
  restart(): Promise<void>;
}

function toHandle(answer: unknown): UpdateHandle | null {
  if (answer === null || answer === undefined) return null;
  const a = answer as { rid?: unknown; version?: unknown };
  if (typeof a !== "object" || typeof a.rid !== "number" || typeof a.version !== "string" || !a.version) {
    throw new Error("the updater answered with no usable update handle");
  }
  return { rid: a.rid, version: a.version };
}

export const hostUpdater: UpdaterBridge = {
  check: async () => toHandle(await invoke("plugin:updater|check")),
  download: async (h) => {
    await invoke("plugin:updater|download", { rid: h.rid });
  },
  install: async (h) => {
    await invoke("plugin:updater|install", { rid: h.rid });
  },
  restart: async () => {
    await invoke("plugin:process|restart");
  },
};
