// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialSessionState, useSessionStore } from "../workflow/sessionStore";
import { freshDatabase, makeSessionFile, resetAll } from "../workflow/sessionTestKit";
import { DataRulesPanel } from "./DataRulesPanel";

const store = () => useSessionStore.getState();
const frame = () => act(() => void vi.advanceTimersByTime(16));
const box = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

/** A key as the engine types it: the character joins what the box shows now, then the input event. */
const typeKey = (el: HTMLInputElement, char: string) => act(() => void fireEvent.change(el, { target: { value: el.value + char } }));
const typeKeys = (el: HTMLInputElement, text: string) => [...text].forEach((c) => typeKey(el, c));

beforeEach(() => {
  freshDatabase();
  const file = makeSessionFile({ metadata: { sheet_number: "A-101", sheet_title: "FIRST FLOOR PLAN" } });
  useSessionStore.setState({ ...initialSessionState(), isInitialized: true, files: [{ ...file, effective: file.metadata }] });
  Element.prototype.scrollIntoView ??= () => {};
  // The page draws the store's changes once a frame; here a frame comes only when the test lets it.
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  resetAll();
});

describe("the Data Rules panel while keys come faster than frames", () => {
  it("keeps every key typed into a card's boxes, and the draft gets them all", async () => {
    render(
      <FluentProvider theme={webLightTheme}>
        <DataRulesPanel onClose={() => {}} onGrow={() => {}} />
      </FluentProvider>,
    );
    act(() => void fireEvent.click(screen.getByRole("switch", { name: "Data rules enabled" })));
    frame();
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Add" })));
    frame();
    // No frame between the keys: each starts from what the box shows, never from an older drawing.
    typeKeys(box("Find"), "FIRST FLOOR");
    typeKeys(box("Replace with"), "LEVEL 1");
    expect([box("Find").value, box("Replace with").value]).toEqual(["FIRST FLOOR", "LEVEL 1"]);
    expect(store().draftRules?.replacements.map((r) => [r.find, r.replace])).toEqual([["FIRST FLOOR", "LEVEL 1"]]);
    // A switch flipped before the frame builds on the typed draft too.
    act(() => void fireEvent.click(screen.getByRole("switch", { name: "Data rules enabled" })));
    expect(store().draftRules).toMatchObject({ enabled: false, replacements: [{ find: "FIRST FLOOR", replace: "LEVEL 1" }] });
    frame();
    expect([box("Find").value, box("Replace with").value]).toEqual(["FIRST FLOOR", "LEVEL 1"]);
    act(() => void fireEvent.click(screen.getByRole("switch", { name: "Data rules enabled" })));
    frame();
    // The files follow the draft once the keys pause.
    await vi.waitFor(() => expect(store().files[0].effective.sheet_title).toBe("LEVEL 1 PLAN"));
  });

  it("shows a change made elsewhere: Reset empties the list, Revert brings the applied set back", () => {
    render(
      <FluentProvider theme={webLightTheme}>
        <DataRulesPanel onClose={() => {}} onGrow={() => {}} />
      </FluentProvider>,
    );
    act(() => void fireEvent.click(screen.getByRole("switch", { name: "Data rules enabled" })));
    frame();
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Add" })));
    frame();
    typeKeys(box("Find"), "ROOF");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Apply" })));
    frame();
    typeKeys(box("Find"), " PLAN");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Revert" })));
    frame();
    expect(box("Find").value).toBe("ROOF");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Reset" })));
    frame();
    expect(screen.queryByRole("textbox", { name: "Find" })).toBeNull();
  });
});
