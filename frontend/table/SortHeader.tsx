import { makeStyles, Tooltip } from "@fluentui/react-components";
import { ArrowSortDown16Regular, ArrowSortUp16Regular } from "@fluentui/react-icons";
import type { KeyboardEvent } from "react";

const useStyles = makeStyles({
  header: {
    display: "inline-flex",
    alignItems: "center",
    gap: "4px",
    cursor: "pointer",
    userSelect: "none",
    ":hover .sort-icon": { opacity: 1 },
    ":focus-visible .sort-icon": { opacity: 1 },
  },
  icon: { opacity: 0, transitionProperty: "opacity", transitionDuration: "0.1s", display: "inline-flex" },
});

export interface SortHeaderProps {
  text: string;
  tooltip: string;
  nextDescending: boolean;
  onSort(): void;
}

export function SortHeader({ text, tooltip, nextDescending, onSort }: SortHeaderProps) {
  const styles = useStyles();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSort();
    }
  };
  return (
    <Tooltip content={tooltip} relationship="label">
      <span role="button" tabIndex={0} className={styles.header} onClick={onSort} onKeyDown={onKeyDown} data-sort-column={text}>
        {text}
        <span className={`sort-icon ${styles.icon}`}>{nextDescending ? <ArrowSortUp16Regular /> : <ArrowSortDown16Regular />}</span>
      </span>
    </Tooltip>
  );
}
