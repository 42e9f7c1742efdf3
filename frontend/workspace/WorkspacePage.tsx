// The one page: toolbar, release banner, the split area (table and rail above
// the divider, viewer and review sidebar below) or the empty state, the
// toaster, the context menus and the dialogs. It owns the selection and wires
// the store, the table, the sidebar and the viewer together.

import { makeStyles, mergeClasses, Toaster, tokens, useId } from "@fluentui/react-components";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { flushSync } from "react-dom";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { SettingsTab } from "../dialogs/SettingsDialog";
import { checkForUpdatesManually, installStagedUpdate, startUpdateController, useUpdateStore } from "../dialogs/UpdateStore";
import { loadWhatsNew, markReleaseNotesSeen, unseenReleases, useWhatsNewStore } from "../dialogs/WhatsNewStore";
import { isDesktopShell } from "../services/environment";
import { isNativePath, localFileExists, openPathExternal, pickFolder, revealInFileManager } from "../services/fileAccess";
import { plainReason } from "../services/failureText";
import { lastPathSegment } from "../services/paths";
import { installFlushHooks } from "../services/usageEvents";
import { beforeWindowClose, installCloseHandshake } from "../services/windowClose";
import { matchesFilter } from "../table/matchesFilter";
import type { OcrLine } from "../services/api";
import type { ReviewPanelHandle } from "../table/ReviewPanel";
import type { ViewerHandle } from "../viewer/types";
import { effectiveFields, loadPatternEngine, ruledFields } from "../workflow/dataRules";
import { addAndUploadFiles, addFilesFromDialog, retryFiles as retryFailedUploads, watchFileDrops, type IntakeToast } from "../workflow/intake";
import type { SessionFile } from "../workflow/sessionFile";
import { setAutoExportFailureHandler, setAutoRenameFailureHandler, useSessionStore } from "../workflow/sessionStore";
import { PREPARED_SHADOW_STYLE } from "./cardShadow";
import * as cmd from "./commandModel";
import { DropOverlay } from "./DropOverlay";
import { EmptyState } from "./EmptyState";
import { isMacPlatform, useKeyboardShortcuts } from "./keyboardShortcuts";
import {
  CAPTURE_REARM_DELAY_MS,
  CARD_GAP,
  draggedTopHeight,
  grownTopHeight,
  INITIAL_TOP_HEIGHT,
  MIN_BOTTOM_HEIGHT,
  MIN_TOP_HEIGHT,
  PAGE_MARGIN,
  railOpenedTopHeight,
  SIDE_PANEL_WIDTH,
  toasterOffset,
  topRowLimit,
} from "./layoutModel";
import { MainMenu } from "./MainMenu";
import { ReleaseBanner } from "./ReleaseBanner";
import { RowMenu } from "./RowMenu";
import { clampAnchor, neighbourIndex, nextFileToReview, pageTargets, prunedChecks, toggledAllChecks, toggledChecks, type Direction } from "./selectionModel";
import { useThemeStore } from "./ThemeStore";
import { useCardShadow } from "./useCardShadow";
import { Toolbar } from "./Toolbar";
import { useShowToast } from "./useShowToast";
import { ViewerMenu } from "./ViewerMenu";
import { upcomingFile } from "./upcomingFile";
import { toViewerDocument } from "./viewerDocument";
import { applyTestApiBase } from "./testApiBase";
import { buildWorkspaceBindings } from "./workspaceBindings";
import { WorkspaceDialogs } from "./WorkspaceDialogs";
import { runExport, runOpenFolder, runRename, runShowAction, runUpdateCheck, writeClipboard } from "./workspaceActions";
import { SessionBanner, SessionNotRead, useSessionStartup } from "./SessionBanner";
import { databaseHealth, isStorageFailure } from "../db/databaseHealth";

// The table and the viewer (with pdf.js behind it) load once the list first holds
// files, the Data Rules panel when the rail first opens: none before the first paint.
const FileTable = lazy(() => import("../table/FileTable").then((m) => ({ default: m.FileTable })));
const PdfViewer = lazy(() => import("../viewer/PdfViewer").then((m) => ({ default: m.PdfViewer })));
// The panel tests and applies patterns as they are typed: it shows once their engine has loaded too.
const DataRulesPanel = lazy(() =>
  Promise.all([import("../dialogs/DataRulesPanel"), loadPatternEngine()]).then(([m]) => ({ default: m.DataRulesPanel })),
);
// The review sidebar shows with the first viewed file; its code is fetched once files are listed.
// Fetched by then, it renders at the first click without suspending (a suspended sidebar is
// revealed only after the fallback's throttle).
type ReviewPanelModule = typeof import("../table/ReviewPanel");
let reviewPanelModule: ReviewPanelModule | null = null;
const loadReviewPanel = () => import("../table/ReviewPanel").then((m) => (reviewPanelModule = m));
const ReviewPanel = lazy(() => {
  const loaded = reviewPanelModule;
  if (loaded === null) return loadReviewPanel().then((m) => ({ default: m.ReviewPanel }));
  // A thenable that answers at once: the lazy component resolves in its first render.
  return { then: (resolve: (m: { default: ReviewPanelModule["ReviewPanel"] }) => void) => resolve({ default: loaded.ReviewPanel }) } as Promise<{ default: ReviewPanelModule["ReviewPanel"] }>;
});

const EMPTY_CHECKS: ReadonlySet<string> = new Set();
const FORMAT_SAMPLE_FIELDS = { sheet_number: "A101", sheet_title: "FLOOR PLAN" };
const FORMAT_SAMPLE_ORIGINAL = "scan01.pdf";

const useStyles = makeStyles({
  page: {
    display: "flex",
    flexDirection: "column",
    flexGrow: 1,
    minHeight: 0,
    backgroundImage: `linear-gradient(160deg, ${tokens.colorNeutralBackground2} 0%, ${tokens.colorBrandBackground2} 220%)`,
  },
  split: { display: "flex", flexDirection: "column", flexGrow: 1, minHeight: 0 },
  // In a short window the top row gives way down to its least height, so the bottom row keeps its own.
  top: { display: "flex", gap: `${CARD_GAP}px`, margin: `0 ${PAGE_MARGIN}px`, flexShrink: 1, minHeight: `${MIN_TOP_HEIGHT}px` },
  card: {
    position: "relative",
    backgroundColor: tokens.colorNeutralBackground1,
    borderRadius: tokens.borderRadiusXLarge,
    boxShadow: tokens.shadow16,
    overflow: "hidden",
  },
  // Shadow 16 painted from a prepared image instead of blurred on every repaint.
  preparedShadow: PREPARED_SHADOW_STYLE,
  grow: { flexGrow: 1, minWidth: 0 },
  side: { width: `${SIDE_PANEL_WIDTH}px`, flexShrink: 0 },
  divider: {
    height: "10px",
    flexShrink: 0,
    cursor: "row-resize",
    touchAction: "none",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    "& > span": { width: "44px", height: "4px", borderRadius: "2px", backgroundColor: tokens.colorNeutralStroke1 },
    ":hover > span": { backgroundColor: tokens.colorBrandStroke1 },
  },
  // The rest below the top row, whatever its content's height.
  bottom: {
    display: "flex",
    gap: `${CARD_GAP}px`,
    flexGrow: 1,
    flexBasis: 0,
    minHeight: `${MIN_BOTTOM_HEIGHT}px`,
    margin: `0 ${PAGE_MARGIN}px ${PAGE_MARGIN}px ${PAGE_MARGIN}px`,
  },
  // The sidebar scrolls its fields itself, keeping its actions in sight.
  sidebar: { display: "flex", flexDirection: "column" },
});

export function WorkspacePage() {
  const s = useStyles();
  const toasterId = useId("workspace-toaster");
  const showToast = useShowToast(toasterId);
  /** A handler for a failed action: an error toast titled `title` saying why (a failure of the disk shows in the session banner instead). */
  const failed = useCallback(
    (title: string, what: string) => (err: unknown) => {
      console.error(title, err);
      if (!(isStorageFailure(err) && databaseHealth.getState().fault !== null)) showToast({ intent: "error", title, body: plainReason(what, err) });
    },
    [showToast],
  );
  const store = useSessionStore(
    useShallow((st) => ({
      files: st.files,
      outputDirectory: st.outputDirectory,
      isInitialized: st.isInitialized,
      prefixWidth: st.prefixWidth,
      prefixStart: st.prefixStart,
      filenameTemplate: st.filenameTemplate,
      isRenaming: st.isRenaming,
      isExporting: st.isExporting,
      readingWait: st.readingWait,
      autoRename: st.autoRename,
      autoExport: st.autoExport,
      autoAccept: st.autoAccept,
      workflowRename: st.workflowRename,
      workflowExport: st.workflowExport,
      dataRules: st.dataRules,
      draftRules: st.draftRules,
      getRenderedFilename: st.getRenderedFilename,
    })),
  );
  const update = useUpdateStore(useShallow((u) => ({ updateReady: u.updateReady, isInstalling: u.isInstalling, checkState: u.checkState })));
  const whatsNew = useWhatsNewStore(useShallow((w) => ({ releases: w.releases, lastSeen: w.lastSeen })));
  const dark = useThemeStore((t) => t.dark);
  const toggleTheme = useThemeStore((t) => t.toggle);
  const cardShadow = useCardShadow(dark);
  const card = mergeClasses(s.card, cardShadow !== null && s.preparedShadow);

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [checkedIds, setCheckedIds] = useState<ReadonlySet<string>>(EMPTY_CHECKS);
  const [originalMissing, setOriginalMissing] = useState(false);
  const [filterQuery, setFilterQuery] = useState("");
  const anchorIndex = useRef<number | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTab | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [whatsNewOpen, setWhatsNewOpen] = useState(false);
  const [rulesRailOpen, setRulesRailOpen] = useState(false);
  const heightBeforeRail = useRef<number | null>(null);
  const [infoOpen, setInfoOpen] = useState(false);
  const [reportOpen, setReportOpen] = useState(false);
  const [rowMenu, setRowMenu] = useState<{ x: number; y: number; file: SessionFile } | null>(null);
  const [viewerMenu, setViewerMenu] = useState<{ x: number; y: number } | null>(null);
  const [captureArmed, setCaptureArmed] = useState(false);
  const [topHeight, setTopHeight] = useState(INITIAL_TOP_HEIGHT);

  const splitRef = useRef<HTMLDivElement>(null);
  const topRowRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<ReviewPanelHandle>(null);
  const viewerRef = useRef<ViewerHandle>(null);

  const { files } = store;
  const viewed = useMemo(() => (selectedId === null ? null : files.find((f) => f.id === selectedId) ?? null), [files, selectedId]);
  const viewedIndex = useMemo(() => (viewed ? files.indexOf(viewed) : -1), [files, viewed]);
  const viewerDocument = useMemo(() => (viewed ? toViewerDocument(viewed) : null), [viewed]);
  // Made ready by the viewer while the viewed file is reviewed.
  const upcoming = useMemo(() => upcomingFile(files, selectedId), [files, selectedId]);
  const upcomingDocument = useMemo(() => (upcoming ? toViewerDocument(upcoming) : null), [upcoming]);
  const hasNext = viewedIndex >= 0 && viewedIndex < files.length - 1;
  const targets = useMemo(() => pageTargets(files, checkedIds, viewed), [files, checkedIds, viewed]);
  const activeRules = store.draftRules ?? store.dataRules;
  const indexById = useMemo(() => new Map(files.map((f, i) => [f.id, i])), [files]);
  const latestIndexById = useRef(indexById);
  latestIndexById.current = indexById;
  // Kept across list updates, so the conditions below build only the names of changed or moved records.
  const outputName = useMemo(
    () =>
      cmd.outputNameCache(
        (f, index) => store.getRenderedFilename(index, effectiveFields(f), f.filename),
        (f) => latestIndexById.current.get(f.id) ?? 0,
      ),
    // the rendered name also depends on the template and prefix settings
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store.getRenderedFilename, store.filenameTemplate, store.prefixWidth, store.prefixStart],
  );
  const filenamePreview = useMemo(() => (viewed ? outputName(viewed) : ""), [viewed, outputName, indexById]);
  const filteredIds = useMemo(
    () => (filterQuery.trim() === "" ? files.map((f) => f.id) : files.filter((f) => matchesFilter(f, filterQuery)).map((f) => f.id)),
    [files, filterQuery],
  );
  const renameNeeded = useMemo(() => cmd.renameNeeded(targets, outputName), [targets, outputName, indexById]);
  const exportNeeded = useMemo(() => cmd.exportNeeded(targets, outputName), [targets, outputName, indexById]);
  const hasExportableTarget = useMemo(() => cmd.hasExportableTarget(targets), [targets]);
  const reviewCounts = useMemo(() => cmd.reviewCounts(files), [files]);
  const unseen = useMemo(() => unseenReleases(whatsNew.releases, whatsNew.lastSeen), [whatsNew.releases, whatsNew.lastSeen]);
  const dialogRelease = cmd.dialogRelease(whatsNew.releases, unseen);
  const featuredRelease = cmd.featuredRelease(unseen);

  // The latest values for callbacks that run after a wait or from timers.
  const latest = useRef({ files, selectedId, checkedIds, targets, captureArmed, viewed, outputDirectory: store.outputDirectory });
  latest.current = { files, selectedId, checkedIds, targets, captureArmed, viewed, outputDirectory: store.outputDirectory };

  // Mount: store, update controller, usage-event flush hooks, release notes.
  useEffect(() => {
    applyTestApiBase();
    startUpdateController();
    installFlushHooks();
    installCloseHandshake();
    // Without the feed the release notes are not offered: "What's new" stays disabled and no banner shows.
    void loadWhatsNew().catch((err) => console.warn("[whats-new] release notes not loaded:", err));
  }, []);
  // The session's start-up, tried again while the database cannot be opened.
  const startup = useSessionStartup(useSessionStore);
  const databaseFault = useStore(databaseHealth, (h) => h.fault);

  useEffect(
    () =>
      watchFileDrops({
        onEnter: () => setDragOver(true),
        onLeave: () => setDragOver(false),
        onDrop: (paths) => {
          setDragOver(false);
          if (paths.length > 0) void addAndUploadFiles(paths, useSessionStore, intakeToast).catch(failed("Couldn’t add files", "The dropped files could not be added"));
        },
      }),
    [],
  );

  useEffect(() => {
    setAutoRenameFailureHandler((n, first) => showToast(cmd.autoFailureToast("rename", n, first)));
    setAutoExportFailureHandler((n, first) => showToast(cmd.autoFailureToast("export", n, first)));
    return () => {
      setAutoRenameFailureHandler(null);
      setAutoExportFailureHandler(null);
    };
  }, [showToast]);

  // Checks and the range anchor stay inside the list.
  useEffect(() => {
    setCheckedIds((c) => prunedChecks(c, files));
    anchorIndex.current = clampAnchor(anchorIndex.current, files.length);
  }, [files]);

  // Original-file check of the viewed file.
  const viewedPath = viewed?.local_path ?? null;
  useEffect(() => {
    if (!isDesktopShell() || !viewedPath) {
      setOriginalMissing(false);
      return;
    }
    let current = true;
    void localFileExists(viewedPath).then((exists) => {
      if (current) setOriginalMissing(!exists);
    });
    return () => {
      current = false;
    };
  }, [viewedPath]);

  // Selection.
  const selectFile = useCallback((id: string) => {
    setCheckedIds((c) => (c.size === 0 ? c : EMPTY_CHECKS));
    anchorIndex.current = null;
    setSelectedId(id);
  }, []);
  const toggleChecked = useCallback((id: string, index: number, range: boolean) => {
    setSelectedId(null);
    const ids = latest.current.files.map((f) => f.id);
    setCheckedIds((c) => toggledChecks(c, ids, id, index, range, anchorIndex.current));
    anchorIndex.current = index;
  }, []);
  const toggleAllChecked = useCallback((ids: readonly string[]) => {
    setSelectedId(null);
    setCheckedIds((c) => toggledAllChecks(c, ids));
  }, []);
  const clearChecks = useCallback(() => {
    setCheckedIds(EMPTY_CHECKS);
    anchorIndex.current = null;
  }, []);
  const removeTargets = useCallback(async () => {
    const ids = latest.current.targets.map((f) => f.id);
    if (ids.length === 0) return;
    try {
      await useSessionStore.getState().removeFiles(ids);
    } catch (err) {
      failed("Couldn’t remove files", ids.length === 1 ? "The file stays in the list" : `The ${ids.length} files stay in the list`)(err);
      return;
    }
    setCheckedIds(EMPTY_CHECKS);
    setSelectedId(null);
    anchorIndex.current = null;
  }, []);

  // Review loop.
  const rearmLater = useCallback((armed: boolean) => {
    if (armed) setTimeout(() => panelRef.current?.armField("sheet_number"), CAPTURE_REARM_DELAY_MS);
  }, []);
  const advanceSelection = useCallback(
    (direction: Direction) => {
      const { files: list, selectedId: id, captureArmed: armed } = latest.current;
      const at = id === null ? -1 : list.findIndex((f) => f.id === id);
      const target = neighbourIndex(at, direction, list.length);
      if (target === null) return;
      setSelectedId(list[target].id);
      requestAnimationFrame(() => panelRef.current?.restoreFieldFocus());
      rearmLater(armed);
    },
    [rearmLater],
  );
  const flushAndAdvance = useCallback(
    (direction: Direction) => {
      const { files: list, selectedId: id } = latest.current;
      const at = id === null ? -1 : list.findIndex((f) => f.id === id);
      if (neighbourIndex(at, direction, list.length) === null) return;
      panelRef.current?.prepareAdvance();
      advanceSelection(direction);
    },
    [advanceSelection],
  );
  // Field saves still being written; the window waits for them when it closes.
  const savesInFlight = useRef(new Set<Promise<void>>());
  const onFieldChanged = useCallback((id: string, key: string, value: string) => {
    const save = useSessionStore
      .getState()
      .setFileMetadataField(id, key, value === "" ? null : value)
      .catch(failed("Couldn’t save the change", `The new value of ${latest.current.files.find((f) => f.id === id)?.filename ?? "the file"} was not saved`));
    savesInFlight.current.add(save);
    void save.finally(() => savesInFlight.current.delete(save));
  }, []);
  useEffect(
    () =>
      beforeWindowClose(async () => {
        panelRef.current?.prepareAdvance();
        await Promise.allSettled([...savesInFlight.current]);
      }),
    [],
  );
  const acceptAndNext = useCallback(async () => {
    const id = latest.current.selectedId;
    if (id === null || !latest.current.viewed) return;
    const armed = latest.current.captureArmed;
    // The service is told the values the user sees: the sidebar's edits are
    // queued first, and the store lands queued saves before the accept. No field
    // is remembered, so the next file gets the sidebar's automatic focus.
    panelRef.current?.saveEdits();
    try {
      await useSessionStore.getState().confirmFile(id);
    } catch (err) {
      failed("Couldn’t accept file", `${latest.current.viewed?.filename ?? "The file"} was not accepted`)(err);
      return;
    }
    const next = nextFileToReview(useSessionStore.getState().files, id);
    if (!next) return;
    // Drawn now, not behind the store's next frame: the viewer's settle starts here.
    flushSync(() => setSelectedId(next.id));
    rearmLater(armed);
  }, [rearmLater]);
  const clearReviewFields = useCallback(() => {
    const id = latest.current.selectedId;
    if (id === null) return;
    // An edit still waiting to be saved would fill a field again after the clear.
    panelRef.current?.discardEdits();
    void useSessionStore.getState().updateFile(id, { metadata: {}, auto_fields: [] }).catch(failed("Couldn’t clear the fields", "The fields were not cleared"));
  }, [failed]);

  // Layout.
  const limit = () => topRowLimit(splitRef.current ? splitRef.current.clientHeight : null, window.innerHeight);
  const startDividerDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    const el = e.currentTarget;
    const startY = e.clientY;
    // A short window may show the row lower than its height: the drag starts from what is shown.
    const shown = topRowRef.current?.getBoundingClientRect().height;
    const startHeight = shown === undefined ? topHeight : Math.min(topHeight, Math.round(shown));
    const max = limit();
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // capture is a nicety; the drag works without it
    }
    heightBeforeRail.current = null;
    const move = (ev: PointerEvent) => setTopHeight(draggedTopHeight(startHeight, startY, ev.clientY, max));
    const end = () => {
      try {
        el.releasePointerCapture(e.pointerId);
      } catch {
        // already released
      }
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", end);
      el.removeEventListener("pointercancel", end);
      el.removeEventListener("lostpointercapture", end);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", end);
    el.addEventListener("pointercancel", end);
    el.addEventListener("lostpointercapture", end);
  };
  const openRulesRail = () => {
    heightBeforeRail.current = topHeight;
    setTopHeight((h) => railOpenedTopHeight(h));
    setRulesRailOpen(true);
  };
  const closeRulesRail = () => {
    useSessionStore.getState().revertDraftRules();
    const before = heightBeforeRail.current;
    if (before !== null) setTopHeight(before);
    heightBeforeRail.current = null;
    setRulesRailOpen(false);
  };
  const toggleRulesRail = () => (rulesRailOpen ? closeRulesRail() : openRulesRail());
  const growTopRow = (delta: number) => {
    const max = limit();
    setTopHeight((h) => grownTopHeight(h, delta, max));
  };
  const openWhatsNew = () => {
    setWhatsNewOpen(true);
    // The release stays unseen, so the dot and the banner stay and the user can dismiss them again.
    void markReleaseNotesSeen().catch((err) => console.error("[whats-new] could not mark seen:", err));
  };

  // Toolbar and menu runs.
  const exportTargets = async () => {
    const st = useSessionStore.getState();
    showToast(
      await runExport({
        isDesktop: isDesktopShell(),
        outputDirectory: st.outputDirectory,
        targetIds: () => latest.current.targets.map((f) => f.id),
        pickFolder,
        setOutputDirectory: (folder) => useSessionStore.getState().setOutputDirectory(folder),
        exportFiles: (ids) => useSessionStore.getState().exportFiles(ids),
      }),
    );
  };
  const renameTargets = async (mode: "selection" | "all") => {
    const { files: list, checkedIds: checked, selectedId: id } = latest.current;
    showToast(await runRename(cmd.renameTargetIds(mode, list, checked, id), (ids) => useSessionStore.getState().renameFiles(ids)));
  };
  const runManualUpdateCheck = async () => {
    showToast(await runUpdateCheck({ read: () => useUpdateStore.getState(), checkForUpdatesManually }));
  };
  const showErrorToast = useCallback((title: string, body: string) => showToast({ intent: "error", title, body }), [showToast]);
  // The viewer's callbacks keep their identity, so that it draws again only when its own inputs change.
  const onViewerLineClick = useCallback((line: OcrLine) => panelRef.current?.populateFromLine(line), []);
  const onViewerRotation = useCallback((deg: number) => {
    const file = latest.current.viewed;
    if (file) void useSessionStore.getState().setFileRotation(file.id, deg).catch(failed("Couldn’t save the rotation", `The rotation of ${file.filename} was not saved`));
  }, [failed]);
  const onViewerMenu = useCallback((x: number, y: number) => setViewerMenu({ x, y }), []);
  const intakeToast = (t: IntakeToast) => showToast({ intent: t.intent, title: t.title, body: t.body });
  // A failed file is uploaded again (through the upload pool); one past its processing deadline, or whose
  // status could not be read, is asked about again.
  const retryFiles = (ids: readonly string[]) => {
    const uploads: string[] = [];
    for (const id of ids) {
      const file = latest.current.files.find((f) => f.id === id);
      if (file?.status !== "failed" && (file?.past_deadline || file?.poll_error)) {
        void useSessionStore.getState().retryProcessing(id).catch(failed("Retry failed", `${file?.filename ?? "The file"} was not asked about again`));
      } else uploads.push(id);
    }
    if (uploads.length > 0) void retryFailedUploads(uploads, intakeToast);
  };
  const retryFile = (id: string) => retryFiles([id]);
  const revealFile = async (file: SessionFile) => {
    const path = cmd.revealPath(file, isNativePath);
    showToast(await runShowAction(() => revealInFileManager(path), "Couldn’t reveal file", `${lastPathSegment(path)} could not be shown in its folder`, path));
  };
  const openOriginalFile = async (file: SessionFile) => {
    const path = file.local_path ?? "";
    showToast(await runShowAction(() => openPathExternal(path), "Couldn’t open file", `${file.filename} could not be opened`, path));
  };
  const openFolder = (folder: string) => void runOpenFolder(folder).then(showToast);
  const copyText = async (text: string, what: string) => {
    if (await writeClipboard(text)) showToast({ intent: "success", title: `Copied ${what}` });
  };
  const copyValuesOf = (file: SessionFile) =>
    cmd.copyValues(file, effectiveFields(file), indexById.has(file.id) ? outputName(file) : null);

  // Row menu.
  const openRowMenu = (file: SessionFile, x: number, y: number) => {
    if (!checkedIds.has(file.id)) selectFile(file.id);
    setRowMenu({ x, y, file });
  };
  const closeRowMenu = () => {
    const id = rowMenu?.file.id;
    setRowMenu(null);
    if (id === undefined) return;
    requestAnimationFrame(() => {
      const row = document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`);
      row?.focus();
    });
  };
  const removeFromList = async (ids: string[]) => {
    if (ids.length === 0) return;
    const viewedAtMenu = selectedId;
    try {
      await useSessionStore.getState().removeFiles(ids);
    } catch (err) {
      failed("Couldn’t remove files", ids.length === 1 ? "The file stays in the list" : `The ${ids.length} files stay in the list`)(err);
      return;
    }
    setCheckedIds((c) => {
      const next = new Set(c);
      for (const id of ids) next.delete(id);
      return next.size === c.size ? c : next;
    });
    if (viewedAtMenu !== null && ids.includes(viewedAtMenu)) setSelectedId(null);
  };
  const rowMenuModel = rowMenu
    ? cmd.rowMenuModel({
        file: rowMenu.file,
        files,
        checked: checkedIds,
        autoRename: store.autoRename,
        autoExport: store.autoExport,
        isRenaming: store.isRenaming,
        isExporting: store.isExporting,
        hasViewed: viewed !== null,
        originalMissing,
        exportable: hasExportableTarget,
        isNativePath,
      })
    : null;
  const rowMenuFile = rowMenu ? files.find((f) => f.id === rowMenu.file.id) ?? rowMenu.file : null;

  // Key bindings.
  const bindings = buildWorkspaceBindings({
    mac: isMacPlatform(),
    fileIds: files.map((f) => f.id),
    filteredIds,
    selectedId,
    viewed,
    checkedCount: checkedIds.size,
    captureArmed,
    isRenaming: store.isRenaming,
    autoRename: store.autoRename,
    viewer: () => viewerRef.current,
    panel: () => panelRef.current,
    acceptAndNext: () => void acceptAndNext(),
    flushAndAdvance,
    clearReviewFields,
    renameTargets: (mode) => void renameTargets(mode),
    addFiles: () => void addFilesFromDialog(useSessionStore, intakeToast),
    toggleAllChecked,
    selectFile,
    removeTargets: () => void removeTargets(),
    openShortcuts: () => setShortcutsOpen(true),
    clearChecks,
    viewNone: () => setSelectedId(null),
  });
  useKeyboardShortcuts(bindings);

  const hasFiles = files.length > 0;
  useEffect(() => {
    // Only fetched ahead: the sidebar loads again when it first shows, and says there when it cannot.
    if (hasFiles) void loadReviewPanel().catch(() => undefined);
  }, [hasFiles]);
  const checkedCount = checkedIds.size;
  const checking = update.checkState === "checking" || update.checkState === "downloading";
  const first = files[0] ?? null;

  return (
    <div className={s.page} style={cardShadow ?? undefined}>
      <Toolbar
        menu={
          <MainMenu
            hasUnseen={unseen.length > 0}
            canOpenWhatsNew={dialogRelease !== null}
            checking={checking}
            dark={dark}
            onWhatsNew={openWhatsNew}
            onCheckForUpdates={() => void runManualUpdateCheck()}
            onToggleTheme={toggleTheme}
            onShortcuts={() => setShortcutsOpen(true)}
            onAbout={() => setAboutOpen(true)}
          />
        }
        hasFiles={hasFiles}
        showRemove={targets.length > 0}
        removeLabel={cmd.removeLabel(checkedCount)}
        autoModeLabel={cmd.autoModeLabel(store.autoRename, store.autoExport)}
        reviewCountsLabel={store.autoAccept && store.autoExport && hasFiles ? cmd.reviewCountsLabel(reviewCounts) : null}
        showExport={hasFiles && !store.autoExport}
        exportLabel={cmd.exportLabel(checkedCount, files.length)}
        exportPrimary={exportNeeded}
        exportTooltip={exportNeeded ? cmd.exportTooltip(store.outputDirectory) : null}
        exportDisabled={store.isExporting || !hasExportableTarget}
        isExporting={store.isExporting}
        showRename={hasFiles && !store.autoRename}
        renameLabel={cmd.renameLabel(checkedCount, files.length)}
        renamePrimary={renameNeeded}
        renameTooltip={checkedCount === 0 && originalMissing ? cmd.ORIGINAL_MISSING_TOOLTIP : null}
        renameDisabled={cmd.renameDisabled({
          isRenaming: store.isRenaming,
          autoRename: store.autoRename,
          checkedCount,
          hasViewed: viewed !== null,
          originalMissing,
        })}
        isRenaming={store.isRenaming}
        readingWaitLabel={cmd.readingWaitLabel(store.readingWait)}
        filterQuery={filterQuery}
        fileCountLabel={cmd.fileCountLabel(filteredIds.length, files.length)}
        updateReady={update.updateReady}
        isInstalling={update.isInstalling}
        rulesRailOpen={rulesRailOpen}
        rulesOff={cmd.rulesOff(activeRules)}
        onAddFiles={() => void addFilesFromDialog(useSessionStore, intakeToast)}
        onRemove={() => void removeTargets()}
        onSettings={() => setSettingsTab("format")}
        onAutoMode={() => setSettingsTab("automation")}
        onExport={() => void exportTargets()}
        onRename={() => void renameTargets("selection")}
        onFilterChange={setFilterQuery}
        onInstall={() => void installStagedUpdate().catch(failed("Couldn’t install the update", "The update was not installed"))}
        onToggleRules={toggleRulesRail}
      />
      <SessionBanner startupFailure={startup.failure} />
      {featuredRelease ? (
        <ReleaseBanner
          headline={featuredRelease.headline}
          firstPoint={featuredRelease.summary[0] ?? ""}
          // The release stays unseen, so the banner stays and can be dismissed again.
          onDismiss={() => void markReleaseNotesSeen().catch((err) => console.error("[whats-new] could not mark seen:", err))}
          onSeeWhatsNew={openWhatsNew}
        />
      ) : null}
      <div className={s.split} ref={splitRef}>
        {hasFiles ? (
          <>
            <div className={s.top} style={{ height: topHeight }} ref={topRowRef}>
              <div className={mergeClasses(card, s.grow)}>
                {dragOver ? <DropOverlay /> : null}
                <Suspense fallback={null}>
                  <FileTable
                    rulesRailOpen={rulesRailOpen}
                    rulesEnabled={activeRules.enabled}
                    files={files}
                    selectedFileId={selectedId}
                    checkedIds={checkedIds}
                    prefixWidth={store.prefixWidth}
                    prefixStart={store.prefixStart}
                    filenameTemplate={store.filenameTemplate}
                    workflowRename={store.workflowRename}
                    workflowExport={store.workflowExport}
                    syncBusy={store.isRenaming || store.isExporting}
                    filterQuery={filterQuery}
                    onFileSelected={(f) => selectFile(f.id)}
                    onToggleChecked={toggleChecked}
                    onToggleAll={toggleAllChecked}
                    onFilesReordered={(ids) => void useSessionStore.getState().reorderFiles(ids).catch(failed("Couldn’t save the order", "The new order of the files was not saved"))}
                    onAddFiles={() => void addFilesFromDialog(useSessionStore, intakeToast)}
                    onRetry={retryFile}
                    onClearFilter={() => setFilterQuery("")}
                    onRowContextMenu={openRowMenu}
                  />
                </Suspense>
              </div>
              {rulesRailOpen ? (
                <div className={mergeClasses(card, s.side)}>
                  <Suspense fallback={null}>
                    <DataRulesPanel onClose={closeRulesRail} onGrow={growTopRow} />
                  </Suspense>
                </div>
              ) : null}
            </div>
            <div className={s.divider} role="separator" aria-orientation="horizontal" onPointerDown={startDividerDrag}>
              <span />
            </div>
            <div className={s.bottom}>
              <div className={mergeClasses(card, s.grow)} data-viewer-card>
                <Suspense fallback={null}>
                  <PdfViewer
                    ref={viewerRef}
                    document={viewerDocument}
                    upcoming={upcomingDocument}
                    captureActive={captureArmed}
                    onLineClick={onViewerLineClick}
                    onError={showErrorToast}
                    onRotationChange={onViewerRotation}
                    onContextMenu={onViewerMenu}
                  />
                </Suspense>
              </div>
              {viewed ? (
                <div className={mergeClasses(card, s.side, s.sidebar)}>
                  <Suspense fallback={null}>
                    <ReviewPanel
                      ref={panelRef}
                      fileId={viewed.id}
                      filename={viewed.filename}
                      metadata={viewed.metadata}
                      autoFields={viewed.auto_fields}
                      pinnedFields={viewed.pinned_fields}
                      ruledFields={ruledFields(viewed.metadata, activeRules)}
                      onTogglePin={(key) => void useSessionStore.getState().toggleFieldPin(viewed.id, key).catch(failed("Couldn’t save the pin", `The pin on ${viewed.filename} was not saved`))}
                      filenamePreview={filenamePreview}
                      hasNext={hasNext}
                      onFieldChanged={(key, value) => onFieldChanged(viewed.id, key, value)}
                      onAdvance={advanceSelection}
                      onClearAll={clearReviewFields}
                      onConfirm={() => void acceptAndNext()}
                      onArmedChange={(key) => setCaptureArmed(key !== null)}
                      captureReady={viewed.status === "completed" && !!viewed.document_id}
                      onShowInfo={() => setInfoOpen(true)}
                      onShowReport={viewed.document_id ? () => setReportOpen(true) : undefined}
                    />
                  </Suspense>
                </div>
              ) : null}
            </div>
          </>
        ) : !store.isInitialized && (startup.failure !== null || databaseFault?.kind === "open") ? (
          <SessionNotRead />
        ) : (
          <EmptyState
            formatSample={store.getRenderedFilename(0, FORMAT_SAMPLE_FIELDS, FORMAT_SAMPLE_ORIGINAL)}
            outputDirectory={store.outputDirectory}
            autoRename={store.autoRename}
            autoExport={store.autoExport}
            onAddFiles={() => void addFilesFromDialog(useSessionStore, intakeToast)}
            onOpenSettings={setSettingsTab}
            overlay={dragOver ? <DropOverlay /> : null}
            preparedShadow={cardShadow !== null}
          />
        )}
      </div>
      <Toaster toasterId={toasterId} position="bottom-end" offset={toasterOffset(viewed !== null)} />
      {rowMenuModel && rowMenuFile ? (
        <RowMenu
          pos={rowMenu}
          model={rowMenuModel}
          copy={rowMenuModel.single ? copyValuesOf(rowMenuFile) : null}
          onClose={closeRowMenu}
          onAccept={() => void useSessionStore.getState().confirmFile(rowMenuFile.id).catch(failed("Couldn’t accept file", `${rowMenuFile.filename} was not accepted`))}
          onRetry={retryFiles}
          onRename={() => void renameTargets("selection")}
          onExport={() => void exportTargets()}
          onReveal={() => void revealFile(rowMenuFile)}
          onOpen={() => void openOriginalFile(rowMenuFile)}
          onCopy={(text, what) => void copyText(text, what)}
          onRemove={(ids) => void removeFromList(ids)}
        />
      ) : null}
      {viewerMenu && viewed ? (
        <ViewerMenu
          pos={viewerMenu}
          viewer={() => viewerRef.current}
          canReveal={isNativePath(viewed.exported_path) || isNativePath(viewed.local_path)}
          canOpen={isNativePath(viewed.local_path)}
          copy={copyValuesOf(viewed)}
          onClose={() => setViewerMenu(null)}
          onReveal={() => void revealFile(viewed)}
          onOpen={() => void openOriginalFile(viewed)}
          onCopy={(text, what) => void copyText(text, what)}
        />
      ) : null}
      <WorkspaceDialogs
        settings={{
          open: settingsTab !== null,
          defaultTab: settingsTab ?? "format",
          onClose: () => setSettingsTab(null),
          onOpenFolder: openFolder,
          filenameTemplate: store.filenameTemplate,
          prefixWidth: store.prefixWidth,
          prefixStart: store.prefixStart,
          sampleMetadata: first ? effectiveFields(first) : null,
          sampleOriginal: first ? first.filename : null,
          outputDirectory: store.outputDirectory,
          autoRename: store.autoRename,
          autoExport: store.autoExport,
          autoAccept: store.autoAccept,
          workflowRename: store.workflowRename,
          workflowExport: store.workflowExport,
          onTemplateChange: (t) => useSessionStore.getState().setFilenameTemplate(t),
          onPrefixWidthChange: (n) => void useSessionStore.getState().setPrefixWidth(n).catch(failed("Couldn’t save the setting", "The prefix width was not saved")),
          onPrefixStartChange: (n) => void useSessionStore.getState().setPrefixStart(n).catch(failed("Couldn’t save the setting", "The prefix start was not saved")),
          onOutputDirectoryChange: (folder) => useSessionStore.getState().setOutputDirectory(folder),
          onAutoExportChange: (on) => useSessionStore.getState().setAutoExport(on),
          onAutoRenameChange: (on) => useSessionStore.getState().setAutoRename(on),
          onAutoAcceptChange: (on) => useSessionStore.getState().setAutoAccept(on),
          onWorkflowRenameChange: (on) => useSessionStore.getState().setWorkflowRename(on),
          onWorkflowExportChange: (on) => useSessionStore.getState().setWorkflowExport(on),
        }}
        shortcuts={{ open: shortcutsOpen, bindings, onClose: () => setShortcutsOpen(false) }}
        about={{ open: aboutOpen, onClose: () => setAboutOpen(false) }}
        whatsNew={{ open: whatsNewOpen, release: dialogRelease, onClose: () => setWhatsNewOpen(false) }}
        fileInfo={{ open: infoOpen, file: viewed, onClose: () => setInfoOpen(false), onOpenFolder: openFolder }}
        report={{ open: reportOpen, file: viewed, onClose: () => setReportOpen(false) }}
      />
    </div>
  );
}

