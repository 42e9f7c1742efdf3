import {
  Button,
  Caption1,
  Dialog,
  DialogActions,
  DialogBody,
  DialogContent,
  DialogSurface,
  DialogTitle,
  Divider,
  makeStyles,
  Spinner,
  tokens,
  Tooltip,
} from "@fluentui/react-components";
import { ArrowUndo16Regular, Dismiss24Regular, FolderOpen20Regular } from "@fluentui/react-icons";
import { useEffect, useState, type ReactNode } from "react";
import { isDesktopShell } from "../services/environment";
import { plainReason } from "../services/failureText";
import { folderOf } from "../workflow/fileRuns";
import type { SessionFile } from "../workflow/sessionFile";
import { useSessionStore } from "../workflow/sessionStore";
import {
  confidenceText,
  formatFileSize,
  formatTimestamp,
  NO_VALUE,
  offersRestore,
  pageSizeText,
  RESTORE_MESSAGES,
  showsOriginalName,
} from "./fileInfoFormat";
import { InfoRow } from "./InfoRow";
import { readPdfBytes, readPdfFacts, type PdfFacts } from "./pdfFacts";

export interface FileInfoDialogProps {
  file: SessionFile | null;
  open: boolean;
  onClose(): void;
  /** Opens a folder with the system's application, telling the user when that fails. */
  onOpenFolder(folder: string): void;
}

const useStyles = makeStyles({
  surface: { maxWidth: "520px", width: "100%" },
  content: { display: "flex", flexDirection: "column", gap: "14px", paddingTop: "4px" },
  group: { display: "flex", flexDirection: "column", gap: "8px" },
  caption: { textTransform: "uppercase", letterSpacing: "0.4px", color: tokens.colorNeutralForeground3 },
  reading: { display: "flex", alignItems: "center", gap: "8px", color: tokens.colorNeutralForeground3 },
  inline: { display: "inline-flex", alignItems: "center", gap: "4px", verticalAlign: "baseline" },
  action: { verticalAlign: "middle", marginLeft: "4px" },
  message: {
    padding: "8px 10px",
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground3,
  },
});

function Group({ title, children, className, captionClass }: { title: string; children: ReactNode; className: string; captionClass: string }) {
  return (
    <section className={className} aria-label={title}>
      <Caption1 className={captionClass}>{title}</Caption1>
      {children}
    </section>
  );
}

/** What the program holds about the viewed file, and what its PDF says about itself. */
export function FileInfoDialog({ file, open, onClose, onOpenFolder }: FileInfoDialogProps) {
  const styles = useStyles();
  const restoreOriginalName = useSessionStore((s) => s.restoreOriginalName);
  const [facts, setFacts] = useState<PdfFacts | null>(null);
  const [reading, setReading] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const id = file?.id ?? null;
  const path = file?.local_path ?? null;
  const desktop = isDesktopShell();

  // A new file or opening clears what was shown before, in the same rendering.
  const readKey = open && path ? `${id}\n${path}` : null;
  const [shownRead, setShownRead] = useState<string | null>(null);
  if (readKey !== shownRead) {
    setShownRead(readKey);
    setFacts(null);
    setReading(readKey !== null);
  }
  const messageKey = `${open}\n${id}`;
  const [shownMessage, setShownMessage] = useState(messageKey);
  if (messageKey !== shownMessage) {
    setShownMessage(messageKey);
    setMessage(null);
  }

  useEffect(() => {
    if (!open || !path) return;
    let current = true;
    readPdfBytes(path)
      .then(readPdfFacts)
      .then(
        (read) => current && setFacts(read),
        () => current && setFacts({}),
      )
      .finally(() => current && setReading(false));
    return () => {
      current = false;
    };
  }, [open, id, path]);

  if (!file) return null;

  const onRestore = async (): Promise<void> => {
    setRestoring(true);
    try {
      setMessage((await restoreOriginalName(file.id)) ? RESTORE_MESSAGES.restored : RESTORE_MESSAGES.nothing);
    } catch (err) {
      const what = `${file.filename} was not renamed back to ${file.original_filename ?? "its original name"}`;
      setMessage(`${RESTORE_MESSAGES.failed} ${plainReason(what, err)}.`);
    } finally {
      setRestoring(false);
    }
  };

  const pdf = facts ?? {};
  const pageSize = pageSizeText(pdf.widthIn, pdf.heightIn);
  const pdfRows: Array<[string, string | undefined]> = [
    ["PDF version", pdf.formatVersion],
    ["Producer", pdf.producer],
    ["Creator", pdf.creator],
    ["Created", pdf.created],
    ["Modified", pdf.modified],
    ["Title", pdf.title],
    ["Author", pdf.author],
  ];
  const confidence = confidenceText(file.extraction_confidence);

  return (
    <Dialog open={open} onOpenChange={(_, data) => !data.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle action={<Button appearance="subtle" aria-label="Close" icon={<Dismiss24Regular />} onClick={onClose} />}>
            File info
          </DialogTitle>
          <DialogContent className={styles.content}>
            <Group title="Identity" className={styles.group} captionClass={styles.caption}>
              <InfoRow label="Name">{file.filename}</InfoRow>
              {showsOriginalName(file) && (
                <InfoRow label="Original name">
                  {file.original_filename}
                  {offersRestore(file, desktop) && (
                    <Tooltip content="Restore this filename on disk" relationship="description">
                      <Button
                        className={styles.action}
                        size="small"
                        appearance="subtle"
                        aria-label="Restore original filename"
                        disabled={restoring}
                        icon={restoring ? <Spinner size="extra-tiny" /> : <ArrowUndo16Regular />}
                        onClick={() => void onRestore()}
                      />
                    </Tooltip>
                  )}
                </InfoRow>
              )}
              {file.local_path && (
                <InfoRow label="Location" mono>
                  {file.local_path}
                  {desktop && (
                    <Tooltip content="Show in folder" relationship="label">
                      <Button
                        className={styles.action}
                        size="small"
                        appearance="subtle"
                        icon={<FolderOpen20Regular />}
                        onClick={() => {
                          if (file.local_path) onOpenFolder(folderOf(file.local_path));
                        }}
                      />
                    </Tooltip>
                  )}
                </InfoRow>
              )}
              <InfoRow label="Renamed">{formatTimestamp(file.renamed_at)}</InfoRow>
              {file.exported_path && (
                <>
                  <InfoRow label="Exported copy" mono>
                    {file.exported_path}
                  </InfoRow>
                  <InfoRow label="Exported">{formatTimestamp(file.exported_at)}</InfoRow>
                </>
              )}
            </Group>
            <Divider />
            <Group title="File" className={styles.group} captionClass={styles.caption}>
              <InfoRow label="Size">{formatFileSize(file.file_size)}</InfoRow>
              <InfoRow label="Pages">{file.pages ?? NO_VALUE}</InfoRow>
              {reading ? (
                <div className={styles.reading} role="status">
                  <Spinner size="tiny" />
                  Reading PDF…
                </div>
              ) : (
                <>
                  {pageSize && <InfoRow label="Page size">{pageSize}</InfoRow>}
                  {pdfRows.map(([label, value]) =>
                    value ? (
                      <InfoRow key={label} label={label}>
                        {value}
                      </InfoRow>
                    ) : null,
                  )}
                </>
              )}
            </Group>
            <Divider />
            <Group title="Pipeline" className={styles.group} captionClass={styles.caption}>
              <InfoRow label="Status">{file.status}</InfoRow>
              {file.extraction_method && <InfoRow label="Extraction">{file.extraction_method}</InfoRow>}
              {confidence !== null && <InfoRow label="Confidence">{confidence}</InfoRow>}
              {file.document_id && (
                <InfoRow label="Document ID" mono>
                  {file.document_id}
                </InfoRow>
              )}
            </Group>
            {message && (
              <div className={styles.message} role="status">
                {message}
              </div>
            )}
          </DialogContent>
          <DialogActions>
            <Button appearance="primary" onClick={onClose}>
              Done
            </Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
