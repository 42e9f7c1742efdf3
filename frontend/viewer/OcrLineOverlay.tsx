import { makeStyles, tokens } from "@fluentui/react-components";
import { useState, type RefObject } from "react";
import type { OcrLine, OcrPage } from "../services/api";
import { lineLook, polygonPoints } from "./ocrGeometry";
import { OcrLineTooltip } from "./OcrLineTooltip";

const useStyles = makeStyles({
  root: { position: "absolute", left: 0, top: 0, zIndex: 2, pointerEvents: "none", overflow: "visible" },
  line: {
    pointerEvents: "all",
    cursor: "pointer",
    fill: tokens.colorBrandBackground,
    stroke: tokens.colorBrandStroke1,
    transition: "all .12s ease",
  },
});

export interface OcrLineOverlayProps {
  page: OcrPage | null;
  canvasWidth: number;
  canvasHeight: number;
  rotation?: number;
  onLineClick: (line: OcrLine, index: number) => void;
  boundsRef: RefObject<HTMLElement | null>;
}

export function OcrLineOverlay({ page, canvasWidth, canvasHeight, rotation = 0, onLineClick, boundsRef }: OcrLineOverlayProps) {
  const styles = useStyles();
  const [hovered, setHovered] = useState<{ index: number; el: SVGPolygonElement } | null>(null);
  const [marked, setMarked] = useState<ReadonlySet<number>>(() => new Set());
  if (!page || page.lines.length === 0) return null;

  return (
    <>
      <svg
        className={styles.root}
        width={canvasWidth}
        height={canvasHeight}
        viewBox={`0 0 ${canvasWidth} ${canvasHeight}`}
        data-ocr-overlay=""
      >
        {page.lines.map((line, index) => {
          const points = polygonPoints(line, page, canvasWidth, canvasHeight, rotation);
          if (points === null) return null;
          const look = lineLook(marked.has(index), hovered?.index === index);
          return (
            <polygon
              key={index}
              className={styles.line}
              points={points}
              data-no-pan=""
              data-line-index={index}
              fillOpacity={look.fillOpacity}
              strokeWidth={look.strokeWidth}
              strokeOpacity={look.strokeOpacity}
              onPointerEnter={(e) => setHovered({ index, el: e.currentTarget })}
              onPointerLeave={() => setHovered((h) => (h?.index === index ? null : h))}
              onClick={(e) => {
                e.stopPropagation();
                setMarked((m) => {
                  const next = new Set(m);
                  if (next.has(index)) next.delete(index);
                  else next.add(index);
                  return next;
                });
                onLineClick(line, index);
              }}
            />
          );
        })}
      </svg>
      {hovered && page.lines[hovered.index] && (
        <OcrLineTooltip text={page.lines[hovered.index].content} anchor={hovered.el} boundsEl={boundsRef.current} />
      )}
    </>
  );
}
