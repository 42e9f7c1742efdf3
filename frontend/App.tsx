import { isDesktopShell } from "./services/environment";
import { APP_VERSION } from "./services/environment";

// Placeholder page until the workspace lands.
export function App() {
  return (
    <main data-testid="app-root">
      <h1>Ambrel</h1>
      <p data-testid="shell-kind">{isDesktopShell() ? "desktop" : "browser"}</p>
      <p data-testid="app-version">{APP_VERSION}</p>
    </main>
  );
}
