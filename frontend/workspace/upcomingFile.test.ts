import { describe, expect, it } from "vitest";
import { makeSessionFile } from "../workflow/sessionTestKit";
import { upcomingFile } from "./upcomingFile";

// r: needs review (completed, auto fields left); d: done; p: still processing.
const list = (marks: string) =>
  [...marks].map((m, i) =>
    makeSessionFile({
      id: String(i),
      status: m === "p" ? "processing" : "completed",
      metadata: { sheet_number: `A${i}` },
      auto_fields: m === "r" ? ["sheet_number"] : [],
    }),
  );

describe("upcomingFile", () => {
  it.each([
    ["the next file that needs review", "rdrr", "0", "2"],
    ["the first that needs review above, when none is below", "rddr", "3", "0"],
    ["the file below, when only the viewed one needs review", "drpd", "1", "2"],
    ["the file below, when nothing needs review", "dddd", "1", "2"],
    ["nothing at the end of a reviewed list", "ddd", "2", null],
    ["nothing when no file is viewed", "rrr", null, null],
    ["nothing when the viewed file has left the list", "rrr", "9", null],
  ])("is %s", (_name, marks, viewed, want) => {
    expect(upcomingFile(list(marks), viewed)?.id ?? null).toBe(want);
  });
});
