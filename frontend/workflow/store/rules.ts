// The rules slice: the applied Data Rules and the draft being edited.

import { serializeRuleSet } from "../dataRules";
import type { Slice, SliceContext } from "./context";

/**
 * How long the Data Rules editor's changes pause before every file's effective
 * values follow the draft: a key typed into a rule's box costs the draft alone.
 */
export const DRAFT_PREVIEW_PAUSE_MS = 150;

export function rulesSlice(ctx: SliceContext): Slice {
  const { set, get, records, internals } = ctx;
  internals.disposers.push(records.cancelRecompute);
  return {
    setDraftRules(next) {
      const state = get();
      const rules = typeof next === "function" ? next(state.draftRules ?? state.dataRules) : next;
      const same = serializeRuleSet(rules) === serializeRuleSet(state.dataRules);
      set({ draftRules: same ? null : rules });
      records.recomputeLater(DRAFT_PREVIEW_PAUSE_MS);
    },

    applyDraftRules() {
      const draft = get().draftRules;
      if (!draft) return;
      // The files show the draft's values before it becomes the applied set.
      records.settle();
      set({ dataRules: draft, draftRules: null });
      internals.persistLater("data_rules", serializeRuleSet(draft));
      internals.bothSyncs();
    },

    revertDraftRules() {
      const state = get();
      if (!state.draftRules) return;
      records.recomputeAll(state.dataRules, { draftRules: null });
    },
  };
}
