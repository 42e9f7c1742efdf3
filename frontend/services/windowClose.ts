// Work the page finishes before its window goes. When the host says the window
// is about to close (the title bar's close button, the window manager), every
// registered task runs; once all have settled, or after CLOSE_TASKS_LIMIT_MS,
// the page answers and the window closes. Further close requests meanwhile do
// not cut the tasks; the host closes the window after 1 s in any case.
import { listen, type Unlisten } from "./bindings";
import { getCurrentWindow } from "./currentWindow";
import { isDesktopShell } from "./environment";

export const CLOSE_REQUESTED_EVENT = "ambrel://close-requested";
/** Below the host's 1 s grace, so the page's own close comes first. */
export const CLOSE_TASKS_LIMIT_MS = 900;

export type CloseTask = () => unknown;

const tasks = new Set<CloseTask>();

/** Registers work to finish before the window closes; the returned function removes it. */
export function beforeWindowClose(task: CloseTask): () => void {
  tasks.add(task);
  return () => {
    tasks.delete(task);
  };
}

/** Runs every task at once and settles when all have, or after `limitMs`; a failing task is ignored. */
export async function runCloseTasks(limitMs = CLOSE_TASKS_LIMIT_MS): Promise<void> {
  const running = [...tasks].map((task) => Promise.resolve().then(task));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, limitMs);
  });
  await Promise.race([Promise.allSettled(running), limit]);
  clearTimeout(timer);
}

let installed: Promise<Unlisten | null> | null = null;

/** Answers the host's close request: runs the tasks, then lets the window close. Desktop shell only; once per page. */
export function installCloseHandshake(): void {
  if (!isDesktopShell() || installed) return;
  installed = listen(CLOSE_REQUESTED_EVENT, () => {
    // A window that does not close stays open with everything saved; the next close asks again.
    void runCloseTasks().then(() => getCurrentWindow().destroy().catch(() => undefined));
  }).catch((err: unknown) => {
    installed = null;
    console.error("[close] listener failed:", err);
    return null;
  });
}

/** Forgets the tasks and the listener (tests). */
export async function resetWindowCloseForTests(): Promise<void> {
  tasks.clear();
  const unlisten = await installed;
  installed = null;
  unlisten?.();
}
