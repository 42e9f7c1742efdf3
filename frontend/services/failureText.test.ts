import { describe, expect, it } from "vitest";
import { plainCause, plainReason, systemWords } from "./failureText";

describe("plain reasons", () => {
  // [the host's or the system's text, the cause in plain words, the system's words without paths]
  const cases: Array<[string, string | null, string]> = [
    ["database or disk is full", "the disk is full", "database or disk is full"],
    ["disk I/O error: No space left on device (os error 28)", "the disk is full", "No space left on device (os error 28)"],
    ["write_file failed: No space left on device (os error 28)", "the disk is full", "No space left on device (os error 28)"],
    [
      "failed to rename old path: /home/u/Drawings/in-ro.pdf to new path: /home/u/Drawings/001 A101.pdf: Read-only file system (os error 30)",
      "the disk is read-only",
      "Read-only file system (os error 30)",
    ],
    ["attempt to write a readonly database", "the database file is read-only", "attempt to write a readonly database"],
    ["failed to open /srv/x.pdf: Permission denied (os error 13)", "permission was denied", "Permission denied (os error 13)"],
    ["metadata failed: No such file or directory (os error 2)", "the file or folder is not there", "No such file or directory (os error 2)"],
    ["Disk quota exceeded (os error 122)", "the disk quota is used up", "Disk quota exceeded (os error 122)"],
    ["disk I/O error", "the disk could not be read or written", "disk I/O error"],
    ["database is locked", "another program is using the database", "database is locked"],
    ["No application is registered as handling this file", "no application here opens it", "No application is registered as handling this file"],
    ["copy of /a/b/c.pdf refused", null, "copy of c.pdf refused"],
  ];
  it("names the cause and keeps the system's words without full paths", () => {
    for (const [text, cause, words] of cases) {
      expect(plainCause(text), text).toBe(cause);
      expect(systemWords(text), text).toBe(words);
    }
  });

  it("says what happened to which file, why, and then the system's words", () => {
    expect(
      plainReason("in-ro.pdf could not be renamed", "failed to rename old path: /a/in-ro.pdf to new path: /a/b.pdf: Read-only file system (os error 30)"),
    ).toBe("in-ro.pdf could not be renamed: the disk is read-only (Read-only file system, os error 30)");
    expect(plainReason("a.pdf was not added", new Error("database or disk is full"))).toBe(
      "a.pdf was not added: the disk is full (database or disk is full)",
    );
    expect(plainReason("a.pdf was not added", new Error("boom"))).toBe("a.pdf was not added: boom");
    expect(plainReason("a.pdf was not added", undefined)).toBe("a.pdf was not added: it failed");
  });
});
