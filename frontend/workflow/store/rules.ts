// The rules slice: the applied Data Rules and the draft being edited.

import { serializeRuleSet } from "../dataRules";
import type { Slice, SliceContext } from "./context";

export function rulesSlice(ctx: SliceContext): Slice {
  const { set, get, records, internals } = ctx;
  return {
    setDraftRules(rules) {
      const same = serializeRuleSet(rules) === serializeRuleSet(get().dataRules);
      records.recomputeAll(rules, { draftRules: same ? null : rules });
    },

    applyDraftRules() {
      const draft = get().draftRules;
      if (!draft) return;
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
