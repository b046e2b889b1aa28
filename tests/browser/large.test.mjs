// A select-all of 100,000 references, recorded and dropped on the inspector:
// its first rows show at once and the page stays usable. The bound here is
// generous, so that only a real fault (rendering every row, parsing twice)
// breaks it; the figure itself is printed as a diagnostic.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { HOST, dropFiles, launchBrowser, missingPrerequisite, openInspector, startServer } from "./browser.mjs";
import { chooseCallAgain, firstRowsAfterDrop } from "./large-trace.mjs";
import { selectAll } from "./select-all.mjs";

const REFERENCES = 100000;
const PRODUCTS = 1000;
// Ten times what the inspector is meant to take on a 2-core machine (2 s).
const BOUND_MS = 20000;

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
  // The trace as `run --echo` writes it; without --echo, run's line with
  // what --echo adds written out in the trace format: a read of every
  // payload (and of each pair value), no notes, the call as given.
  const echo = spawnSync(HOST, ["run", "--echo", sessionFile], { encoding: "utf8", maxBuffer: 1 << 30 });
  let text = echo.stdout;
  if (echo.status !== 0) {
    const plain = spawnSync(HOST, ["run", sessionFile], { encoding: "utf8", maxBuffer: 1 << 30 });
    assert.equal(plain.status, 0, plain.stderr);
    const reads = session.calls[0].first.map((ref, i) => {
      const read = { list: "first", ref: i, contract: ref.type, ok: true };
      if (ref.type === "Occurrence2") read.pairs = ref.payload.namedRefs.map(({ key }) => ({ key, ok: true }));
      return read;
    });
    text = `${JSON.stringify({ ...JSON.parse(plain.stdout), reads, notes: [], input: session.calls[0] })}\n`;
  }
  trace = join(folder, "select-all.jsonl");
  writeFileSync(trace, text);
  server = await startServer();
  launched = await launchBrowser();
  page = await openInspector(launched.browser, server);
});
after(async () => {
  await launched?.close();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a 100,000-reference selection shows its first rows soon after it is dropped", { skip: missing }, async (t) => {
  const { elapsed, marks } = await firstRowsAfterDrop(page, await dropFiles(page, [trace]));
  t.diagnostic(`${(statSync(trace).size / 1e6).toFixed(1)} MB trace: first rows ${Math.round(elapsed)} ms after the drop (${marks})`);
  assert.ok(elapsed < BOUND_MS, `first rows after ${Math.round(elapsed)} ms`);

  // Only what is on screen is in the page.
  const rows = await page.$$eval('[data-testid="ref-row"]', (elements) => elements.length);
  assert.ok(rows > 0 && rows < 200, `${rows} reference rows rendered`);
  const items = await page.$$eval('[data-testid="selection-row"]', (elements) => elements.length);
  assert.ok(items > 0 && items < 200, `${items} item rows rendered`);
  assert.match(await page.$eval('[data-testid="ref-group"] h4', (h) => h.textContent), /50,000 references/);

  // Scrolled to the end, the last rows are there, and only they.
  const last = await page.evaluate(async () => {
    const list = document.querySelector('[data-testid="ref-group"] .ref-list');
    list.scrollTop = list.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return [...list.querySelectorAll('[data-testid="ref-row"]')].map((row) => Number(row.dataset.ref));
  });
  assert.ok(last.length < 200, `${last.length} rows after scrolling`);
  assert.ok(last.includes(REFERENCES - 1) || last.includes(REFERENCES - 2), `last rows: ${last.slice(-3)}`);
  assert.deepEqual(page.errors, []);
});
