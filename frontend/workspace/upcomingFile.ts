import type { SessionFile } from "../workflow/sessionFile";
import { nextFileToReview } from "./selectionModel";

/**
 * The file the user most likely views after `viewedId`: the one accepting it
 * moves to (the next that needs review), else the one below it; null when
 * nothing is viewed or nothing follows.
 */
export function upcomingFile<F extends SessionFile>(files: readonly F[], viewedId: string | null): F | null {
  if (viewedId === null) return null;
  const at = files.findIndex((f) => f.id === viewedId);
  if (at < 0) return null;
  const toReview = nextFileToReview(files, viewedId);
  if (toReview && toReview.id !== viewedId) return toReview;
  return files[at + 1] ?? null;
}
