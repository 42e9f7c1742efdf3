// The settings slice: the workflow settings kept in app_state, read once at
// start-up and saved by their setters.

import { flagText } from "../workflowSettings";
import type { Slice, SliceContext } from "./context";
import type { SessionState } from "./types";

export function settingsSlice(ctx: SliceContext): Slice {
  const { set, get, deps, internals } = ctx;

  const persist = (key: string, value: string): Promise<void> => deps.db.setAppState(key, value);
  internals.persistLater = (key, value) => {
    const text = typeof value === "boolean" ? flagText(value) : value;
    // Memory holds the new value; a refusal of the disk shows in the session banner, and the next change writes it again.
    persist(key, text).catch((err) => console.error(`[settings] could not save ${key}:`, err));
  };

  const setFlag = (field: keyof SessionState, key: string, on: boolean): void => {
    set({ [field]: on } as Partial<SessionState>);
    internals.persistLater(key, on);
  };

  return {
    async setOutputDirectory(folder) {
      await persist("output_directory", folder ?? "");
      set({ outputDirectory: folder });
      if (get().autoExport) get().syncAutoExport();
    },

    async setPrefixWidth(n) {
      set({ prefixWidth: n });
      internals.bothSyncs();
      await persist("prefix_width", String(n));
    },

    async setPrefixStart(n) {
      const v = Number.isInteger(n) && n >= 1 ? n : 1;
      set({ prefixStart: v });
      internals.bothSyncs();
      await persist("prefix_start", String(v));
    },

    setFilenameTemplate(template) {
      set({ filenameTemplate: template });
      internals.persistLater("filename_template", template);
      internals.bothSyncs();
    },

    setWorkflowRename(on) {
      setFlag("workflowRename", "workflow_rename", on);
    },

    setWorkflowExport(on) {
      setFlag("workflowExport", "workflow_export", on);
    },

    setPinLowerRight(on) {
      setFlag("pinLowerRight", "pin_lower_right", on);
    },

    setAutoAccept(on) {
      setFlag("autoAccept", "auto_accept", on);
    },
  };
}
