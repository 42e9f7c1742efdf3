// User patterns of the Data Rules, matched by a linear-time engine (re2js), so
// no pattern can make matching take longer than a pass over the value. Patterns
// are written in JavaScript syntax; what the engine cannot run in linear time
// (backreferences, lookaround) is refused, and a refused pattern is invalid.
//
// The engine is a large module of its own, loaded on first need: whoever puts
// rules with a pattern in force (the session's start-up, the Data Rules panel)
// waits for `loadPatternEngine` first. Compiling a pattern before it has loaded
// throws rather than leave the rule out.

import type { RE2JS } from "re2js";

let engine: typeof RE2JS | null = null;
let loading: Promise<void> | null = null;

/** Loads the pattern engine once; every caller waits for that same load (a failed load is tried again). */
export function loadPatternEngine(): Promise<void> {
  loading ??= import("./patternEngine").then(
    (m) => {
      engine = m.RE2JS;
    },
    (err: unknown) => {
      loading = null;
      throw err;
    },
  );
  return loading;
}

/** True when applying these rules compiles a pattern, so that the engine must be loaded first. */
export function needsPatternEngine(rules: { enabled: boolean; replacements: readonly FindRule[] }): boolean {
  return rules.enabled && rules.replacements.some((r) => r.regex && r.find !== "");
}

/** Longest find pattern compiled as a regular expression. */
export const MAX_PATTERN_LENGTH = 500;

export interface FindRule {
  find: string;
  regex: boolean;
}

/** True when the pattern names an earlier group's text (`\1`, `\k<name>`), which the engine does not do. */
function hasBackreference(pattern: string): boolean {
  let inClass = false;
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === "\\") {
      const next = pattern[i + 1];
      if (!inClass && ((next >= "1" && next <= "9") || (next === "k" && pattern[i + 2] === "<"))) return true;
      i += 1;
    } else if (c === "[") {
      inClass = true;
    } else if (c === "]") {
      inClass = false;
    }
  }
  return false;
}

/** The compiled pattern, case-insensitive as every find is, or null when the engine refuses it. */
export function compileUserPattern(pattern: string): RE2JS | null {
  if (pattern === "" || pattern.length > MAX_PATTERN_LENGTH || hasBackreference(pattern)) return null;
  if (!engine) throw new Error("The Data Rules pattern engine is not loaded yet");
  const re = engine;
  try {
    return re.compile(re.translateRegExp(pattern), re.CASE_INSENSITIVE);
  } catch {
    return null;
  }
}

/**
 * The one validity check of a rule's find text, used by the rules engine and
 * the Data Rules panel: literal text that is not empty, or a pattern the
 * engine accepts.
 */
export function isUsableFind(rule: FindRule): boolean {
  if (rule.find === "") return false;
  return !rule.regex || compileUserPattern(rule.find) !== null;
}

/** Every match of the pattern replaced, with JavaScript's replacement forms ($1, $<name>, $&, $`, $', $$). */
export function replaceAllMatches(pattern: RE2JS, value: string, replacement: string): string {
  return pattern.matcher(value).replaceAll(replacement);
}
