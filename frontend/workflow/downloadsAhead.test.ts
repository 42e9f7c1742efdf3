import { describe, expect, it } from "vitest";
import { downloadsAhead } from "./downloadsAhead";

/** Downloads that end when the test says, recording which have started. */
function controlled() {
  const started: string[] = [];
  const enders = new Map<string, (value: string) => void>();
  const download = (key: string) => {
    started.push(key);
    return new Promise<string>((resolve) => enders.set(key, resolve));
  };
  const end = async (key: string) => {
    enders.get(key)!(`bytes of ${key}`);
    await new Promise((r) => setTimeout(r, 0));
  };
  return { started, download, end };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("downloadsAhead", () => {
  it("starts downloads in order, no more running than inFlight and no more held than ahead", async () => {
    const { started, download, end } = controlled();
    const ahead = downloadsAhead(["a", "b", "c", "d", "e"], download, { inFlight: 2, ahead: 3 });
    await settle();
    expect(started).toEqual(["a", "b"]);
    await end("b"); // a place to run, and one more may be held
    expect(started).toEqual(["a", "b", "c"]);
    await end("c"); // three held: a running, b and c done
    expect(started).toEqual(["a", "b", "c"]);
    const b = ahead.take("b");
    await settle();
    expect(started).toEqual(["a", "b", "c", "d"]);
    expect(await b).toBe("bytes of b");
    await end("a");
    await end("d");
    expect(await ahead.take("a")).toBe("bytes of a");
    await settle();
    expect(started).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("a released key frees its place, a key taken before its turn starts at once and is not started again", async () => {
    const { started, download, end } = controlled();
    const ahead = downloadsAhead(["a", "b", "c"], download, { inFlight: 1, ahead: 1 });
    await settle();
    expect(started).toEqual(["a"]);
    const c = ahead.take("c");
    await settle();
    expect(started).toEqual(["a", "c"]);
    ahead.release("a");
    await end("a");
    expect(started).toEqual(["a", "c"]); // c runs: no place yet
    await end("c");
    expect(started).toEqual(["a", "c", "b"]);
    expect(await c).toBe("bytes of c");
    const other = ahead.take("not listed");
    await settle();
    await end("not listed");
    expect(await other).toBe("bytes of not listed");
    expect(() => ahead.take("c")).toThrow(/already taken/);
    expect(started).toEqual(["a", "c", "b", "not listed"]);
  });

  it("a failed download fails only the take of its own key", async () => {
    const ahead = downloadsAhead(["bad", "good"], async (key) => {
      if (key === "bad") throw new Error("Download failed: 404 Not Found");
      return key;
    });
    await settle();
    await expect(ahead.take("bad")).rejects.toThrow("404");
    expect(await ahead.take("good")).toBe("good");
  });
});
