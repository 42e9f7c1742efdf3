// Figures for the session database on sql.js: adds through the write queue,
// loading a large session, and the OCR cache with a big result. Samples that
// write get fresh tables each.
import { bench, describe } from "vitest";
import { getSessionDb, insertSessionFile, listSessionFiles, updateSessionFile, type DatabaseHandle } from "./database";
import { getCachedOcr, putCachedOcr } from "./ocrCache";
import { installTestDatabase, restartWith } from "./testDatabase";

const ITERATIONS = 10;
/** Exactly ITERATIONS samples after one warm-up, so a pool of fresh databases lasts the whole task. */
const FIXED_SAMPLES = { iterations: ITERATIONS, time: 0, warmupIterations: 1, warmupTime: 0 };

/**
 * Empty, bootstrapped databases, one per sample: a sample that writes starts
 * from fresh tables instead of the rows of the samples before it. Taking the
 * next one costs the (idempotent) bootstrap statements only.
 */
function freshTables() {
  const pool: DatabaseHandle[] = [];
  return {
    async fill(n = ITERATIONS + 2) {
      pool.length = 0;
      for (let i = 0; i < n; i++) {
        pool.push(await installTestDatabase());
        await getSessionDb();
      }
    },
    async next() {
      const db = pool.pop() ?? (await installTestDatabase());
      restartWith(db);
      await getSessionDb();
    },
  };
}

const adds = freshTables();
const ocr = freshTables();

const bigOcr = {
  pages: Array.from({ length: 20 }, (_, p) => ({
    pageNumber: p + 1,
    width: 3000,
    height: 2000,
    angle: 0,
    lines: Array.from({ length: 400 }, (_, i) => ({ content: `LINE ${i} OF PAGE ${p + 1}`, polygon: [1, 2, 3, 2, 3, 4, 1, 4] })),
  })),
};

let n = 0;

describe("session database", () => {
  bench(
    "add 200 files concurrently",
    async () => {
      await adds.next();
      await Promise.all(Array.from({ length: 200 }, () => insertSessionFile(`f${n++}`, "A.pdf", "/d/A.pdf", 0)));
    },
    { setup: () => adds.fill(), ...FIXED_SAMPLES },
  );

  bench(
    "load a session of 2000 files",
    async () => {
      await listSessionFiles();
    },
    {
      setup: async () => {
        await installTestDatabase();
        for (let i = 0; i < 2000; i++) {
          await insertSessionFile(`s${i}`, `S-${i}.pdf`, `/d/S-${i}.pdf`, 0);
          await updateSessionFile(`s${i}`, { metadata: { sheet_number: `S-${i}`, sheet_title: "PLAN" }, auto_fields: ["sheet_title"] });
        }
      },
      iterations: 20,
    },
  );

  bench(
    "store and read a 20-page OCR result (8000 lines)",
    async () => {
      await ocr.next();
      await putCachedOcr("doc", bigOcr);
      await getCachedOcr("doc");
    },
    { setup: () => ocr.fill(), ...FIXED_SAMPLES },
  );
});
