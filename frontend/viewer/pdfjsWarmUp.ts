// pdf.js made ready before the first drawing: loaded, and run once over a tiny
// sheet in a standard font, so the first drawing of a session neither waits for
// the code to load nor for its first, slowest run (parser, font data, canvas).
import { pageContext } from "./pageCanvas";
import { openPdfDocument } from "./pdfjsLoader";

/** A one-page PDF with a line of Helvetica text, its cross-reference table built to fit. */
export function warmUpPdf(): Uint8Array {
  const text = "BT /F1 24 Tf 20 40 Td (A-101 FLOOR PLAN) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

let warming: Promise<void> | null = null;

/** Loads pdf.js and draws the tiny sheet once, off screen; later calls share the first. Never rejects. */
export function warmUpPdfjs(): Promise<void> {
  warming ??= (async () => {
    const task = await openPdfDocument(warmUpPdf());
    try {
      const doc = await task.promise;
      const page = await doc.getPage(1);
      const viewport = page.getViewport({ scale: 1 });
      const canvas = document.createElement("canvas");
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const canvasContext = pageContext(canvas);
      if (canvasContext) await page.render({ canvas, canvasContext, viewport }).promise;
    } finally {
      await task.destroy();
    }
  })().catch((err: unknown) => {
    // Only a head start is lost: the first real document loads pdf.js again and reports its own failure.
    console.warn("[pdfjs] warm-up failed:", err);
  });
  return warming;
}
