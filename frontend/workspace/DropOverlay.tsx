import { makeStyles, Text, tokens } from "@fluentui/react-components";

const useStyles = makeStyles({
  overlay: {
    position: "absolute",
    inset: "8px",
    zIndex: 50,
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    gap: "8px",
    backgroundColor: tokens.colorBrandBackground2,
    border: `2px dashed ${tokens.colorBrandStroke1}`,
    borderRadius: tokens.borderRadiusXLarge,
    backdropFilter: "blur(2px)",
    pointerEvents: "none",
  },
  icon: { fontSize: "44px", lineHeight: "1" },
});

/** Shows that files are being dragged over the window; drops are taken anywhere. */
export function DropOverlay() {
  const s = useStyles();
  return (
    <div className={s.overlay}>
      <span className={s.icon}>📄</span>
      <Text size={500} weight="semibold">
        Drop PDF files here
      </Text>
    </div>
  );
}
