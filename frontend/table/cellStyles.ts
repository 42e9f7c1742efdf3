import { makeStyles, tokens } from "@fluentui/react-components";

/**
 * The styles of a file row's cells, in one place: the row kit works them out once per table,
 * and both kinds of row draw their cells with the same class names.
 */
export const useCellStyles = makeStyles({
  // Sheet fields.
  text: { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", minWidth: 0 },
  empty: { color: tokens.colorNeutralForeground4 },
  auto: { display: "flex", alignItems: "center", gap: "6px", color: tokens.colorPaletteMarigoldForeground1, minWidth: 0 },
  dot: { width: "6px", height: "6px", borderRadius: "50%", flexShrink: 0, backgroundColor: tokens.colorPaletteMarigoldBorderActive },
  group: { display: "flex", alignItems: "center", minWidth: 0 },
  pin: { color: tokens.colorPaletteDarkOrangeForeground1, marginRight: "3px", flexShrink: 0 },
  underlined: {
    textDecorationLine: "underline",
    textDecorationStyle: "dotted",
    textDecorationColor: tokens.colorNeutralForeground4,
    textUnderlineOffset: "2px",
  },
  // Number, source file and output name.
  number: { fontFamily: "ui-monospace, monospace", fontSize: "12px", color: tokens.colorNeutralForeground3 },
  fileLayout: { minWidth: 0, overflow: "hidden" },
  fileName: { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", display: "block" },
  output: {
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap",
    minWidth: 0,
    color: tokens.colorNeutralForeground3,
  },
  // Drag handle.
  handle: {
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    width: "16px",
    height: "20px",
    color: tokens.colorNeutralForeground4,
    cursor: "grab",
    touchAction: "none",
  },
  handleDisabled: { cursor: "default", opacity: 0.35 },
  // Status: the layouts, the run failure mark and the sync marks.
  stack: { display: "flex", flexDirection: "column", gap: "4px", minWidth: "108px", width: "100%" },
  statusRow: { display: "flex", alignItems: "center", gap: "6px" },
  runFailure: { color: tokens.colorPaletteRedForeground1, display: "inline-flex" },
  marks: { display: "inline-flex", alignItems: "center", gap: "2px" },
  markPending: { color: tokens.colorPaletteMarigoldForeground1, display: "inline-flex" },
  markDone: { color: tokens.colorPaletteGreenForeground1, display: "inline-flex" },
  // Status pills.
  pill: {
    display: "inline-block",
    padding: "1px 9px",
    borderRadius: tokens.borderRadiusCircular,
    fontSize: "11px",
    fontWeight: 500,
    lineHeight: "18px",
    whiteSpace: "nowrap",
  },
  ready: {
    backgroundColor: "transparent",
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    color: tokens.colorNeutralForeground3,
  },
  review: { backgroundColor: tokens.colorPaletteMarigoldBackground2, color: tokens.colorPaletteMarigoldForeground2 },
  failed: { backgroundColor: tokens.colorPaletteRedBackground2, color: tokens.colorPaletteRedForeground2 },
  pending: { backgroundColor: tokens.colorNeutralBackground5, color: tokens.colorNeutralForeground3 },
  info: { backgroundColor: tokens.colorBrandBackground2, color: tokens.colorBrandForeground2 },
});
