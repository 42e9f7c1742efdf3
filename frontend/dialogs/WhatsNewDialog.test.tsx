// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { useThemeStore } from "../workspace/ThemeStore";
import { WhatsNewDialog } from "./WhatsNewDialog";
import type { ReleaseNote } from "./releaseNotes";

const release: ReleaseNote = {
  version: "0.6.1",
  date: "2026-06-15",
  headline: "Title blocks read as you read them",
  feature: true,
  summary: ["Labels first.", "Scans too."],
  url: "https://notes.example.test/0.6.1",
  embedUrl: "https://notes.example.test/0.6.1?embed=1",
};

const show = (r: ReleaseNote | null) =>
  render(
    <FluentProvider theme={webLightTheme}>
      <WhatsNewDialog open release={r} onClose={() => undefined} />
    </FluentProvider>,
  );

describe("WhatsNewDialog", () => {
  afterEach(cleanup);

  it("renders nothing without a release", () => {
    show(null);
    expect(document.body.textContent).toBe("");
  });

  it("shows the teaser, then the themed page over it once loaded; a theme change reloads", () => {
    useThemeStore.setState({ dark: false });
    show(release);
    expect(screen.getByText("Title blocks read as you read them")).toBeTruthy();
    expect(screen.getByText(/Version 0\.6\.1 · /)).toBeTruthy();
    const frame = screen.getByTitle("Ambrel 0.6.1 release notes") as HTMLIFrameElement;
    expect(frame.getAttribute("src")).toBe("https://notes.example.test/0.6.1?embed=1&theme=light");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect([frame.style.opacity, frame.style.pointerEvents]).toEqual(["0", "none"]);
    fireEvent.load(frame);
    expect([frame.style.opacity, frame.style.pointerEvents]).toEqual(["1", "auto"]);
    act(() => useThemeStore.setState({ dark: true }));
    const dark = screen.getByTitle("Ambrel 0.6.1 release notes") as HTMLIFrameElement;
    expect(dark.getAttribute("src")).toBe("https://notes.example.test/0.6.1?embed=1&theme=dark");
    expect(dark.style.opacity).toBe("0");
  });

  it("embeds and opens nothing that is not https", () => {
    show({ ...release, url: "javascript:alert(1)", embedUrl: "http://notes.example.test/x" });
    expect(screen.queryByTitle("Ambrel 0.6.1 release notes")).toBeNull();
    expect(screen.getByText("Labels first.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Open in browser" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
