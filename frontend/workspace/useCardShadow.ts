import { useMemo, type CSSProperties } from "react";
import { preparedShadowProperties } from "./cardShadow";
import { darkTheme, lightTheme } from "./theme";

/** Where border images can be painted around a box (not in test DOMs without CSS). */
function canPrepare(): boolean {
  return typeof document !== "undefined" && typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("border-image-outset", "1px");
}

/**
 * The custom properties of the cards' prepared shadow 16 for the theme, to set
 * on an element around the cards; null where the cards keep their box shadow.
 */
export function useCardShadow(dark: boolean): CSSProperties | null {
  return useMemo(() => {
    if (!canPrepare()) return null;
    const theme = dark ? darkTheme : lightTheme;
    const scale = Math.max(1, Math.ceil(window.devicePixelRatio || 1));
    return preparedShadowProperties(document, theme.shadow16, parseFloat(theme.borderRadiusXLarge), scale);
  }, [dark]);
}
