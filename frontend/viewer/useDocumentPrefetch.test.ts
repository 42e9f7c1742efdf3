import { describe, expect, it } from "vitest";
import { readyAtSwitch } from "./useDocumentPrefetch";

describe("readyAtSwitch", () => {
  it.each([
    { what: "the first file of a session, clicked", key: "a", previousKey: null, appliedKey: null, predictedKey: null, ready: true },
    { what: "a row clicked while another file is viewed", key: "c", previousKey: "a", appliedKey: "a", predictedKey: "b", ready: true },
    { what: "the file predicted", key: "b", previousKey: "a", appliedKey: "a", predictedKey: "b", ready: true },
    { what: "the file predicted, late in a burst", key: "b", previousKey: "c", appliedKey: "a", predictedKey: "b", ready: true },
    { what: "a later change of a burst", key: "c", previousKey: "b", appliedKey: "a", predictedKey: "b", ready: false },
    { what: "back to the file viewed within the settle", key: "a", previousKey: "b", appliedKey: "a", predictedKey: "b", ready: false },
    { what: "no file viewed any more", key: null, previousKey: "a", appliedKey: "a", predictedKey: "b", ready: false },
  ])("$what: $ready", ({ what: _what, ready, ...change }) => {
    expect(readyAtSwitch(change)).toBe(ready);
  });
});
