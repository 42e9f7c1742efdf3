// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { webDarkTheme, webLightTheme } from "@fluentui/react-components";
import type { HostBridge } from "../services/bindings";
import { isDesktopShell } from "../services/environment";
import { AppRoot } from "./AppRoot";

// The shell is tested on its own: the workspace page is a plain stand-in here.
vi.mock("./WorkspacePage", () => ({
  WorkspacePage: () => (
    <main data-testid="workspace-placeholder">
      <p data-testid="shell-kind">{isDesktopShell() ? "desktop" : "browser"}</p>
    </main>
  ),
}));

const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";

interface Call {
  cmd: string;
  args: unknown;
}

/** A stand-in bridge that records calls; `fail` makes every call reject with the host's plain text. */
function installBridge(fail = false): Call[] {
  const calls: Call[] = [];
  const bridge: HostBridge = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return fail ? Promise.reject("window not found") : Promise.resolve(null);
    },
    fileUrl: (path) => `file://${path}`,
  };
  Object.defineProperty(window, "__AMBREL__", { value: bridge, configurable: true });
  return calls;
}

beforeEach(() => {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(WINDOWS_UA);
  window.history.replaceState(null, "", "/");
});
afterEach(() => {
  cleanup();
  delete (window as { __AMBREL__?: unknown }).__AMBREL__;
  vi.restoreAllMocks();
});

const handles = () => document.querySelectorAll("[data-resize-handle]");

describe("title bar and resize handles", () => {
  it("in the desktop shell: three buttons send the window commands, eight handles start resizing", async () => {
    const calls = installBridge();
    render(<AppRoot />);
    const buttons = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(buttons).toEqual(["Minimize", "Maximize", "Close"]);
    for (const label of ["Minimize", "Maximize", "Close"]) {
      const button = screen.getByRole("button", { name: label });
      expect(button.tabIndex).toBe(-1);
      expect(button.hasAttribute("data-drag-region")).toBe(false);
      fireEvent.click(button);
    }
    expect([...handles()].map((h) => h.getAttribute("data-resize-handle"))).toEqual([
      "North", "South", "West", "East", "NorthWest", "NorthEast", "SouthWest", "SouthEast",
    ]);
    fireEvent.mouseDown(handles()[7], { button: 2 });
    fireEvent.mouseDown(handles()[7], { button: 1 });
    const press = fireEvent.mouseDown(handles()[7], { button: 0 });
    expect(press).toBe(false); // default prevented
    await waitFor(() => expect(calls).toHaveLength(4));
    expect(calls).toEqual([
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
      { cmd: "plugin:window|start_resize_dragging", args: { label: "main", value: "SouthEast" } },
    ]);
  });

  it("marks the bar, the name and the spacer as the drag region", () => {
    installBridge();
    render(<AppRoot />);
    const marked = [...document.querySelectorAll('[data-drag-region="true"]')];
    expect(marked).toHaveLength(3);
    expect(marked[1].textContent).toBe("Ambrel");
    expect(marked[0].contains(screen.getByRole("button", { name: "Close" }))).toBe(true);
  });

  it("a failed window command is caught and logged", async () => {
    installBridge(true);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      render(<AppRoot />);
      fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
      fireEvent.mouseDown(handles()[0], { button: 0 });
      await waitFor(() => expect(warn).toHaveBeenCalledTimes(2));
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
      expect(warn.mock.calls[0]).toEqual(["[window] Maximize failed:", "window not found"]);
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  it("in a plain browser: the buttons do nothing and there are no handles", async () => {
    render(<AppRoot />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(handles()).toHaveLength(0);
    expect(screen.getByTestId("shell-kind").textContent).toBe("browser");
  });

  it("on a Mac desktop: no buttons, no handles", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(MAC_UA);
    installBridge();
    render(<AppRoot />);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(handles()).toHaveLength(0);
    expect(screen.getByText("Ambrel")).toBeTruthy();
  });
});

describe("app root", () => {
  it("opens the browser's context menu only in fields and editable content", () => {
    render(<AppRoot />);
    const host = document.createElement("div");
    host.innerHTML = `
      <input data-t="input"><textarea data-t="textarea"></textarea>
      <select data-t="select"><option data-t="option">a</option></select>
      <div contenteditable="true"><b data-t="editable">x</b></div>
      <div contenteditable="false" data-t="not-editable"></div>
      <button data-t="button">b</button><span data-t="text">t</span>`;
    document.body.appendChild(host);
    const opens = (name: string) => fireEvent.contextMenu(host.querySelector(`[data-t="${name}"]`)!);
    expect(
      ["input", "textarea", "select", "option", "editable", "not-editable", "button", "text"].map((n) => [n, opens(n)]),
    ).toEqual([
      ["input", true],
      ["textarea", true],
      ["select", true],
      ["option", true],
      ["editable", true],
      ["not-editable", false],
      ["button", false],
      ["text", false],
    ]);
    host.remove();
  });

  it("any other path shows the workspace at / without a new history entry", () => {
    window.history.pushState(null, "", "/somewhere/else");
    const entries = window.history.length;
    render(<AppRoot />);
    expect(window.location.pathname).toBe("/");
    expect(window.history.length).toBe(entries);
    expect(screen.getByTestId("workspace-placeholder")).toBeTruthy();
  });

  it("follows the theme store", async () => {
    const { useThemeStore } = await import("./ThemeStore");
    const themeRules = () =>
      [...document.querySelectorAll("style")].flatMap((s) => [...(s.sheet?.cssRules ?? [])].map((r) => r.cssText)).join("\n");
    const background = (theme: typeof webDarkTheme) => `--colorNeutralBackground1: ${theme.colorNeutralBackground1}`;
    act(() => useThemeStore.getState().set(false));
    render(<AppRoot />);
    expect(themeRules()).toContain(background(webLightTheme));
    act(() => useThemeStore.getState().set(true));
    expect(themeRules()).toContain(background(webDarkTheme));
    act(() => useThemeStore.getState().set(false));
  });
});
