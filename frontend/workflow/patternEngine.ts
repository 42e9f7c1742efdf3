// The Data Rules' pattern engine as a chunk of its own, loaded by `loadPatternEngine`.
export { RE2JS } from "re2js";
