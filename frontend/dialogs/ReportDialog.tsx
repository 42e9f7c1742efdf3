import {
  Button,
  Dialog,
  DialogActions,
  DialogBody,
  DialogContent,
  DialogSurface,
  DialogTitle,
  makeStyles,
  MessageBar,
  MessageBarBody,
  Spinner,
  Text,
  tokens,
} from "@fluentui/react-components";
import { Dismiss24Regular } from "@fluentui/react-icons";
import { useState } from "react";
import { api } from "../services/api";
import type { SessionFile } from "../workflow/sessionFile";
import { useSessionStore } from "../workflow/sessionStore";

export interface ReportDialogProps {
  file: SessionFile | null;
  open: boolean;
  onClose(): void;
}

const useStyles = makeStyles({
  surface: { maxWidth: "460px", width: "100%" },
  content: { display: "flex", flexDirection: "column", gap: "12px" },
  question: { color: tokens.colorNeutralForeground2 },
});

/** Tells the service that a sheet's number or title came out wrong. */
export function ReportDialog({ file, open, onClose }: ReportDialogProps) {
  const styles = useStyles();
  const updateFile = useSessionStore((s) => s.updateFile);
  const [reporting, setReporting] = useState(false);
  if (!file) return null;
  const reported = !!file.reported_at;

  const onConfirm = async (): Promise<void> => {
    const documentId = file.document_id;
    if (!documentId || reporting) return;
    setReporting(true);
    try {
      await api.reportDocument(documentId);
      await updateFile(file.id, { reported_at: new Date().toISOString() });
    } catch {
      // The question stays; the user may confirm again.
    } finally {
      setReporting(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(_, data) => !data.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle action={<Button appearance="subtle" aria-label="Close" icon={<Dismiss24Regular />} onClick={onClose} />}>
            Report this file
          </DialogTitle>
          <DialogContent className={styles.content}>
            {reported ? (
              <MessageBar intent="success">
                <MessageBarBody>Reported — thanks for the feedback.</MessageBarBody>
              </MessageBar>
            ) : (
              <Text className={styles.question}>
                Report this sheet when Ambrel got the sheet number or title wrong. You give us permission to review your PDF and use it in
                testing to help improve Ambrel.
              </Text>
            )}
          </DialogContent>
          <DialogActions>
            {reported ? (
              <Button appearance="primary" onClick={onClose}>
                Done
              </Button>
            ) : (
              <>
                <Button appearance="secondary" disabled={reporting} onClick={onClose}>
                  Cancel
                </Button>
                <Button
                  appearance="primary"
                  disabled={reporting}
                  icon={reporting ? <Spinner size="tiny" /> : undefined}
                  onClick={() => void onConfirm()}
                >
                  {reporting ? "Reporting…" : "Confirm"}
                </Button>
              </>
            )}
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
