import type { SessionFile } from "../workflow/sessionFile";
import type { ViewerDocument } from "../viewer/types";

const BYTES_PER_MB = 1_048_576;

/** What the viewer needs of a session file. */
export function toViewerDocument(file: SessionFile): ViewerDocument {
  const doc: ViewerDocument = {
    documentId: file.document_id ?? file.id,
    fileId: file.id,
    filename: file.filename,
    status: file.status,
    fileSizeMb: (file.file_size ?? 0) / BYTES_PER_MB,
    createdAt: file.created_at ?? "",
    rotation: file.rotation,
  };
  if (file.pages != null) doc.pages = file.pages;
  if (file.local_path != null) doc.localPath = file.local_path;
  return doc;
}
