import { webDarkTheme, webLightTheme } from "@fluentui/react-components";
import { describe, expect, it } from "vitest";
import { parseShadow, shadowGeometry } from "./cardShadow";

describe("parseShadow", () => {
  it.each([
    ["the light theme's shadow 16", webLightTheme.shadow16, [{ x: 0, y: 0, blur: 2, color: "rgba(0,0,0,0.12)" }, { x: 0, y: 8, blur: 16, color: "rgba(0,0,0,0.14)" }]],
    ["the dark theme's shadow 16", webDarkTheme.shadow16, [{ x: 0, y: 0, blur: 2, color: "rgba(0,0,0,0.24)" }, { x: 0, y: 8, blur: 16, color: "rgba(0,0,0,0.28)" }]],
    ["a colour with spaces and a negative offset", "-3px 4px 6px rgba(10, 20, 30, 0.5)", [{ x: -3, y: 4, blur: 6, color: "rgba(10, 20, 30, 0.5)" }]],
    ["a hex colour", "0 1px 2px #0003", [{ x: 0, y: 1, blur: 2, color: "#0003" }]],
  ])("reads %s", (_name, css, layers) => {
    expect(parseShadow(css)).toEqual(layers);
  });

  it.each([
    ["an inset shadow", "inset 0 1px 2px rgba(0,0,0,0.1)"],
    ["a spread", "0 1px 2px 3px rgba(0,0,0,0.1)"],
    ["a variable", "var(--shadow16)"],
    ["nothing", ""],
  ])("leaves %s to the box shadow", (_name, css) => {
    expect(parseShadow(css)).toBeNull();
  });
});

describe("shadowGeometry", () => {
  it("reaches three deviations past each layer's offset, and the edge pieces past the corner's blur", () => {
    const layers = parseShadow(webLightTheme.shadow16)!;
    const g = shadowGeometry(layers, 8);
    // The 16 px layer fades out 24 px from its edge, moved 8 px down.
    expect(g.outset).toEqual({ top: 16, right: 24, bottom: 32, left: 24 });
    expect(g.inset).toBe(8 + 24 + 8);
    expect(g.box).toBe(2 * g.inset + 4);
  });

  it("follows a sideways offset", () => {
    const g = shadowGeometry([{ x: -4, y: 0, blur: 4, color: "#000" }], 2);
    expect(g.outset).toEqual({ top: 6, right: 2, bottom: 6, left: 10 });
  });
});
