// Reading direction of OCR lines in the displayed frame, clockwise degrees: 0 upright,
// 90 top to bottom, 180 upside down, -90 bottom to top. A line's polygon starts at its
// text's own top-left corner and runs clockwise, so the direction travels with it.

/** The box as a polygon that starts at the text's own top-left corner and runs clockwise. */
export function textPolygon({ x1, y1, x2, y2 }, dir = 0) {
  const corners = [[x1, y1], [x2, y1], [x2, y2], [x1, y2]];
  const start = { 0: 0, 90: 1, 180: 2, "-90": 3 }[dir] ?? 0;
  return [0, 1, 2, 3].flatMap((i) => corners[(start + i) % 4]);
}

/** Reading direction of a line from its polygon (see `textPolygon`). */
export function polygonDirection(polygon) {
  if (!Array.isArray(polygon) || polygon.length < 8) return 0;
  const [x0, y0, x1, y1] = polygon;
  if (Math.abs(x1 - x0) >= Math.abs(y1 - y0)) return x1 >= x0 ? 0 : 180;
  return y1 > y0 ? 90 : -90;
}

/**
 * The page's text orientation: the reading direction that carries most of its letters,
 * 0 for a page without text.
 */
export function pageAngle(lines) {
  const weight = new Map();
  for (const l of lines) {
    const d = polygonDirection(l.polygon);
    weight.set(d, (weight.get(d) ?? 0) + l.content.replace(/\s/g, "").length);
  }
  let best = 0;
  for (const [d, w] of weight) if (w > (weight.get(best) ?? 0)) best = d;
  return best;
}

