import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

export const DOCUMENT_SWITCH_DELAY_MS = 150;

/**
 * The key once it has stayed the same for the delay; the key at mount applies at once.
 * The delay counts from the render that first saw the key, not from the effect
 * after the whole tree's commit. The applied key is drawn in the timer's own
 * task, so that what it starts (and its effects) runs when the delay ends
 * rather than whenever the next render comes.
 */
export function useSettledKey(key: string | null, delayMs = DOCUMENT_SWITCH_DELAY_MS): string | null {
  const [applied, setApplied] = useState(key);
  const seen = useRef({ key, at: 0 });
  if (seen.current.key !== key) seen.current = { key, at: performance.now() };
  useEffect(() => {
    if (key === applied) return;
    const waited = Math.max(0, performance.now() - seen.current.at);
    const timer = setTimeout(() => flushSync(() => setApplied(key)), Math.max(0, delayMs - waited));
    return () => clearTimeout(timer);
  }, [key, applied, delayMs]);
  return applied;
}
