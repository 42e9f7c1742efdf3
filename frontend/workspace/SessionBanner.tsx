import { makeStyles, MessageBar, MessageBarBody, MessageBarTitle, Text, tokens } from "@fluentui/react-components";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { databaseHealth } from "../db/databaseHealth";
import type { SessionStoreHook } from "../workflow/sessionStore";
import { watchSessionDatabase } from "./sessionRecovery";

const useStyles = makeStyles({
  bar: { margin: "0 10px 10px" },
  unread: { margin: "auto", color: tokens.colorNeutralForeground3 },
});

export interface SessionStartup {
  /** The start-up's failure text while the session could not be read, else null. */
  failure: string | null;
}

/** Starts the session when the page mounts, and tries again while the database refuses. */
export function useSessionStartup(session: SessionStoreHook): SessionStartup {
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(
    () =>
      watchSessionDatabase({
        initialize: () => session.getState().initialize(),
        isInitialized: () => session.getState().isInitialized,
        onStartup: setFailure,
      }),
    [session],
  );
  return { failure };
}

const TITLES = {
  open: "Your session can’t be opened",
  write: "Changes can’t be saved",
} as const;

const HINTS = {
  open: "Your files are kept in it and show once it opens; Ambrel tries again every few seconds.",
  write: "Changes made now are not kept. Once the disk takes writes again, this note goes by itself.",
} as const;

/** The banner of a session database that cannot be opened or written: what failed, why, and what happens next. */
export function SessionBanner({ startupFailure }: { startupFailure: string | null }) {
  const s = useStyles();
  const fault = useStore(databaseHealth, (h) => h.fault);
  if (!fault && !startupFailure) return null;
  const kind = fault?.kind ?? "open";
  const reason = fault?.reason ?? `Your session could not be read: ${startupFailure}`;
  return (
    <MessageBar intent="error" className={s.bar} data-session-banner layout="multiline">
      <MessageBarBody>
        <MessageBarTitle>{TITLES[kind]}</MessageBarTitle> {reason}. {HINTS[kind]}
      </MessageBarBody>
    </MessageBar>
  );
}

/** What the list's place shows while the session has not been read: not the empty start page, which would say there are no files. */
export function SessionNotRead() {
  const s = useStyles();
  return <Text className={s.unread}>The file list shows once your session has been read.</Text>;
}
