import { makeStyles, mergeClasses, Text, tokens } from "@fluentui/react-components";
import { Pin12Filled } from "@fluentui/react-icons";
import type { SessionFile } from "../workflow/sessionFile";
import { fieldCellDisplay, PINNED_NOTE } from "./cellRules";
import { useFileRowContext } from "./FileRowContext";

const useStyles = makeStyles({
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
});

/** A sheet field of a row, with its Data Rules, pin and auto-extraction marks. */
export function FieldCell({ file, fieldKey }: { file: SessionFile; fieldKey: string }) {
  const styles = useStyles();
  const { rulesEnabled, rulesRailOpen } = useFileRowContext();
  const shown = fieldCellDisplay(file, fieldKey, { rulesEnabled, rulesRailOpen });
  const pin = <Pin12Filled className={styles.pin} aria-label={PINNED_NOTE} />;
  if (shown.kind === "empty") {
    return (
      <Text size={200} className={styles.empty}>
        —
      </Text>
    );
  }
  const value = (underlined: boolean) => (
    <Text size={200} className={mergeClasses(styles.text, underlined && styles.underlined)}>
      {shown.value}
    </Text>
  );
  if (shown.kind === "auto") {
    return (
      <span className={styles.auto} title={shown.tooltip} data-field-mark="auto">
        <span className={styles.dot} />
        {shown.pinned && pin}
        {value(shown.underlined)}
      </span>
    );
  }
  if (shown.kind === "pinned") {
    return (
      <span className={styles.group} title={shown.tooltip} data-field-mark="pinned">
        {pin}
        {value(false)}
      </span>
    );
  }
  return (
    <span className={styles.group} title={shown.tooltip ?? undefined}>
      {value(shown.underlined)}
    </span>
  );
}
