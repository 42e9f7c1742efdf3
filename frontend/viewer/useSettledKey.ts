import { useEffect, useState } from "react";

export const DOCUMENT_SWITCH_DELAY_MS = 150;

/** The key once it has stayed the same for the delay; the key at mount applies at once. */
export function useSettledKey(key: string | null, delayMs = DOCUMENT_SWITCH_DELAY_MS): string | null {
  const [applied, setApplied] = useState(key);
  useEffect(() => {
    if (key === applied) return;
    const timer = setTimeout(() => setApplied(key), delayMs);
    return () => clearTimeout(timer);
  }, [key, applied, delayMs]);
  return applied;
}
