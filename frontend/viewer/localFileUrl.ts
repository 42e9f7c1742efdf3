// The host's local-file URL of a desktop path.

import { localFileUrl as hostFileUrl } from "../services/bindings";

/** The URL the web view fetches a local file by; the path is percent-encoded (spaces, #, % and the rest). */
export function localFileUrl(path: string): string {
  return hostFileUrl(path);
}
