// The review loop by keys and Accept within reach in the desktop host: the cases
// of the browser test, on the workspace harness page in the real web view, with
// its SQL database, in a window resized as a user would.
import { join } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";
import { acceptWithinReachCases, reviewLoopCases, uploadSheets, workspaceSession } from "./lib/workspace.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
let standin, app, docs;

before(async () => {
  // The web view fetches the drawings itself and does not trust the stand-in's storage certificate.
  standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  docs = await uploadSheets(standin);
  app = await startDesktop();
});
after(async () => {
  await app?.close();
  await standin?.close();
});

const w = workspaceSession({
  standin: () => standin,
  docs: () => docs,
  async load(path) {
    await app.openPage(path);
    return desktopUi(app, { artifacts: "workspace-desktop" });
  },
  close: async () => undefined,
});
reviewLoopCases(w);
acceptWithinReachCases(w);
