// The PDF viewer in the desktop host's web view (WebKitGTK): the same suite as in
// Chromium, with local files read through the host's local-file URL (from a
// folder whose name holds "#", "%" and a blank) and the OCR cache on the host's
// SQL plugin.
import { openDesktopViewer } from "./lib/viewerDrivers.mjs";
import { viewerSuite } from "./lib/viewerSuite.mjs";

viewerSuite("desktop", openDesktopViewer, { downloadsVia: "api" });
