// The About dialog: logo, product name and version; in the desktop host also the update
// row (install the staged update, or check for one).
import { useEffect, useState } from "react";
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
  Spinner,
  Text,
  makeStyles,
  tokens,
} from "@fluentui/react-components";
import { ArrowDownload16Regular, ArrowSync16Regular, Dismiss20Regular } from "@fluentui/react-icons";
import { invoke } from "../services/bindings";
import { plainReason } from "../services/failureText";
import { isDesktopShell } from "../services/environment";
import { logoUrl } from "../workspace/theme";
import { readAboutVersion, updateRow } from "./aboutModel";
import { checkForUpdatesManually, installStagedUpdate, resetUpdateCheckState, useUpdateStore } from "./UpdateStore";

export interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
}

const useStyles = makeStyles({
  surface: { maxWidth: "460px" },
  body: { display: "flex", flexDirection: "column", alignItems: "center", gap: "6px", textAlign: "center" },
  name: { fontSize: tokens.fontSizeBase600, fontWeight: tokens.fontWeightSemibold, lineHeight: tokens.lineHeightBase600 },
  version: { color: tokens.colorNeutralForeground3 },
  divider: { alignSelf: "stretch", marginTop: "10px", marginBottom: "10px" },
  row: { display: "flex", alignItems: "center", gap: "10px", flexWrap: "wrap", justifyContent: "center" },
  error: { color: tokens.colorPaletteRedForeground1 },
  muted: { color: tokens.colorNeutralForeground3 },
});

// Kept between openings: a later opening shows the previous value until its read ends.
let shownVersion = "…";

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  const styles = useStyles();
  const [version, setVersion] = useState(shownVersion);
  const [installFailure, setInstallFailure] = useState<string | null>(null);
  const install = () => {
    setInstallFailure(null);
    void installStagedUpdate().catch((err) => setInstallFailure(plainReason("The update was not installed", err)));
  };
  const update = useUpdateStore();
  const desktop = isDesktopShell();

  useEffect(() => {
    if (!open) return;
    resetUpdateCheckState();
    let live = true;
    void readAboutVersion(desktop, () => invoke("plugin:app|version")).then((v) => {
      shownVersion = v;
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, [open, desktop]);

  const row = updateRow(update);
  return (
    <Dialog open={open} onOpenChange={(_, d) => !d.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle
            action={<Button appearance="subtle" aria-label="Close" title="Close" icon={<Dismiss20Regular />} onClick={onClose} />}
          >
            About Ambrel
          </DialogTitle>
          <DialogContent className={styles.body}>
            <img src={logoUrl} alt="" width={72} height={72} />
            <Text className={styles.name}>Ambrel</Text>
            <Caption1 className={styles.version}>Version {version}</Caption1>
            {desktop && (
              <>
                <Divider className={styles.divider} />
                {row.kind === "install" ? (
                  <div className={styles.row}>
                    <Button
                      appearance="primary"
                      size="small"
                      icon={row.spinner ? <Spinner size="extra-tiny" /> : <ArrowDownload16Regular />}
                      disabled={row.disabled}
                      onClick={install}
                    >
                      {row.label}
                    </Button>
                    <Caption1 className={installFailure ? styles.error : undefined}>{installFailure ?? row.caption}</Caption1>
                  </div>
                ) : (
                  <div className={styles.row}>
                    <Button
                      size="small"
                      icon={row.spinner ? <Spinner size="extra-tiny" /> : <ArrowSync16Regular />}
                      disabled={row.disabled}
                      onClick={() => void checkForUpdatesManually()}
                    >
                      {row.label}
                    </Button>
                    {row.caption && <Caption1 className={row.captionIsError ? styles.error : styles.muted}>{row.caption}</Caption1>}
                  </div>
                )}
              </>
            )}
          </DialogContent>
          <DialogActions>
            <Button appearance="secondary" onClick={onClose}>
              Close
            </Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
