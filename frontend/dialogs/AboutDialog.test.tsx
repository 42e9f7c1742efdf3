// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { AboutDialog } from "./AboutDialog";
import { useUpdateStore } from "./UpdateStore";

const show = () =>
  render(
    <FluentProvider theme={webLightTheme}>
      <AboutDialog open onClose={() => undefined} />
    </FluentProvider>,
  );

describe("AboutDialog", () => {
  afterEach(() => {
    cleanup();
    delete window.__AMBREL__;
    useUpdateStore.setState({ updateReady: null, isInstalling: false, checkState: "idle" });
  });

  it("in a browser: version dev and no update row; opening resets an ended check", async () => {
    useUpdateStore.setState({ checkState: "uptodate" });
    show();
    await waitFor(() => expect(screen.getByText("Version dev")).toBeTruthy());
    expect(screen.getByText("Ambrel")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Check for updates/ })).toBeNull();
    expect(useUpdateStore.getState().checkState).toBe("idle");
  });

  it("in the desktop host: the host's version and the update row of the store", async () => {
    window.__AMBREL__ = {
      invoke: async (cmd: string) => (cmd === "plugin:app|version" ? "0.6.1" : Promise.reject(`unexpected ${cmd}`)),
      fileUrl: (p: string) => p,
    };
    useUpdateStore.setState({ updateReady: "0.6.2", isInstalling: true });
    show();
    await waitFor(() => expect(screen.getByText("Version 0.6.1")).toBeTruthy());
    expect(screen.getByText("Version 0.6.2 is ready to install.")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Installing…/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByRole("button", { name: "Close" })).toHaveLength(2);
  });
});
