// The web-view URL of a desktop path: the host's local-file scheme, with the
// whole path percent-encoded (so a Windows path's blanks, "#" and "%" survive).
import { localFileUrl as hostLocalFileUrl } from "../services/bindings";

export function localFileUrl(path: string): string {
  return hostLocalFileUrl(path);
}
