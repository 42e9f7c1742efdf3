// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { FluentProvider } from "@fluentui/react-components";
import { useKeyboardShortcuts, type KeyBinding } from "./keyboardShortcuts";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { lightTheme } from "./theme";

const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Page({ open, bindings, onClose }: { open: boolean; bindings: KeyBinding[]; onClose: () => void }) {
  useKeyboardShortcuts(bindings);
  return (
    <FluentProvider theme={lightTheme}>
      <button>outside</button>
      <ShortcutsDialog open={open} bindings={bindings} onClose={onClose} />
    </FluentProvider>
  );
}

describe("ShortcutsDialog", () => {
  const next = vi.fn();
  const bindings: KeyBinding[] = [
    { key: "j", group: "Review loop", description: "Next file", run: next },
    { key: "?", shift: true, description: "Show shortcuts", run: () => undefined },
  ];

  it("lists the groups with key caps; while it is open no binding fires; Close and Escape close it", () => {
    const onClose = vi.fn();
    render(<Page open bindings={bindings} onClose={onClose} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Keyboard shortcuts")).toBeTruthy();
    const groups = within(dialog).getAllByRole("region").map((g) => g.getAttribute("aria-label"));
    expect(groups).toEqual(["Review loop", "Table", "Global"]);
    const table = within(dialog).getByRole("region", { name: "Table" });
    expect([...table.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual([
      "Space", "Enter", "Shift+↑", "Shift+↓", "Home", "End", "Ctrl+Shift+↑", "Ctrl+Shift+↓",
    ]);
    expect(within(dialog).getByText("Single-letter keys work whenever you’re not typing in a field.")).toBeTruthy();

    fireEvent.keyDown(screen.getByText("outside"), { key: "j" });
    expect(next).not.toHaveBeenCalled();

    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("shows Mac labels and the Mac key legend", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(MAC_UA);
    render(<Page open bindings={bindings} onClose={() => undefined} />);
    const table = screen.getByRole("region", { name: "Table" });
    expect([...table.querySelectorAll("kbd")].at(-1)!.textContent).toBe("⌘⇧↓");
    expect(screen.getByText(/⌘ = Command, ⇧ = Shift, ⌥ = Option\./)).toBeTruthy();
  });

  it("renders nothing while closed, and the bindings fire again", () => {
    render(<Page open={false} bindings={bindings} onClose={() => undefined} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(screen.getByText("outside"), { key: "j" });
    expect(next).toHaveBeenCalledTimes(1);
  });
});
