// Test builds only: exposes front-end modules to the end-to-end tests as
// window.__ambrelTest, so a test can call them in the real web view, e.g.
//   await app.execute("return window.__ambrelTest.environment.isDesktopShell()")
// Add a module by importing it here and listing it below.
import * as bindings from "./services/bindings";
import * as environment from "./services/environment";
import * as dataRules from "./workflow/dataRules";
import * as fileRuns from "./workflow/fileRuns";
import * as filenameTemplate from "./workflow/filenameTemplate";
import * as database from "./db/database";
import * as ocrCache from "./db/ocrCache";
import * as api from "./services/api";
import * as fileAccess from "./services/fileAccess";
import * as settings from "./services/settings";
import * as usageEvents from "./services/usageEvents";
import * as updateStore from "./dialogs/UpdateStore";
import * as whatsNewStore from "./dialogs/WhatsNewStore";
import * as webkitPaintMirror from "./workspace/webkitPaintMirror";

const modules = { bindings, environment, dataRules, fileRuns, filenameTemplate, database, ocrCache, api, fileAccess, settings, usageEvents, updateStore, whatsNewStore, webkitPaintMirror };

declare global {
  interface Window {
    __ambrelTest?: typeof modules;
  }
}

window.__ambrelTest = modules;
// Ready once the Data Rules' pattern engine has loaded, so that tests may apply rules at once.
void dataRules.loadPatternEngine().then(() => {
  const marker = document.querySelector('[data-testid="e2e-harness"]');
  if (marker) marker.textContent = "ready";
});
