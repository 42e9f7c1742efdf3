import { Button, makeStyles, MessageBar, MessageBarActions, MessageBarBody, MessageBarTitle } from "@fluentui/react-components";
import { Dismiss16Regular } from "@fluentui/react-icons";

const useStyles = makeStyles({ bar: { margin: "0 10px 10px" } });

export interface ReleaseBannerProps {
  headline: string;
  firstPoint: string;
  onDismiss: () => void;
  onSeeWhatsNew: () => void;
}

export function ReleaseBanner(p: ReleaseBannerProps) {
  const s = useStyles();
  return (
    <MessageBar intent="info" className={s.bar}>
      <MessageBarBody>
        <MessageBarTitle>Introducing {p.headline}.</MessageBarTitle> {p.firstPoint}
      </MessageBarBody>
      <MessageBarActions
        containerAction={<Button appearance="transparent" aria-label="Dismiss" icon={<Dismiss16Regular />} onClick={p.onDismiss} />}
      >
        <Button onClick={p.onSeeWhatsNew}>See what&apos;s new</Button>
      </MessageBarActions>
    </MessageBar>
  );
}
