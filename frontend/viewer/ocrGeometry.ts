// OCR polygons turned with the user rotation and scaled onto the page box.
import type { OcrLine, OcrPage } from "../services/api";

export const MIN_POLYGON_NUMBERS = 8;

export function normalizeDegrees(r: number): number {
  return ((Math.round(r) % 360) + 360) % 360;
}

/** A point of an OCR page of width w and height h turned by r degrees clockwise. */
export function rotateOcrPoint(x: number, y: number, w: number, h: number, r: number): [number, number] {
  switch (normalizeDegrees(r)) {
    case 90:
      return [h - y, x];
    case 180:
      return [w - x, h - y];
    case 270:
      return [y, w - x];
    default:
      return [x, y];
  }
}

/** The polygon's "X,Y X,Y …" points on a box of boxWidth × boxHeight, or null for an unusable line. */
export function polygonPoints(
  line: OcrLine,
  page: Pick<OcrPage, "width" | "height">,
  boxWidth: number,
  boxHeight: number,
  rotation: number,
): string | null {
  const poly = line.polygon;
  if (!Array.isArray(poly) || poly.length < MIN_POLYGON_NUMBERS) return null;
  const r = normalizeDegrees(rotation);
  const quarter = r === 90 || r === 270;
  const w2 = quarter ? page.height : page.width;
  const h2 = quarter ? page.width : page.height;
  const pairs: string[] = [];
  for (let i = 0; i + 1 < poly.length; i += 2) {
    const [x, y] = rotateOcrPoint(poly[i], poly[i + 1], page.width, page.height, r);
    pairs.push(`${(x / w2) * boxWidth},${(y / h2) * boxHeight}`);
  }
  return pairs.join(" ");
}

/** How a line is drawn: marked wins over hovered. */
export interface LineLook {
  fillOpacity: number;
  strokeWidth: number;
  strokeOpacity: number;
}

export function lineLook(marked: boolean, hovered: boolean): LineLook {
  if (marked) return { fillOpacity: 0.18, strokeWidth: 2.5, strokeOpacity: 1 };
  if (hovered) return { fillOpacity: 0.1, strokeWidth: 2, strokeOpacity: 0.9 };
  return { fillOpacity: 0, strokeWidth: 1.5, strokeOpacity: 0.4 };
}
