// Test builds only: the viewer alone on a page, driven by the end-to-end tests
// through window.__viewerHarness.
import { FluentProvider, webLightTheme } from "@fluentui/react-components";
import { createRef, useState } from "react";
import { createRoot } from "react-dom/client";
import type { OcrLine } from "../../services/api";
import { api } from "../../services/api";
import { registerPickedFile } from "../../services/fileAccess";
import { readFileBytes } from "../../services/responseBytes";
import { putCachedOcr } from "../../db/ocrCache";
import { useSessionStore } from "../../workflow/sessionStore";
import { localFileUrl } from "../localFileUrl";
import { PdfViewer } from "../PdfViewer";
import { getScrollSnapshot } from "../scrollSnapshot";
import type { ViewerDocument, ViewerHandle } from "../types";

interface HarnessState {
  document: ViewerDocument | null;
  captureActive: boolean;
}

const handle = createRef<ViewerHandle>();
let update: (s: Partial<HarnessState>) => void = () => undefined;

const harness = {
  ready: false,
  clicks: [] as OcrLine[],
  errors: [] as [string, string][],
  rotations: [] as number[],
  menus: [] as [number, number][],
  handle: () => handle.current,
  setDocument: (document: ViewerDocument | null) => update({ document }),
  setCapture: (captureActive: boolean) => update({ captureActive }),
  setPinLowerRight: (on: boolean) => useSessionStore.setState({ pinLowerRight: on }),
  registerPickedFile: (bytes: Uint8Array, name: string) => registerPickedFile(new Blob([bytes as BlobPart]), name),
  setApiBase: (base: string) => api.setDataBaseUrl(base),
  putCachedOcr,
  /** A local file's bytes as the page reads them (its benchmark times this). */
  readLocalFileBytes: (path: string) => readFileBytes(localFileUrl(path)),
  /** The remembered scroll position the next sheet opens at. */
  scrollSnapshot: () => getScrollSnapshot(),
  pdfjsLoaded: () => (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker !== undefined,
};

declare global {
  interface Window {
    __viewerHarness?: typeof harness;
  }
}

function Harness() {
  const [state, setState] = useState<HarnessState>({ document: null, captureActive: false });
  update = (s) => setState((prev) => ({ ...prev, ...s }));
  return (
    <FluentProvider theme={webLightTheme} style={{ height: "100%" }}>
      <PdfViewer
        ref={handle}
        document={state.document}
        captureActive={state.captureActive}
        onLineClick={(line) => harness.clicks.push(line)}
        onError={(title, message) => harness.errors.push([title, message])}
        onRotationChange={(deg) => harness.rotations.push(deg)}
        onContextMenu={(x, y) => harness.menus.push([x, y])}
      />
    </FluentProvider>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
window.__viewerHarness = harness;
harness.ready = true;
