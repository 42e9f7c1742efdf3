// The runs' file-system operations on the host, through the native file access.
import {
  makeDirectory,
  pathExists,
  pathKind,
  renamePath,
  sameDirectoryEntry,
  writeFileBytes,
  writeNewFileBytes,
} from "../services/fileAccess";
import type { FileOps } from "./fileRuns";

export const hostFileOps: FileOps = {
  exists: pathExists,
  kind: pathKind,
  sameEntry: sameDirectoryEntry,
  rename: renamePath,
  mkdir: makeDirectory,
  writeFile: writeFileBytes,
  writeNew: writeNewFileBytes,
};
