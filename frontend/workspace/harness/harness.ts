// Test builds only: the whole application page, with its stores reachable so a
// browser test can seed the session it reviews and read what the page stored.
import { useWhatsNewStore } from "../../dialogs/WhatsNewStore";
import type { FieldValues, SessionFile } from "../../workflow/sessionFile";
import { useSessionStore } from "../../workflow/sessionStore";
import { TEST_API_BASE_KEY } from "../testApiBase";
import { useThemeStore } from "../ThemeStore";
import { getScrollSnapshot } from "../../viewer/scrollSnapshot";

export interface SeedRow {
  name: string;
  documentId?: string | null;
  status?: SessionFile["status"];
  metadata?: FieldValues;
  autoFields?: string[];
  pinnedFields?: string[];
}

async function initialized(): Promise<void> {
  while (!useSessionStore.getState().isInitialized) await new Promise((r) => setTimeout(r, 20));
}

/** Replaces the session's files with `rows`, in order; answers their ids. */
async function seed(rows: SeedRow[]): Promise<string[]> {
  await initialized();
  const store = useSessionStore.getState();
  const old = store.files.map((f) => f.id);
  if (old.length > 0) await store.removeFiles(old);
  const added = await store.addFileEntries(rows.map((r) => ({ name: r.name, localPath: "" })));
  for (const [i, row] of rows.entries()) {
    await store.updateFile(added[i].id, {
      local_path: null,
      status: row.status ?? "completed",
      extraction_method: "ocr",
      document_id: row.documentId ?? null,
      metadata: row.metadata ?? {},
      auto_fields: row.autoFields ?? [],
      pinned_fields: row.pinnedFields ?? [],
    });
  }
  return added.map((f) => f.id);
}

const harness = { session: useSessionStore, whatsNew: useWhatsNewStore, theme: useThemeStore, seed, scrollSnapshot: getScrollSnapshot };

declare global {
  interface Window {
    __workspaceHarness?: typeof harness;
  }
}

// The service address comes from the page's query (?api=…), read by the page at mount.
const api = new URL(location.href).searchParams.get("api");
if (api) localStorage.setItem(TEST_API_BASE_KEY, api);
window.__workspaceHarness = harness;
await import("../../index");
