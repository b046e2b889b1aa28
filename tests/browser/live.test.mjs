// The inspector shows the calls a page sends as they are made, and a trace
// recorded from them, dropped on the page, reads the same.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { HOST, dropFiles, missingPrerequisite, texts } from "./browser.mjs";
import { digestOfShownCall, showCall, startScene } from "./scenario.mjs";

const missing = missingPrerequisite();
let scene;

before(async () => {
  if (!missing) scene = await startScene();
});
after(async () => {
  await scene?.close();
});

test("each call appears live with what the host received", { skip: missing }, async () => {
  const { page, lines } = scene;
  assert.deepEqual(
    await page.$$eval('[data-testid="call-row"]', (rows) => rows.map((row) => [row.dataset.call, row.dataset.op])),
    lines.map((line) => [String(line.call), line.op]),
  );
  for (const line of lines) {
    await showCall(page, line.call);
    assert.deepEqual(
      await page.$$eval('[data-testid="host-call"]', (rows) => rows.map((row) => [row.dataset.service, row.dataset.op])),
      line.host.map((call) => [call.service, call.op]),
      `call ${line.call}: host calls`,
    );
    assert.equal((await texts(page, '[data-testid="assertion"]')).length, line.assertions.length, `call ${line.call}: assertions`);
    assert.deepEqual(
      await page.$$eval('[data-testid="aggregation"]', (rows) => rows.map((row) => [row.dataset.eventType, row.open, row.querySelectorAll('[data-testid="provider"]').length])),
      line.providers.map((aggregation) => [String(aggregation.eventType), true, aggregation.providers.length]),
      `call ${line.call}: aggregations, each opened`,
    );
  }
  assert.deepEqual(page.errors, []);
});

test("host-call arguments: UIDs, the code, and the resolutions next to the products", { skip: missing }, async () => {
  const { page, lines } = scene;
  await showCall(page, 0);
  assert.deepEqual(await texts(page, '[data-testid="host-call"] [data-testid="host-arg"]'), [`uids: ${lines[0].host[0].uids.map((uid) => JSON.stringify(uid)).join(", ")}`]);
  await showCall(page, 1);
  assert.ok((await texts(page, '[data-testid="host-arg"][data-name="code"]')).every((text) => text === "code: 7"));

  await showCall(page, 3);
  const selection = lines[3];
  const event = selection.providers.flatMap((aggregation) => aggregation.providers).filter((provider) => provider.event?.data);
  const items = event.flatMap((provider) => provider.event.data);
  const rows = await page.$$eval('[data-testid="selection-row"]', (elements) =>
    elements.map((row) => ({ product: row.dataset.product, flag: row.dataset.flag, text: row.textContent })),
  );
  assert.deepEqual(rows.map((row) => [row.product, row.flag]), items.map((item) => [item.product ?? "", String(item.flag)]));
  for (const [i, item] of items.entries()) {
    for (const ids of item.occurrences) assert.ok(rows[i].text.includes(`[${ids.join(", ")}]`), `item ${i} shows ${ids}`);
  }
  // The UIDs sent to ResolveObjects, each with what it became.
  const resolved = await texts(page, '[data-testid="host-call"][data-op="ResolveObjects"] [data-testid="host-arg"]');
  assert.ok(resolved.length > 0);
  if (selection.input) {
    assert.ok(resolved.some((text) => text.includes('"PRODUCT-1" → db:1')), resolved.join("\n"));
    assert.ok((await texts(page, '[data-testid="resolved-from"]')).includes("PRODUCT-1"));
  }
});

test("a trace recorded from the same calls, dropped on the page, reads the same", { skip: missing }, async () => {
  const { page, lines, record, folder } = scene;
  const live = [];
  for (const line of lines) {
    await showCall(page, line.call);
    live.push(await digestOfShownCall(page));
  }
  // The integrator's way: serve's record replayed by run. With --echo the
  // trace carries every read and the input, as the stream does.
  const help = spawnSync(HOST, ["--help"], { encoding: "utf8" }).stdout;
  const args = help.includes("--echo") ? ["run", "--echo", record] : ["run", record];
  const trace = spawnSync(HOST, args, { encoding: "utf8" });
  assert.equal(trace.status, 0, trace.stderr);
  const file = join(folder, "recorded.jsonl");
  writeFileSync(file, trace.stdout);

  await dropFiles(page, [file]);
  await page.waitForSelector('[data-testid="status"][data-source="file"]');
  assert.match(await page.$eval('[data-testid="status"]', (status) => status.textContent), /trace recorded\.jsonl · 4 calls/);
  for (const [i, line] of lines.entries()) {
    await showCall(page, line.call);
    const dropped = await digestOfShownCall(page);
    if (args.includes("--echo")) assert.deepEqual(dropped, live[i], `call ${line.call}`);
    else {
      // A plain run's line has no input: only the host's side compares,
      // and that only while the stream carries no input either (with it,
      // the live view adds what each UID resolved to).
      const parts = live[i].refs.length === 0 ? ["header", "host", "assertions", "aggregations", "selection"] : ["header", "assertions", "aggregations"];
      for (const part of parts) assert.deepEqual(dropped[part], live[i][part], `call ${line.call}: ${part}`);
    }
  }
  await page.click('[data-testid="show-live"]');
  await page.waitForSelector('[data-testid="status"][data-source="live"]');
  assert.deepEqual(page.errors, []);
});

test("a file that is neither a trace nor a session is refused with where it went wrong", { skip: missing }, async () => {
  const { page, folder } = scene;
  const file = join(folder, "broken.jsonl");
  writeFileSync(file, '{"call":0,"op":"CreateKindAEvents","host":[],"assertions":[],"providers":[]}\n{"call":1,\n');
  await dropFiles(page, [file]);
  await page.waitForSelector('[data-testid="message"]:not([hidden])');
  assert.match(await page.$eval('[data-testid="message"]', (message) => message.textContent), /^broken\.jsonl: line 2: not JSON/);
  // What was shown stays.
  assert.equal(await page.$eval('[data-testid="status"]', (status) => status.dataset.source), "live");
});
