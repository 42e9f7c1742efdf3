import { makeStyles } from "@fluentui/react-components";

/** The file row's own styles, shared by the full and the light row so both draw alike. */
export const useRowStyles = makeStyles({
  sortable: { position: "relative", cursor: "pointer" },
  row: { position: "relative" },
  dragCell: { paddingLeft: "2px", paddingRight: "2px" },
  cell: { minWidth: 0 },
});
