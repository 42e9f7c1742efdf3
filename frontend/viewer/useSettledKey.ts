import { useEffect, useState } from "react";
import { flushSync } from "react-dom";

export const DOCUMENT_SWITCH_DELAY_MS = 150;

/**
 * The key once it has stayed the same for the delay; the key at mount applies at once.
 * The applied key is drawn in the timer's own task, so that what it starts (and its
 * effects) runs when the delay ends rather than whenever the next render comes.
 */
export function useSettledKey(key: string | null, delayMs = DOCUMENT_SWITCH_DELAY_MS): string | null {
  const [applied, setApplied] = useState(key);
  useEffect(() => {
    if (key === applied) return;
    const timer = setTimeout(() => flushSync(() => setApplied(key)), delayMs);
    return () => clearTimeout(timer);
  }, [key, applied, delayMs]);
  return applied;
}
