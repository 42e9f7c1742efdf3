// Figures for the session database on sql.js: adds through the write queue,
// loading a large session, and the OCR cache with a big result.
import { bench, describe } from "vitest";
import { insertSessionFile, listSessionFiles, updateSessionFile } from "./database";
import { getCachedOcr, putCachedOcr } from "./ocrCache";
import { installTestDatabase } from "./testDatabase";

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
      await Promise.all(Array.from({ length: 200 }, () => insertSessionFile(`f${n++}`, "A.pdf", "/d/A.pdf", 0)));
    },
    { setup: async () => void (await installTestDatabase()), iterations: 10 },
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
      await putCachedOcr("doc", bigOcr);
      await getCachedOcr("doc");
    },
    { setup: async () => void (await installTestDatabase()), iterations: 20 },
  );
});
