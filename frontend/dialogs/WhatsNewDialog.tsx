// What's new: a teaser of the release with its page embedded over it once loaded.
import { useEffect, useState } from "react";
import { Button, Dialog, DialogBody, DialogContent, DialogSurface, DialogTitle, makeStyles, tokens } from "@fluentui/react-components";
import { Dismiss20Regular, Open20Regular } from "@fluentui/react-icons";
import { shellOpen } from "../services/fileAccess";
import { useThemeStore } from "../workspace/ThemeStore";
import { httpsUrl, openReleasePage, releaseCaption, themedEmbedUrl, type ReleaseNote } from "./releaseNotes";

export interface WhatsNewDialogProps {
  open: boolean;
  release: ReleaseNote | null;
  onClose: () => void;
}

const useStyles = makeStyles({
  surface: { width: "760px", maxWidth: "calc(100vw - 48px)" },
  actions: { display: "flex", gap: "4px" },
  stack: { position: "relative", height: "520px" },
  teaser: { position: "absolute", inset: 0, overflowY: "auto", paddingRight: "8px" },
  caption: {
    fontFamily: tokens.fontFamilyMonospace,
    fontSize: tokens.fontSizeBase200,
    textTransform: "uppercase",
    letterSpacing: "0.08em",
    color: tokens.colorNeutralForeground3,
  },
  headline: { fontSize: tokens.fontSizeBase600, fontWeight: tokens.fontWeightSemibold, lineHeight: tokens.lineHeightBase600, margin: "8px 0 12px" },
  summary: { listStyleType: "none", margin: 0, paddingLeft: "16px", borderLeft: `2px solid ${tokens.colorPaletteDarkOrangeBorderActive}` },
  item: { marginBottom: "8px" },
  frame: { position: "absolute", inset: 0, width: "100%", height: "100%", border: "none", backgroundColor: "transparent", transition: "opacity 160ms ease" },
});

export function WhatsNewDialog({ open, release, onClose }: WhatsNewDialogProps) {
  const styles = useStyles();
  const dark = useThemeStore((s) => s.dark);
  const [loaded, setLoaded] = useState(false);
  const version = release?.version ?? null;
  useEffect(() => setLoaded(false), [version, dark]);
  if (!release) return null;

  const frameSrc = themedEmbedUrl(release.embedUrl, dark);
  const pageUrl = httpsUrl(release.url);
  const openInBrowser = () =>
    void openReleasePage(release.url, shellOpen, (u) => void window.open(u, "_blank", "noopener,noreferrer"));
  return (
    <Dialog open={open} onOpenChange={(_, d) => !d.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle
            action={
              <div className={styles.actions}>
                <Button
                  appearance="subtle"
                  aria-label="Open in browser"
                  title="Open in browser"
                  icon={<Open20Regular />}
                  disabled={!pageUrl}
                  onClick={openInBrowser}
                />
                <Button appearance="subtle" aria-label="Close" title="Close" icon={<Dismiss20Regular />} onClick={onClose} />
              </div>
            }
          >
            What&apos;s new
          </DialogTitle>
          <DialogContent className={styles.stack}>
            <div className={styles.teaser} aria-hidden={loaded && frameSrc ? true : undefined}>
              <div className={styles.caption}>{releaseCaption(release)}</div>
              <div className={styles.headline}>{release.headline}</div>
              <ul className={styles.summary}>
                {release.summary.map((s, i) => (
                  <li key={i} className={styles.item}>
                    {s}
                  </li>
                ))}
              </ul>
            </div>
            {frameSrc && (
              <iframe
                key={frameSrc}
                className={styles.frame}
                src={frameSrc}
                title={`Ambrel ${release.version} release notes`}
                referrerPolicy="no-referrer"
                // Until it has loaded the frame is invisible and lets the teaser scroll.
                style={{ opacity: loaded ? 1 : 0, pointerEvents: loaded ? "auto" : "none" }}
                onLoad={() => setLoaded(true)}
              />
            )}
          </DialogContent>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
