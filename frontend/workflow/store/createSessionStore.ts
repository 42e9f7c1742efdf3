// One session store made of its slices, over the dependencies it is given.

import { createStore, useStore, type StoreApi, type UseBoundStore } from "zustand";
import { DEFAULT_RULE_SET, loadPatternEngine, needsPatternEngine } from "../dataRules";
import { DEFAULT_FILENAME_TEMPLATE } from "../filenameTemplate";
import { DEFAULT_PREFIX_START, DEFAULT_PREFIX_WIDTH, isActiveFile } from "../sessionFile";
import { parseWorkflowSettings, WORKFLOW_SETTING_KEYS, type StoredSettings } from "../workflowSettings";
import type { Internals, SliceContext } from "./context";
import { nextAnimationFrame, perFrameSubscribe, type FrameScheduler } from "./frameNotify";
import { createPoller, pollResultsSlice } from "./pollResults";
import { createFileRecords, recordFromRow, recordsSlice } from "./records";
import { rulesSlice } from "./rules";
import { reconcileInterruptedExports, reconcileInterruptedRenames, runDepsOf, runsSlice } from "./runs";
import { settingsSlice } from "./settings";
import type { SessionDeps, SessionState, SessionStore } from "./types";
import { recoverInterruptedUploads, uploadsSlice } from "./uploads";
import type { StatusPoller } from "../statusPoller";
import type { FailureHandler } from "./types";

export function initialSessionState(): SessionState {
  return {
    files: [],
    outputDirectory: null,
    prefixWidth: DEFAULT_PREFIX_WIDTH,
    prefixStart: DEFAULT_PREFIX_START,
    filenameTemplate: DEFAULT_FILENAME_TEMPLATE,
    isInitialized: false,
    isRenaming: false,
    isExporting: false,
    readingWait: 0,
    autoRename: false,
    autoExport: false,
    pinLowerRight: true,
    autoAccept: false,
    workflowRename: false,
    workflowExport: false,
    dataRules: DEFAULT_RULE_SET,
    draftRules: null,
  };
}

/** What belongs to one store besides its state: the poller, the failure slots, disposal. */
export interface SessionStoreHandle {
  readonly poller: StatusPoller;
  setAutoRenameFailureHandler(handler: FailureHandler | null): void;
  setAutoExportFailureHandler(handler: FailureHandler | null): void;
  /** Stops the poller and every pending timer (a store that is no longer used). */
  dispose(): void;
}

/**
 * The store as a React hook. Its `getState`, `setState` and `subscribe` are the
 * store's own (every change, at once); components re-render at most once per
 * frame, with the state as it is then.
 */
export type SessionStoreHook = UseBoundStore<StoreApi<SessionStore>> & { readonly session: SessionStoreHandle };

export interface SessionStoreOptions {
  /** When components hear of changes (default: before the next animation frame). */
  frames?: FrameScheduler;
}

export function createSessionStore(deps: SessionDeps, options: SessionStoreOptions = {}): SessionStoreHook {
  let handle: SessionStoreHandle | null = null;
  const api = createStore<SessionStore>()((set, get, storeApi) => {
    const internals = {
      failureHandlers: { rename: null, export: null },
      addedHere: new Set<string>(),
      removed: new Set<string>(),
      disposers: [],
      startupReconciled: Promise.resolve(),
      bothSyncs: () => {
        get().syncAutoRename();
        get().syncAutoExport();
      },
    } as unknown as Internals;
    const ctx: SliceContext = { set, get, subscribe: storeApi.subscribe, deps, records: createFileRecords(set, get, deps), internals };
    internals.runDeps = () => runDepsOf(ctx);
    internals.poller = createPoller(ctx);
    internals.disposers.push(() => internals.poller.stop());

    let initializing: Promise<void> | null = null;
    const initialize = (): Promise<void> => {
      if (get().isInitialized) return Promise.resolve();
      initializing ??= (async () => {
        await deps.db.open();
        // The settings in one read, beside the rows.
        const [values, rows] = await Promise.all([deps.db.getAppStates(WORKFLOW_SETTING_KEYS), deps.db.listSessionFiles()]);
        const stored: StoredSettings = {};
        for (const key of WORKFLOW_SETTING_KEYS) stored[key] = values[key] ?? null;
        const settings = parseWorkflowSettings(stored);
        // Stored rules with a pattern are applied once their engine has loaded, never left out.
        if (needsPatternEngine(settings.dataRules)) await loadPatternEngine();
        const now = deps.clock.now();
        const loaded = rows.map((row) => {
          const file = recordFromRow(row, settings.dataRules, ctx.records.withEffective);
          return isActiveFile(file) ? { ...file, processing_since: now } : file;
        });
        // Files added while the rows were read stay as memory holds them.
        const inMemory = get().files;
        const known = new Set(inMemory.map((f) => f.id));
        const files = [...loaded.filter((f) => !known.has(f.id) && !internals.removed.has(f.id)), ...inMemory];
        files.sort((a, b) => a.sort_order - b.sort_order);
        set({ ...settings, files, isInitialized: true });
        const fromEarlier = loaded.filter((f) => !known.has(f.id));
        const reconciled = (async () => {
          await reconcileInterruptedRenames(ctx, fromEarlier);
          await reconcileInterruptedExports(ctx, fromEarlier);
        })();
        internals.startupReconciled = reconciled;
        void (async () => {
          await reconciled;
          await recoverInterruptedUploads(ctx, fromEarlier);
        })();
        get().syncAutoExport();
      })().catch((err) => {
        initializing = null;
        throw err;
      });
      return initializing;
    };

    handle = {
      poller: internals.poller,
      setAutoRenameFailureHandler: (h) => (internals.failureHandlers.rename = h),
      setAutoExportFailureHandler: (h) => (internals.failureHandlers.export = h),
      dispose: () => [...internals.disposers].forEach((d) => d()),
    };

    return {
      ...initialSessionState(),
      initialize,
      ...settingsSlice(ctx),
      ...rulesSlice(ctx),
      ...recordsSlice(ctx),
      ...uploadsSlice(ctx),
      ...pollResultsSlice(ctx),
      ...runsSlice(ctx),
    } as SessionStore;
  });
  const forComponents: StoreApi<SessionStore> = {
    ...api,
    subscribe: perFrameSubscribe(api, options.frames ?? nextAnimationFrame),
  };
  const hook = ((selector?: (state: SessionStore) => unknown) => useStore(forComponents, selector as never)) as UseBoundStore<StoreApi<SessionStore>>;
  return Object.assign(hook, api, { session: handle as unknown as SessionStoreHandle });
}
