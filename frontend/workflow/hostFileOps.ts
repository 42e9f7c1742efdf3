// The runs' file-system operations on the host, through the native file access.
import { localFileUrl } from "../services/bindings";
import {
  makeDirectory,
  pathExists,
  pathKind,
  pathStamp,
  renamePath,
  sameDirectoryEntry,
  writeFileBytes,
  writeNewFileBytes,
} from "../services/fileAccess";
import { readFileRange } from "../services/responseBytes";
import { contentMark } from "./fileMark";
import type { FileOps } from "./fileRuns";

export const hostFileOps: FileOps = {
  exists: pathExists,
  kind: pathKind,
  stamp: pathStamp,
  contentMark: (path, size) => contentMark(size, (begin, end) => readFileRange(localFileUrl(path), begin, end, size)),
  sameEntry: sameDirectoryEntry,
  rename: renamePath,
  mkdir: makeDirectory,
  writeFile: writeFileBytes,
  writeNew: writeNewFileBytes,
};
