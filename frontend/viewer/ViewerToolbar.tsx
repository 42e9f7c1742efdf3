import {
  Input,
  Slider,
  Text,
  Toolbar,
  ToolbarButton,
  ToolbarDivider,
  Tooltip,
  makeStyles,
  shorthands,
  tokens,
} from "@fluentui/react-components";
import {
  ArrowAutofitHeight20Regular,
  ArrowAutofitWidth20Regular,
  ArrowDownRight20Filled,
  ArrowDownRight20Regular,
  ArrowDownload20Regular,
  ArrowRotateClockwise20Regular,
  ChevronLeft20Regular,
  ChevronRight20Regular,
  SearchVisual20Regular,
  ZoomIn20Regular,
  ZoomOut20Regular,
} from "@fluentui/react-icons";
import { formatKeyCombo } from "../workspace/keyboardShortcuts";
import { SLIDER_STEP } from "./zoomMath";

const useStyles = makeStyles({
  root: {
    display: "flex",
    alignItems: "center",
    gap: "6px",
    padding: "6px 10px",
    borderBottom: `1px solid ${tokens.colorNeutralStroke2}`,
    backgroundColor: tokens.colorNeutralBackground2,
    flexShrink: 0,
    minWidth: 0,
  },
  title: { fontWeight: tokens.fontWeightSemibold, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", minWidth: 0 },
  spacer: { flexGrow: 1 },
  pageBox: { width: "44px", minWidth: "44px" },
  divider: { height: "22px", width: "1px", ...shorthands.padding(0) },
  slider: { width: "104px", minWidth: "104px" },
  zoomLabel: { width: "42px", textAlign: "center", flexShrink: 0, fontVariantNumeric: "tabular-nums" },
  key: {
    display: "inline-block",
    marginLeft: "6px",
    padding: "0 4px",
    fontSize: "11px",
    lineHeight: "16px",
    fontFamily: tokens.fontFamilyMonospace,
    border: `1px solid ${tokens.colorNeutralStroke1}`,
    borderRadius: tokens.borderRadiusSmall,
  },
});

// The toolbar's arrow-key navigation leaves these keys to the page box and the slider.
const pageBoxKeys = {
  "data-tabster": JSON.stringify({ focusable: { ignoreKeydown: { ArrowLeft: true, ArrowRight: true, Home: true, End: true } } }),
};
const sliderKeys = {
  "data-tabster": JSON.stringify({
    focusable: { ignoreKeydown: { ArrowLeft: true, ArrowRight: true, Home: true, End: true, ArrowUp: true, ArrowDown: true } },
  }),
};

function Hint({ words, keys }: { words: string; keys: string }) {
  const styles = useStyles();
  return (
    <>
      {words} <kbd className={styles.key}>{keys}</kbd>
    </>
  );
}

function Tip({ content, children }: { content: string | JSX.Element; children: JSX.Element }) {
  return (
    <Tooltip content={content} relationship="description" withArrow>
      {children}
    </Tooltip>
  );
}

export interface ViewerToolbarProps {
  filename: string;
  pageCount: number;
  page: number;
  pageText: string | null;
  onPageText(text: string): void;
  onPageCommit(): void;
  onPrevPage(): void;
  onNextPage(): void;
  sliderValue: number;
  zoomLabel: string;
  onSliderChange(value: number): void;
  onSliderRelease(): void;
  onZoomIn(): void;
  onZoomOut(): void;
  onFitWidth(): void;
  onFitPage(): void;
  marquee: boolean;
  onToggleMarquee(): void;
  pinLowerRight: boolean;
  onTogglePin(): void;
  onRotate(): void;
  canDownload: boolean;
  onDownload(): void;
}

export function ViewerToolbar(p: ViewerToolbarProps) {
  const styles = useStyles();
  const multiPage = p.pageCount > 1;

  return (
    <Toolbar aria-label="Viewer toolbar" size="small" className={styles.root}>
      <Text className={styles.title} title={p.filename}>
        {p.filename}
      </Text>
      <span className={styles.spacer} />
      {multiPage && (
        <>
          <Tip content={<Hint words="Previous page" keys={formatKeyCombo("PageUp")} />}>
            <ToolbarButton appearance="subtle" aria-label="Previous page" icon={<ChevronLeft20Regular />} disabled={p.page <= 1} onClick={p.onPrevPage} />
          </Tip>
          <Input
            {...pageBoxKeys}
            className={styles.pageBox}
            size="small"
            aria-label="Page number"
            inputMode="numeric"
            value={p.pageText ?? String(p.page)}
            onChange={(_, d) => p.onPageText(d.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                p.onPageCommit();
              }
            }}
            onBlur={p.onPageCommit}
          />
          <Text>of {p.pageCount}</Text>
          <Tip content={<Hint words="Next page" keys={formatKeyCombo("PageDown")} />}>
            <ToolbarButton
              appearance="subtle"
              aria-label="Next page"
              icon={<ChevronRight20Regular />}
              disabled={p.page >= p.pageCount}
              onClick={p.onNextPage}
            />
          </Tip>
          <ToolbarDivider className={styles.divider} />
        </>
      )}
      <Tip content={<Hint words="Zoom out" keys={formatKeyCombo("Mod+-")} />}>
        <ToolbarButton appearance="subtle" aria-label="Zoom out" icon={<ZoomOut20Regular />} onClick={p.onZoomOut} />
      </Tip>
      <Slider
        {...sliderKeys}
        className={styles.slider}
        size="small"
        aria-label="Zoom"
        min={0}
        max={100}
        step={SLIDER_STEP}
        value={p.sliderValue}
        onChange={(_, d) => p.onSliderChange(d.value)}
        onPointerUp={p.onSliderRelease}
        onKeyUp={p.onSliderRelease}
      />
      <Tip content={<Hint words="Zoom in" keys={formatKeyCombo("Mod+=")} />}>
        <ToolbarButton appearance="subtle" aria-label="Zoom in" icon={<ZoomIn20Regular />} onClick={p.onZoomIn} />
      </Tip>
      <Text className={styles.zoomLabel} data-zoom-label="">
        {p.zoomLabel}
      </Text>
      <Tip content={<Hint words="Fit to width" keys={formatKeyCombo("Mod+2")} />}>
        <ToolbarButton appearance="subtle" aria-label="Fit to width" icon={<ArrowAutofitWidth20Regular />} onClick={p.onFitWidth} />
      </Tip>
      <Tip content={<Hint words="Fit to page" keys={formatKeyCombo("Mod+0")} />}>
        <ToolbarButton appearance="subtle" aria-label="Fit to page" icon={<ArrowAutofitHeight20Regular />} onClick={p.onFitPage} />
      </Tip>
      <Tip content={<Hint words="Marquee zoom" keys="Z" />}>
        <ToolbarButton
          appearance={p.marquee ? "primary" : "subtle"}
          aria-label="Marquee zoom"
          aria-pressed={p.marquee}
          icon={<SearchVisual20Regular />}
          onClick={p.onToggleMarquee}
        />
      </Tip>
      <Tip content="Snap to lower-right — open every sheet at the title block">
        <ToolbarButton
          appearance={p.pinLowerRight ? "primary" : "subtle"}
          aria-label="Snap to lower-right"
          aria-pressed={p.pinLowerRight}
          icon={p.pinLowerRight ? <ArrowDownRight20Filled /> : <ArrowDownRight20Regular />}
          onClick={p.onTogglePin}
        />
      </Tip>
      <ToolbarDivider className={styles.divider} />
      <Tip content={<Hint words="Rotate" keys="R" />}>
        <ToolbarButton appearance="subtle" aria-label="Rotate 90° clockwise" icon={<ArrowRotateClockwise20Regular />} onClick={p.onRotate} />
      </Tip>
      <Tooltip content="Download PDF" relationship="label" withArrow>
        <ToolbarButton appearance="subtle" icon={<ArrowDownload20Regular />} disabled={!p.canDownload} onClick={p.onDownload} />
      </Tooltip>
    </Toolbar>
  );
}
