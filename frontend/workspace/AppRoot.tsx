// Temporary minimal root; the shell's own version replaces this file.

import { FluentProvider } from "@fluentui/react-components";
import { darkTheme, lightTheme } from "./theme";
import { useThemeStore } from "./ThemeStore";
import { WorkspacePage } from "./WorkspacePage";

export function AppRoot() {
  const dark = useThemeStore((s) => s.dark);
  return (
    <FluentProvider theme={dark ? darkTheme : lightTheme} style={{ height: "100vh", display: "flex", flexDirection: "column" }}>
      <WorkspacePage />
    </FluentProvider>
  );
}
