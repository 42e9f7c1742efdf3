// File info in the real desktop host: the PDF's own facts read through the
// host's local-file URL (a folder name with a blank, # and %), and the
// original name restored on real files, also when another file holds it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { degrees, PDFDocument, PDFName, PDFString } from "pdf-lib";

import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));

async function drawing() {
  const doc = await PDFDocument.create();
  doc.addPage([2592, 1728]).setRotation(degrees(90));
  doc.setTitle("Level 1 plan");
  doc.setAuthor("Drafting");
  doc.setProducer("pdf-lib test");
  doc.getInfoDict().set(PDFName.of("ModDate"), PDFString.of("D:20241332"));
  return doc.save();
}

async function inPage(app, body, p = {}) {
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const h = window.__dialogs, s = h.store.getState(), p = arguments[0];
     (async () => { ${body} })().then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (e) => done({ ok: false, error: String(e && e.message || e) }));`,
    [p],
  );
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

/** The value text of a File info row. */
const row = (app, label) =>
  app.execute(
    `const r = document.querySelector('[role="dialog"] [role="group"][aria-label="' + arguments[0] + '"]');
     return r ? r.lastElementChild.textContent : null;`,
    [label],
  );
const restoreButton = (app) => app.execute(`return !!document.querySelector('button[aria-label="Restore original filename"]');`);
const dialogText = (app) => app.execute(`const d = document.querySelector('[role="dialog"]'); return d ? d.textContent : "";`);

const MESSAGES = ["Filename restored to the original.", "Nothing to restore.", "Could not restore the filename."];

/**
 * Opens File info on a file and waits until it shows that file in full: its PDF read has
 * ended. The dialog is centred, so the rows the read adds move everything above them up;
 * a click aimed while the read is going on would land where the button was.
 */
async function openInfo(app, id, name) {
  await inPage(
    app,
    `h.show({ kind: "none" });
     while (document.querySelector('[role="dialog"]')) await new Promise((r) => setTimeout(r, 20));
     h.show({ kind: "info", fileId: p.id });`,
    { id },
  );
  await app.waitFor(async () => (await row(app, "Name")) === name, { what: `File info on ${name}` });
  await app.waitFor(async () => !(await dialogText(app)).includes("Reading PDF…"), { what: `the PDF read of ${name} to end` });
}

async function restore(app) {
  await app.waitFor(async () => {
    const text = await dialogText(app);
    return !MESSAGES.some((m) => text.includes(m));
  }, { what: "no restore message before the restore" });
  await desktopUi(app).click({ name: "Restore original filename", role: "button" });
  return app.waitFor(
    async () => {
      const text = await dialogText(app);
      return MESSAGES.find((m) => text.includes(m));
    },
    { what: "the restore message" },
  );
}

test("File info reads the PDF's facts and restores original names on disk", async () => {
  // The files' folder, as if they had been picked in a dialog.
  const app = await startDesktop({ grants: (home) => [join(home, "plans #1 100%")] });
  try {
    const folder = join(app.home, "plans #1 100%");
    mkdirSync(folder);
    const bytes = await drawing();
    await app.openPage("e2e-dialogs.html");
    await app.waitFor(() => app.execute(`return document.querySelector('[data-testid="e2e-dialogs"]').textContent === "ready"`), {
      what: "the dialogs page",
    });
    writeFileSync(join(folder, "A101.pdf"), bytes);
    writeFileSync(join(folder, "A102.pdf"), bytes);
    writeFileSync(join(folder, "plan.pdf"), "another file that took the name");
    const ids = await inPage(
      app,
      `const renamed = (name, original) => ({ name, localPath: p.folder + "/" + name, original });
       const entries = [renamed("A101.pdf", "scan.pdf"), renamed("A102.pdf", "plan.pdf"), renamed("gone.pdf", "old.pdf")];
       const added = await s.addFileEntries(entries.map(({ name, localPath }) => ({ name, localPath })));
       for (const [i, f] of added.entries()) {
         await s.updateFile(f.id, { status: "completed", original_filename: entries[i].original, renamed_at: "2024-05-01T12:00:00.000Z", file_size: 1536, extraction_confidence: 0.873 });
       }
       return added.map((f) => f.id);`,
      { folder },
    );

    await openInfo(app, ids[0], "A101.pdf");
    assert.equal(await row(app, "Location"), join(folder, "A101.pdf"));
    assert.equal(await app.waitFor(() => row(app, "Page size"), { what: "the page size" }), '24.0" × 36.0"');
    assert.equal(await row(app, "Title"), "Level 1 plan");
    assert.equal(await row(app, "Author"), "Drafting");
    assert.equal(await row(app, "Producer"), "pdf-lib test");
    assert.equal(await row(app, "Modified"), "D:20241332", "an impossible date stays as its text");
    assert.equal(await row(app, "Size"), "2 KB");
    assert.equal(await row(app, "Confidence"), "87%");
    assert.notEqual(await row(app, "Renamed"), "—");

    assert.equal(await restore(app), "Filename restored to the original.");
    assert.deepEqual(readdirSync(folder).sort(), ["A102.pdf", "plan.pdf", "scan.pdf"]);
    await app.waitFor(async () => (await row(app, "Renamed")) === "—", { what: "Renamed cleared" });
    assert.equal(await row(app, "Name"), "scan.pdf");
    assert.equal(await restoreButton(app), false, "nothing left to restore");
    assert.equal(await row(app, "Original name"), null);

    // The original name is taken: the file gets the first free numbered variant and can still be restored.
    await openInfo(app, ids[1], "A102.pdf");
    assert.equal(await restoreButton(app), true);
    assert.equal(await restore(app), "Filename restored to the original.");
    assert.deepEqual(readdirSync(folder).sort(), ["plan (1).pdf", "plan.pdf", "scan.pdf"]);
    await app.waitFor(async () => (await row(app, "Name")) === "plan (1).pdf", { what: "the numbered name" });
    assert.equal(await restoreButton(app), true);
    writeFileSync(join(folder, "plan (2).pdf"), "x");
    rmSync(join(folder, "plan.pdf"));
    await openInfo(app, ids[1], "plan (1).pdf");
    assert.equal(await restore(app), "Filename restored to the original.");
    assert.deepEqual(readdirSync(folder).sort(), ["plan (2).pdf", "plan.pdf", "scan.pdf"]);

    // A file that left its place: the rename fails and says so; the PDF rows stay out.
    await openInfo(app, ids[2], "gone.pdf");
    assert.equal(await row(app, "Page size"), null);
    assert.equal(await restore(app), "Could not restore the filename.");
    // and why, in plain words, naming the file by its name only
    assert.match(await dialogText(app), /gone\.pdf was not renamed back to old\.pdf: the file or folder is not there \([^/]*\)/);
    assert.equal(existsSync(join(folder, "old.pdf")), false);
  } finally {
    await app.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});

test("Report tells the service and stores the answer; a failed request leaves the question", async () => {
  const app = await startDesktop();
  let standin;
  try {
    standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs") });
    await app.openPage("e2e-dialogs.html");
    await app.waitFor(() => app.execute(`return document.querySelector('[data-testid="e2e-dialogs"]').textContent === "ready"`), {
      what: "the dialogs page",
    });
    const id = await inPage(
      app,
      `h.api.setDataBaseUrl(p.apiBase);
       const ticket = await h.api.requestUploadUrl("a.pdf", 10, "application/pdf");
       const [f] = await s.addFileEntries([{ name: "a.pdf", localPath: "/nowhere/a.pdf" }]);
       await s.updateFile(f.id, { status: "completed", document_id: ticket.documentId });
       h.show({ kind: "report", fileId: f.id });
       return f.id;`,
      { apiBase: standin.apiBase },
    );
    const button = (name) =>
      app.execute(
        `const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === arguments[0]);
         return b ? { disabled: b.disabled || b.getAttribute("aria-disabled") === "true" } : null;`,
        [name],
      );
    const ui = desktopUi(app);
    const press = (name) => ui.click({ name, role: "button", within: '[role="dialog"]' });
    await app.waitFor(() => button("Confirm"), { what: "the report question" });

    // Offline: nothing changes and Confirm is usable again.
    await inPage(app, `h.api.setDataBaseUrl("http://127.0.0.1:9/api/v1");`);
    await press("Confirm");
    await app.waitFor(async () => (await button("Confirm"))?.disabled === false, { what: "Confirm usable again" });
    assert.equal(await inPage(app, `return s.files.find((f) => f.id === p.id).reported_at;`, { id }), null);

    await inPage(app, `h.api.setDataBaseUrl(p.apiBase);`, { apiBase: standin.apiBase });
    await press("Confirm");
    await ui.waitForText("Reported — thanks for the feedback.");
    assert.ok(await button("Done"));
    const reports = standin.requests.filter((r) => r.method === "POST" && /\/report$/.test(r.path));
    assert.equal(reports.length, 1);
    const stored = await inPage(app, `return s.files.find((f) => f.id === p.id).reported_at;`, { id });
    assert.ok(!Number.isNaN(Date.parse(stored)), stored);
  } finally {
    await app.close();
    await standin?.close();
    rmSync(app.home, { recursive: true, force: true, maxRetries: 10 });
  }
});
