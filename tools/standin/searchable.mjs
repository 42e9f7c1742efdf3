// The processed copy of a PDF: pages read by OCR get an invisible text layer laid over the
// picture, line by line where Tesseract saw the text, so that a text search or pdftotext
// finds what the scan shows. Pages with a text layer of their own are left as they are.
import { PDFDocument, StandardFonts, TextRenderingMode, degrees, popGraphicsState, pushGraphicsState, setTextRenderingMode } from "pdf-lib";
import { polygonDirection } from "./direction.mjs";

// WinAnsi letters beyond Latin-1 that the standard fonts can show.
const WIN_ANSI_EXTRA = new Set([..."ŠšŽžŒœŸƒ€‚„…†‡ˆ‰‹›‘’“”•–—˜™"]);

/** The text as the standard fonts can encode it; other characters become "?". */
function encodable(text) {
  return [...text].map((c) => {
    const code = c.codePointAt(0);
    return (code >= 32 && code < 127) || (code >= 160 && code < 256) || WIN_ANSI_EXTRA.has(c) ? c : "?";
  }).join("");
}

/** A point of the displayed frame (y down) in the page's own user space, undoing /Rotate. */
function toUserSpace(page) {
  const { x: ox, y: oy, width: w, height: h } = page.getMediaBox();
  const r = ((page.getRotation().angle % 360) + 360) % 360;
  const map = {
    0: (X, Y) => [X, h - Y],
    90: (X, Y) => [Y, X],
    180: (X, Y) => [w - X, Y],
    270: (X, Y) => [w - Y, h - X],
  }[r];
  return { rotation: r, at: (X, Y) => { const [x, y] = map(X, Y); return [x + ox, y + oy]; } };
}

/**
 * The copy of `bytes` with an invisible text layer on the pages of `ocrPages` (OCR pages:
 * {pageNumber, lines: [{content, polygon}]} in the displayed frame, page units).
 */
export async function searchableCopy(bytes, ocrPages) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const pages = doc.getPages();
  for (const ocr of ocrPages) {
    const page = pages[ocr.pageNumber - 1];
    if (!page) continue;
    const { rotation, at } = toUserSpace(page);
    page.pushOperators(pushGraphicsState(), setTextRenderingMode(TextRenderingMode.Invisible));
    for (const line of ocr.lines) {
      const text = encodable(line.content.trim());
      if (!text || line.polygon.length < 8) continue;
      const p = line.polygon;
      // Polygons start at the text's top-left corner: along the text, then down it.
      const length = Math.hypot(p[2] - p[0], p[3] - p[1]);
      const height = Math.hypot(p[6] - p[0], p[7] - p[1]);
      const unit = font.widthOfTextAtSize(text, 1);
      const size = Math.max(1, Math.min(height, unit ? length / unit : height));
      // Baseline a little above the bottom-left corner, as type sits on its line.
      const [bx, by] = [p[6] + (p[0] - p[6]) * 0.2, p[7] + (p[1] - p[7]) * 0.2];
      const [x, y] = at(bx, by);
      page.drawText(text, { x, y, size, font, rotate: degrees(rotation - polygonDirection(p)) });
    }
    page.pushOperators(popGraphicsState());
  }
  return Buffer.from(await doc.save({ useObjectStreams: false }));
}
