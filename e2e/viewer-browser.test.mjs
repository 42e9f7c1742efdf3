// The PDF viewer in a plain browser (Chromium): real pdf.js rendering of the
// drawing fixtures, canvas swap, zoom around the cursor, marquee, snap, the OCR
// overlay (from the stand-in service) on the drawn text at each rotation,
// tooltip clamping, the cloud fallback and a fast run through 20 files.
import { openBrowserViewer } from "./lib/viewerDrivers.mjs";
import { viewerSuite } from "./lib/viewerSuite.mjs";

viewerSuite("browser", openBrowserViewer, { storageScheme: "http", storageHost: "127.0.0.1" });
