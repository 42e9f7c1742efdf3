import { useEffect } from "react";
import { BrowserRouter } from "react-router-dom";
import { FluentProvider } from "@fluentui/react-components";
import { AppLayout } from "./AppLayout";
import { allowsBrowserContextMenu } from "./contextMenuRule";
import { ResizeHandles } from "./ResizeHandles";
import { darkTheme, lightTheme } from "./theme";
import { useThemeStore } from "./ThemeStore";

const fill = { height: "100%" } as const;
const routerFuture = { v7_startTransition: true, v7_relativeSplatPath: true } as const;

export function AppRoot() {
  const dark = useThemeStore((s) => s.dark);
  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      if (event.target && !allowsBrowserContextMenu(event.target)) event.preventDefault();
    };
    document.addEventListener("contextmenu", onContextMenu);
    return () => document.removeEventListener("contextmenu", onContextMenu);
  }, []);
  return (
    <FluentProvider theme={dark ? darkTheme : lightTheme} style={fill}>
      <BrowserRouter future={routerFuture}>
        <AppLayout />
      </BrowserRouter>
      <ResizeHandles />
    </FluentProvider>
  );
}
