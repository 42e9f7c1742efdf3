/** The table-wide settings every row reads: the table takes them, each row gets and compares them, its cells read them. */
export interface TableSettings {
  prefixWidth: number;
  prefixStart: number;
  filenameTemplate: string;
  workflowRename: boolean;
  workflowExport: boolean;
  syncBusy: boolean;
  rulesRailOpen: boolean;
  rulesEnabled: boolean;
}

// A record, so that the compiler holds the list to exactly the settings' keys.
const KEYS: Record<keyof TableSettings, true> = {
  prefixWidth: true,
  prefixStart: true,
  filenameTemplate: true,
  workflowRename: true,
  workflowExport: true,
  syncBusy: true,
  rulesRailOpen: true,
  rulesEnabled: true,
};

export const TABLE_SETTING_KEYS = Object.keys(KEYS) as ReadonlyArray<keyof TableSettings>;

/** The settings alone, out of anything that carries them. */
export function tableSettingsOf(from: TableSettings): TableSettings {
  const out = {} as Record<keyof TableSettings, unknown>;
  for (const k of TABLE_SETTING_KEYS) out[k] = from[k];
  return out as TableSettings;
}

/** The settings' values in a fixed order, for a hook's dependency list. */
export function tableSettingValues(from: TableSettings): unknown[] {
  return TABLE_SETTING_KEYS.map((k) => from[k]);
}
