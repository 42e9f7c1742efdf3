// The desktop host wired to a stand-in of its own, with copies of the sample
// drawings that Add Files picks: the set-up of the tests that read real files.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandin } from "../../tools/standin/server.mjs";
import { startDesktop } from "./desktop.mjs";
import { copyDrawings, pointAtStandin } from "./road.mjs";
import { desktopUi } from "./ui.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));

/**
 * Runs `steps({ set, standin, app, ui })` with `count` copied drawings (Add Files
 * picks them all), the stand-in given `knobs` first; keeps a screenshot when the
 * steps fail, and ends the host and the stand-in and removes the copies after.
 */
export async function withDrawingsInHost({ count, artifacts, knobs }, steps) {
  const set = copyDrawings(count);
  let standin = null;
  let app = null;
  let ui = null;
  try {
    standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
    if (knobs) standin.setKnobs(knobs(set));
    const answers = join(set.dir, "dialog-answers.json");
    writeFileSync(answers, JSON.stringify({ open: set.paths }));
    app = await startDesktop({ env: { AMBREL_TEST_DIALOG_ANSWERS: answers } });
    ui = desktopUi(app, { artifacts });
    await pointAtStandin(ui, standin.apiBase);
    await steps({ set, standin, app, ui });
  } catch (err) {
    await ui?.screenshot("failure").catch(() => undefined);
    throw err;
  } finally {
    await app?.close();
    await standin?.close();
    rmSync(set.dir, { recursive: true, force: true });
  }
}
