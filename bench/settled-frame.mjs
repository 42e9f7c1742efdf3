// Reads a series of XWD window captures and prints the time of the first one
// that already shows what the last one shows (at most 0.5 % of its pixels
// differ): when the window's content was on screen, as a viewer saw it.
//   node bench/settled-frame.mjs START_MS FILE:TIME_MS...   (prints milliseconds after START_MS, or nothing)
import { readFileSync } from "node:fs";

/** The pixels of an XWD file (width, height and the raw image bytes). */
function pixels(path) {
  const b = readFileSync(path);
  const field = (i) => b.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const bytesPerLine = field(12);
  const colormapEntries = field(19);
  const start = headerSize + colormapEntries * 12;
  return { width, height, bytesPerLine, bits: field(11), data: b.subarray(start, start + bytesPerLine * height) };
}

function differingFraction(a, b) {
  if (a.width !== b.width || a.height !== b.height || a.bytesPerLine !== b.bytesPerLine) return 1;
  const step = Math.max(1, a.bits / 8);
  let differ = 0;
  for (let y = 0; y < a.height; y++) {
    const row = y * a.bytesPerLine;
    for (let x = 0; x < a.width; x++) {
      const at = row + x * step;
      for (let k = 0; k < step; k++) {
        if (a.data[at + k] !== b.data[at + k]) {
          differ++;
          break;
        }
      }
    }
  }
  return differ / (a.width * a.height);
}

const [start, ...captures] = process.argv.slice(2);
const frames = captures
  .map((c) => {
    const at = c.lastIndexOf(":");
    return { file: c.slice(0, at), time: Number(c.slice(at + 1)) };
  })
  .filter((f) => {
    try {
      return pixels(f.file).data.length > 0;
    } catch {
      return false;
    }
  });
if (frames.length > 0) {
  const last = pixels(frames.at(-1).file);
  const first = frames.find((f) => differingFraction(pixels(f.file), last) <= 0.005);
  if (first) console.log(first.time - Number(start));
}
