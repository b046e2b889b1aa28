// A select-all of 100,000 references, recorded and dropped on the inspector:
// its first rows show at once and the page stays usable. The bound here is
// generous, so that only a real fault (rendering every row, parsing twice)
// breaks it; the figure itself is printed as a diagnostic.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { HOST, dropFiles, launchBrowser, missingPrerequisite, openInspector, startServer } from "./browser.mjs";
import { chooseCallAgain, firstRowsAfterDrop } from "./large-trace.mjs";
import { selectAll } from "./select-all.mjs";

const REFERENCES = 1000000;
const PRODUCTS = 1000;
// Bounds only a real fault breaks: the page is meant to show the first rows
// within 5 s on two cores, and the call again within 1 s (it takes about a
// tenth of that: describing it again takes seconds).
const BOUND_MS = 60000;
const AGAIN_BOUND_MS = 2000;

const missing = missingPrerequisite();
let server;
let launched;
let page;
let folder;
let trace;

before(async () => {
  if (missing) return;
  folder = mkdtempSync(join(tmpdir(), "vornelink-inspector-large-"));
  const session = selectAll(REFERENCES, PRODUCTS);
  const sessionFile = join(folder, "select-all.json");
  writeFileSync(sessionFile, JSON.stringify(session));
  // The trace as `run --echo` writes it, straight to the file.
  trace = join(folder, "select-all.jsonl");
  const out = openSync(trace, "w");
  const echo = spawnSync(HOST, ["run", "--echo", sessionFile], { stdio: ["ignore", out, "pipe"], encoding: "utf8" });
  closeSync(out);
  assert.equal(echo.status, 0, echo.stderr);
  server = await startServer();
  launched = await launchBrowser();
  page = await openInspector(launched.browser, server);
});
after(async () => {
  await launched?.close();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a 1,000,000-reference selection shows its first rows soon after it is dropped, and again at once", { skip: missing }, async (t) => {
  // Whether the page says how far it has come while it reads.
  await page.evaluate(() => {
    window.progressSeen = [];
    const bar = document.querySelector('[data-testid="progress"]');
    new MutationObserver(() => {
      if (!bar.hidden) window.progressSeen.push(bar.textContent);
    }).observe(bar, { attributes: true, childList: true, subtree: true, characterData: true });
  });
  const { elapsed, marks } = await firstRowsAfterDrop(page, await dropFiles(page, [trace]));
  t.diagnostic(`${(statSync(trace).size / 1e6).toFixed(1)} MB trace: first rows ${Math.round(elapsed)} ms after the drop (${marks})`);
  assert.ok(elapsed < BOUND_MS, `first rows after ${Math.round(elapsed)} ms`);

  // Only what is on screen is in the page.
  const rows = await page.$$eval('[data-testid="ref-row"]', (elements) => elements.length);
  assert.ok(rows > 0 && rows < 200, `${rows} reference rows rendered`);
  const items = await page.$$eval('[data-testid="selection-row"]', (elements) => elements.length);
  assert.ok(items > 0 && items < 200, `${items} item rows rendered`);
  assert.match(await page.$eval('[data-testid="ref-group"] h4', (h) => h.textContent), /500,000 references/);
  const progress = await page.evaluate(() => window.progressSeen);
  assert.ok(progress.some((text) => /reading select-all\.jsonl: \d+ of \d+ MB/.test(text)), progress.slice(0, 5).join(" | "));

  // Scrolled to the end, the last rows are there, and only they.
  const last = await page.evaluate(async () => {
    const list = document.querySelector('[data-testid="ref-group"] .ref-list');
    list.scrollTop = list.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return [...list.querySelectorAll('[data-testid="ref-row"]')].map((row) => Number(row.dataset.ref));
  });
  assert.ok(last.length < 200, `${last.length} rows after scrolling`);
  assert.ok(last.includes(REFERENCES - 1) || last.includes(REFERENCES - 2), `last rows: ${last.slice(-3)}`);

  // Chosen again, the call is not described again.
  const again = await chooseCallAgain(page);
  t.diagnostic(`chosen again: rows after ${Math.round(again)} ms`);
  assert.ok(again < AGAIN_BOUND_MS, `shown again after ${Math.round(again)} ms`);
  assert.deepEqual(page.errors, []);
});
