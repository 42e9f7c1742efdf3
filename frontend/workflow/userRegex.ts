// User patterns of the Data Rules, matched by a linear-time engine (re2js), so
// no pattern can make matching take longer than a pass over the value. Patterns
// are written in JavaScript syntax; what the engine cannot run in linear time
// (backreferences, lookaround) is refused, and a refused pattern is invalid.

import { RE2JS } from "re2js";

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
  try {
    return RE2JS.compile(RE2JS.translateRegExp(pattern), RE2JS.CASE_INSENSITIVE);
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
