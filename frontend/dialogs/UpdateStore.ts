// The update controller: background checks, staging, the automatic install when the
// user is away, the manual check, and install-and-restart through the host. Its state
// for the page and the About dialog is `useUpdateStore`. Desktop host only.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { isDesktopShell } from "../services/environment";
import { useSessionStore } from "../workflow/sessionStore";
import { compareVersions } from "./releaseNotes";
import { hostUpdater, type UpdateHandle, type UpdaterBridge } from "./updaterBridge";
import {
  AUTO_APPLY_TICK_MS,
  FIRST_UPDATE_CHECK_DELAY_MS,
  UPDATE_CHECK_INTERVAL_MS,
  createActivityTracker,
  focusShouldCheck,
  mayAutoInstall,
  sessionIsQuiet,
} from "./updatePolicy";

export type CheckState = "idle" | "checking" | "downloading" | "uptodate" | "error";

export interface UpdateState {
  /** Version of the staged update, or null. */
  updateReady: string | null;
  isInstalling: boolean;
  /** Moved only by the manual check and resetUpdateCheckState. */
  checkState: CheckState;
}

export type UpdateStoreApi = UseBoundStore<StoreApi<UpdateState>>;

export const createUpdateStateStore = (): UpdateStoreApi =>
  create<UpdateState>()(() => ({ updateReady: null, isInstalling: false, checkState: "idle" }));

export const useUpdateStore = createUpdateStateStore();

export interface UpdateControllerDeps {
  store: UpdateStoreApi;
  bridge: UpdaterBridge;
  isDesktop: () => boolean;
  isQuiet: () => boolean;
  /** Milliseconds since the page loaded. */
  monotonic: () => number;
  wallClock: () => number;
  /** Where activity and focus are heard; none outside a window. */
  target: Pick<EventTarget, "addEventListener"> | undefined;
}

export interface UpdateController {
  startUpdateController(): void;
  checkForUpdatesManually(): Promise<void>;
  installStagedUpdate(): Promise<void>;
  resetUpdateCheckState(): void;
}

export function createUpdateController(deps: UpdateControllerDeps): UpdateController {
  const { store, bridge } = deps;
  let staged: UpdateHandle | null = null;
  let stagedAt: number | null = null;
  let lastCheckStartedAt = 0;
  let started = false;
  const tracker = createActivityTracker(deps.monotonic);

  function stage(handle: UpdateHandle, extra: Partial<UpdateState> = {}) {
    staged = handle;
    if (stagedAt === null) stagedAt = deps.monotonic();
    store.setState({ updateReady: handle.version, ...extra });
  }

  async function backgroundCheck(): Promise<void> {
    lastCheckStartedAt = deps.wallClock();
    const handle = await bridge.check();
    if (!handle) return;
    await bridge.download(handle);
    stage(handle);
  }

  function runBackgroundCheck() {
    // A background check is unasked for: a failed one offers nothing, and the next one, or "Check for updates", asks again.
    backgroundCheck().catch((e) => console.error("[updater] check failed:", e));
  }

  /**
   * The endpoint is asked again and the package fetched and verified again, so what
   * installs is what is offered and signed now, not what was fetched hours ago.
   */
  async function reverifyStaged(current: UpdateHandle): Promise<UpdateHandle> {
    const offered = await bridge.check();
    if (!offered || compareVersions(offered.version, current.version) < 0) {
      throw new Error(`version ${current.version} is no longer offered`);
    }
    await bridge.download(offered);
    stage(offered);
    return offered;
  }

  async function installStagedUpdate(): Promise<void> {
    if (!staged || store.getState().isInstalling) return;
    store.setState({ isInstalling: true });
    try {
      const handle = await reverifyStaged(staged);
      await bridge.install(handle);
      await bridge.restart();
    } catch (e) {
      console.error("[updater] install failed:", e);
      store.setState({ isInstalling: false });
      // The update stays staged for another try; the caller tells the user why this one failed.
      throw e;
    }
  }

  function autoInstallTick() {
    const facts = {
      staged: staged !== null,
      stagedAt,
      isInstalling: store.getState().isInstalling,
      now: deps.monotonic(),
      idleMs: tracker.idleMs(),
      isQuiet: deps.isQuiet,
    };
    if (!mayAutoInstall(facts)) return;
    console.info("[updater] auto-applying staged update (idle + aged out)");
    // Unasked for: a failed one leaves the update staged, and "Install update" offers it again.
    void installStagedUpdate().catch((err) => console.warn("[updater] auto-install failed:", err));
  }

  return {
    startUpdateController() {
      if (!deps.isDesktop() || started) return;
      started = true;
      if (deps.target) tracker.attach(deps.target);
      setTimeout(runBackgroundCheck, FIRST_UPDATE_CHECK_DELAY_MS);
      setInterval(runBackgroundCheck, UPDATE_CHECK_INTERVAL_MS);
      setInterval(autoInstallTick, AUTO_APPLY_TICK_MS);
      deps.target?.addEventListener("focus", () => {
        if (focusShouldCheck(store.getState().updateReady, lastCheckStartedAt, deps.wallClock())) runBackgroundCheck();
      });
    },

    async checkForUpdatesManually() {
      const { checkState } = store.getState();
      if (!deps.isDesktop() || checkState === "checking" || checkState === "downloading" || staged) return;
      store.setState({ checkState: "checking" });
      lastCheckStartedAt = deps.wallClock();
      try {
        const handle = await bridge.check();
        if (!handle) {
          store.setState({ checkState: "uptodate" });
          return;
        }
        store.setState({ checkState: "downloading" });
        await bridge.download(handle);
        stage(handle, { checkState: "idle" });
      } catch (e) {
        console.error("[updater] manual check failed:", e);
        store.setState({ checkState: "error" });
      }
    },

    installStagedUpdate,

    resetUpdateCheckState() {
      const { checkState } = store.getState();
      if (checkState === "uptodate" || checkState === "error") store.setState({ checkState: "idle" });
    },
  };
}

/** No rename or export run, and no file uploading or waiting to upload. */
export function isSessionQuiet(): boolean {
  return sessionIsQuiet(useSessionStore.getState());
}

const controller = createUpdateController({
  store: useUpdateStore,
  bridge: hostUpdater,
  isDesktop: isDesktopShell,
  isQuiet: isSessionQuiet,
  monotonic: () => performance.now(),
  wallClock: () => Date.now(),
  target: typeof window === "undefined" ? undefined : window,
});

export const { startUpdateController, checkForUpdatesManually, installStagedUpdate, resetUpdateCheckState } = controller;
