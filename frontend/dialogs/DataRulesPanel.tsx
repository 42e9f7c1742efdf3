// Temporary minimal Data Rules panel; the dialogs' own version replaces this file.

import { Button } from "@fluentui/react-components";

export interface DataRulesPanelProps {
  onClose: () => void;
  onGrow: (pixels: number) => void;
}

export function DataRulesPanel(props: DataRulesPanelProps) {
  return (
    <div style={{ padding: 12 }}>
      Data Rules <Button onClick={props.onClose}>Close</Button>
    </div>
  );
}
