// Files dropped on the inspector: a trace that carries its calls exports a
// session that `run` replays to the same lines; a session runs on the
// server; two traces side by side show where they differ.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  EXAMPLES,
  HOST,
  dropFiles,
  eventually,
  launchBrowser,
  missingPrerequisite,
  openInspector,
  startServer,
} from "./browser.mjs";
import { asRunPrints, showCall } from "./scenario.mjs";

const missing = missingPrerequisite();
let server;
let launched;
let page;
let folder;

before(async () => {
  if (missing) return;
  folder = mkdtempSync(join(tmpdir(), "vornelink-inspector-files-"));
  server = await startServer();
  launched = await launchBrowser();
  const context = await launched.browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: folder } });
  page = await openInspector(context, server);
});
after(async () => {
  await launched?.close();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function run(args, input) {
  const result = spawnSync(HOST, ["run", ...args], { input, encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

const HAS_ECHO = !missing && spawnSync(HOST, ["run", "--echo", "-"], { input: '{"calls": []}' }).status === 0;

// A trace that carries its calls: `run --echo` where the program has it,
// else run's lines with each call attached as given, in the trace format.
function traceWithInput(sessionFile) {
  if (HAS_ECHO) return run(["--echo", sessionFile]);
  const session = JSON.parse(readFileSync(sessionFile, "utf8"));
  return run([sessionFile])
    .trim()
    .split("\n")
    .map((text, i) => JSON.stringify({ ...JSON.parse(text), input: session.calls[i] }))
    .join("\n")
    .concat("\n");
}

function status() {
  return page.$eval('[data-testid="status"]', (element) => element.textContent);
}

test("a trace that carries its calls exports a session that replays to the same lines", { skip: missing }, async (t) => {
  if (!HAS_ECHO) t.diagnostic("run has no --echo yet: the traces are run's lines with the calls attached");
  for (const example of ["tour", "bad-payloads", "selection-resolve", "uid-objects", "occurrences"]) {
    const text = traceWithInput(join(EXAMPLES, `${example}.json`));
    const file = join(folder, `${example}.jsonl`);
    writeFileSync(file, text);
    await dropFiles(page, [file]);
    await page.waitForFunction((name) => document.querySelector('[data-testid="status"]').textContent.includes(name), {}, `${example}.jsonl`);
    await page.click('[data-testid="export"]');
    const exported = join(folder, `${example}.session.json`);
    await eventually(() => existsSync(exported), `the download of ${example}`);
    const replayed = run([exported]).trim().split("\n").map((line) => JSON.parse(line));
    const expected = text.trim().split("\n").map((line) => asRunPrints(JSON.parse(line)));
    assert.deepEqual(replayed, expected, example);
  }
  assert.deepEqual(page.errors, []);
});

test("a trace chosen with the file input, without its calls, cannot be exported, and says why", { skip: missing }, async () => {
  const file = join(folder, "plain.jsonl");
  writeFileSync(file, run([join(EXAMPLES, "tour.json")]));
  const input = await page.$('[data-testid="open-file"]');
  await input.uploadFile(file);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("plain.jsonl"));
  await page.click('[data-testid="export"]');
  await page.waitForSelector('[data-testid="message"]:not([hidden])');
  assert.match(await page.$eval('[data-testid="message"]', (element) => element.textContent), /call 0 carries no input/);
});

test("a session dropped on the page runs on the server and shows what it did", { skip: missing }, async () => {
  await dropFiles(page, [join(EXAMPLES, "selection-resolve.json")]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("session selection-resolve.json"));
  await page.waitForSelector('[data-testid="selection-row"]');
  assert.match(await status(), /1 call/);
  const expected = JSON.parse(run([join(EXAMPLES, "selection-resolve.json")]));
  const items = expected.providers.flatMap((aggregation) => aggregation.providers).flatMap((provider) => provider.event?.data ?? []);
  const rows = await page.$$eval('[data-testid="selection-row"]', (elements) =>
    elements.map((row) => [row.dataset.product, row.querySelector('[data-testid="resolved-from"]').textContent]),
  );
  // The resolution table shows through: two UIDs, one identifier.
  assert.deepEqual(rows.map(([product]) => product), items.map((item) => item.product ?? ""));
  assert.ok(rows.some(([product, from]) => product === "db:1" && from === "PRODUCT-1, PRODUCT-1-COPY"), JSON.stringify(rows));
  assert.equal(await page.$$eval('[data-testid="ref-row"]', (elements) => elements.length), 7);
});

test("two traces side by side, with their differences marked", { skip: missing }, async () => {
  // The tour with a UID object and an occurrence in call 1: given in the
  // other order, they are dispatched in the other order, and the providers
  // come back so. B also lacks the last call.
  const session = JSON.parse(readFileSync(join(EXAMPLES, "tour.json"), "utf8"));
  session.calls[1].objects = session.calls[1].objects.slice(0, 2);
  const a = join(folder, "build-a.jsonl");
  const b = join(folder, "build-b.jsonl");
  writeFileSync(a, run(["-"], JSON.stringify(session)));
  session.calls[1].objects.reverse();
  session.calls.pop();
  writeFileSync(b, run(["-"], JSON.stringify(session)));

  await dropFiles(page, [a, b]);
  await page.waitForSelector('[data-testid="diff-summary"]');
  // The page says what diff says.
  const said = spawnSync(HOST, ["diff", a, b], { encoding: "utf8" });
  assert.equal(said.status, 1, said.stderr);
  const summary = await page.$eval('[data-testid="diff-summary"]', (element) => element.textContent);
  assert.ok(summary.endsWith(said.stdout.trim().split("\n").at(-1)), `${summary} | ${said.stdout}`);
  assert.match(summary, /the traces differ: 1 of 3 calls differ \(2 differences\), 1 call only in A/);
  // The status names both traces, not the one last opened in Calls.
  assert.match(await status(), /comparing build-a\.jsonl \(A\) with build-b\.jsonl \(B\)/);
  assert.deepEqual(
    await page.$$eval('[data-testid="diff-call"]', (rows) => rows.map((row) => [row.dataset.call, row.dataset.status])),
    [["0", "same"], ["1", "differ"], ["2", "same"], ["3", "only-a"]],
  );
  // The first call that differs is open, its member paths listed and
  // marked in both panes.
  // Both lists hold the same elements in another order: one difference
  // each, as diff says.
  const paths = await page.$$eval('[data-testid="diff-row"]', (rows) => rows.map((row) => [row.dataset.path, row.querySelector('[data-testid="diff-remark"]')?.textContent]));
  assert.deepEqual(paths, [["host", "the same elements in another order"], ["providers[0].providers", "the same elements in another order"]]);
  for (const side of ["a", "b"]) {
    const marked = await page.$$eval(`[data-testid="diff-pane-${side}"] [data-testid="json-row"][data-marked="true"]`, (rows) => rows.map((row) => row.dataset.path));
    assert.ok(marked.includes(paths[0][0]), `${side}: ${marked.join(" ")}`);
  }

  // Ignoring what differs makes the calls agree; the missing one stays.
  await page.$eval('[data-testid="compare-ignore"]', (input) => {
    input.value = "host, providers";
    input.dispatchEvent(new Event("change"));
  });
  await page.waitForFunction(() => /3 calls agree, 1 call only in A/.test(document.querySelector('[data-testid="diff-summary"]').textContent));
  await page.click('[data-testid="tab-calls"]');
  await showCall(page, 0);
  assert.deepEqual(page.errors, []);
});

test("a note names six references and counts the rest; a trace's failure line is shown", { skip: missing }, async () => {
  const occurrence = (i) => ({ type: "Occurrence", payload: { occurrenceIds: [`occ-${i}`], product: { uid: `P-${i}` } } });
  const session = { calls: [{ op: "CreateKindAEvents", objects: Array.from({ length: 9 }, (_, i) => occurrence(i)) }] };
  const file = join(folder, "nine ignored.jsonl");
  writeFileSync(file, `${run(["--echo", "-"], JSON.stringify(session))}{"error":"call 1 (CreateKindAEvents) failed: boom"}\n`);
  await dropFiles(page, [file]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("nine ignored.jsonl"));
  assert.match(await status(), /· 1 call · then a call failed: call 1 \(CreateKindAEvents\) failed: boom$/);
  assert.match(await page.$eval('[data-testid="message"]', (message) => message.textContent), /then a call failed: call 1/);
  assert.equal(
    await page.$eval('[data-testid="note-refs"]', (refs) => refs.textContent),
    " — objects[0], objects[1], objects[2], objects[3], objects[4], objects[5], and 3 more",
  );
  // How long the call took: in the table and the header.
  const took = JSON.parse(run(["--echo", "-"], JSON.stringify(session))).durationMs;
  assert.equal(typeof took, "number");
  assert.match(await page.$eval('[data-testid="call-row"] .col-durationMs', (cell) => cell.textContent), /^\d+(\.\d+)? (µs|ms|s)$/);
  assert.match(await page.$eval('[data-testid="call-facts"]', (facts) => facts.textContent), /took \d/);
  assert.deepEqual(page.errors, []);
});

test("a product UID named __proto__ keeps its identifier in the exported session", { skip: missing }, async () => {
  const occurrence = (uid, id) => ({ type: "Occurrence", payload: { occurrenceIds: [id], product: { uid } } });
  const session = {
    resolve: { __proto__: null, constructor: "db:7" },
    calls: [{ op: "CreateSelectionEvents", first: [occurrence("__proto__", "o-1"), occurrence("constructor", "o-2")], second: [] }],
  };
  // An object literal would make __proto__ the prototype: written by hand.
  const text = JSON.stringify(session).replace('"resolve":{', '"resolve":{"__proto__":"db:9",');
  const sessionFile = join(folder, "proto.json");
  writeFileSync(sessionFile, text);
  const trace = join(folder, "proto.jsonl");
  writeFileSync(trace, run(["--echo", sessionFile]));
  await dropFiles(page, [trace]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("proto.jsonl"));
  await page.click('[data-testid="export"]');
  const exported = join(folder, "proto.session.json");
  await eventually(() => existsSync(exported), "the download");
  const written = readFileSync(exported, "utf8");
  assert.ok(written.includes('"__proto__": "db:9"'), written.slice(0, 300));
  const replayed = run([exported]).trim().split("\n").map((line) => JSON.parse(line));
  const expected = readFileSync(trace, "utf8").trim().split("\n").map((line) => asRunPrints(JSON.parse(line)));
  assert.deepEqual(replayed, expected);
  assert.deepEqual(page.errors, []);
});

test("Compare: the next difference, across calls, and the two lines scroll together", { skip: missing }, async () => {
  const session = JSON.parse(readFileSync(join(EXAMPLES, "tour.json"), "utf8"));
  const a = join(folder, "walk-a.jsonl");
  const b = join(folder, "walk-b.jsonl");
  writeFileSync(a, run(["--echo", "-"], JSON.stringify(session)));
  const lines = readFileSync(a, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  lines[0].notes[0].text = "changed";
  lines[2].host[0].op = "Changed";
  lines[2].reads[0].contract = "Changed";
  writeFileSync(b, lines.map((line) => `${JSON.stringify(line)}\n`).join(""));
  await page.$eval('[data-testid="compare-ignore"]', (input) => {
    input.value = "";
  });
  await dropFiles(page, [a, b]);
  await page.waitForSelector('[data-testid="diff-summary"]');
  const current = () => page.evaluate(() => [document.querySelector('[data-testid="diff-pair"] h3').textContent.split(":")[0], document.querySelector(".diff-row.current")?.dataset.path]);
  const expectCurrent = async (expected) => {
    await page
      .waitForFunction((expected) => document.querySelector('[data-testid="diff-pair"] h3').textContent.startsWith(`${expected[0]}:`) && document.querySelector(".diff-row.current")?.dataset.path === expected[1], { timeout: 5000 }, expected)
      .catch(() => {});
    assert.deepEqual(await current(), expected);
  };
  await page.click('[data-testid="compare-ignore"]');
  await page.click('[data-testid="diff-summary"]');
  await page.keyboard.press("n");
  await expectCurrent(["Call 0", "notes[0].text"]);
  await page.keyboard.press("n");
  await expectCurrent(["Call 2", "host[0].op"]);
  await page.click('[data-testid="next-difference"]');
  await expectCurrent(["Call 2", "reads[0].contract"]);
  await page.keyboard.press("p");
  await expectCurrent(["Call 2", "host[0].op"]);
  // The marked member is in view on both sides; scrolled, they go together.
  for (const side of ["a", "b"]) {
    assert.ok(await page.$(`[data-testid="diff-pane-${side}"] [data-testid="json-row"][data-path="host[0].op"]`), side);
  }
  const tops = await page.evaluate(async () => {
    const [left, right] = ["a", "b"].map((side) => document.querySelector(`[data-testid="diff-pane-${side}"]`));
    left.scrollTop = 120;
    left.dispatchEvent(new Event("scroll"));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return [left.scrollTop, right.scrollTop];
  });
  assert.equal(tops[1], tops[0]);
  assert.deepEqual(page.errors, []);
});
