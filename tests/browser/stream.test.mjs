// What the inspector shows from the members the event stream adds to each
// line: every read with its verdict and reason, the notes, and the call as
// given, which is also what an exported session is made of.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { connect } from "../../web/vornelink.js";
import { HOST, eventually, missingPrerequisite } from "./browser.mjs";
import { asRunPrints, showCall, startScene } from "./scenario.mjs";


const missing = missingPrerequisite();
let scene;
let stream = [];

before(async () => {
  if (missing) return;
  scene = await startScene();
  // The lines as the stream sends them, read beside the page.
  const client = connect({ url: scene.server.url, token: scene.server.token });
  const stop = client.onTrace((line) => stream.push(line), { since: 0 });
  await eventually(() => stream.length === scene.lines.length, "the stream's lines");
  stop();
  assert.ok(
    stream.every((line) => Array.isArray(line.reads) && Array.isArray(line.notes) && line.input),
    "every line of the stream carries reads, notes and input",
  );
});
after(async () => {
  await scene?.close();
});

// The references of the shown call as the page lists them.
function shownRefs(page) {
  return page.$$eval('[data-testid="ref-row"]', (rows) =>
    rows.map((row) => ({
      name: `${row.dataset.list}[${row.dataset.ref}]`,
      type: row.dataset.type,
      verdict: row.dataset.verdict,
      why: row.querySelector('[data-testid="ref-why"]')?.textContent,
      note: row.querySelector(".note-badge")?.title,
    })),
  );
}

function notesShown(page) {
  return page.$$eval('[data-testid="note"]', (notes) => notes.map((note) => ({ kind: note.dataset.kind, text: note.textContent })));
}

test("every reference with its verdict and reason, as the reads say", async (t) => {
  if (missing) return t.skip(missing);
  const { page } = scene;
  for (const line of stream) {
    await showCall(page, line.call);
    const refs = await shownRefs(page);
    const lists = line.op === "CreateSelectionEvents" ? ["first", "second"] : ["objects"];
    assert.equal(refs.length, lists.reduce((n, list) => n + line.input[list].length, 0), `call ${line.call}: every reference`);
    for (const ref of refs) {
      const reads = line.reads.filter((read) => `${read.list}[${read.ref}]` === ref.name);
      const failed = reads.find((read) => !read.ok);
      if (failed) {
        assert.equal(ref.verdict, "failed", `call ${line.call} ${ref.name}`);
        assert.equal(ref.why, failed.why, `call ${line.call} ${ref.name}`);
      } else if (reads.length > 0) assert.equal(ref.verdict, "ok", `call ${line.call} ${ref.name}`);
      else assert.notEqual(ref.verdict, "ok", `call ${line.call} ${ref.name}: not read`);
    }
    // Groups in the order of the reads: the dispatch.
    const dispatch = [...new Set(line.reads.map((read) => line.input[read.list][read.ref].type))];
    const groups = await page.$$eval('[data-testid="ref-group"]', (elements) => elements.map((group) => group.dataset.type));
    assert.deepEqual(groups.slice(0, dispatch.length), dispatch, `call ${line.call}: dispatch order`);
  }
});

test("the misspelt type, the bad payload and the ignored occurrence each say why", async (t) => {
  if (missing) return t.skip(missing);
  const { page } = scene;
  await showCall(page, 0);
  const refs = Object.fromEntries((await shownRefs(page)).map((ref) => [ref.name, ref]));
  assert.equal(refs["objects[0]"].verdict, "ok");
  assert.equal(refs["objects[1]"].type, "UIDObject");
  assert.equal(refs["objects[1]"].verdict, "unknown-type");
  assert.match(refs["objects[1]"].note, /no payload of type 'UIDObject' was read/);
  assert.equal(refs["objects[2]"].verdict, "failed");
  assert.match(refs["objects[2]"].why, /^uid: expected a string, got a number, at byte \d+$/);
  assert.equal(refs["objects[3]"].verdict, "ignored");
  const notes = await notesShown(page);
  assert.ok(notes.some((note) => note.kind === "unknown-type" && /UIDObject/.test(note.text) && /closest: UidObject/.test(note.text)), JSON.stringify(notes));
  assert.ok(notes.some((note) => note.kind === "ignored-by-operation" && /CreateKindAEvents ignores references of type 'Occurrence'/.test(note.text)));

  // Opened, the bad payload shows the byte its reason names.
  await page.click('[data-testid="ref-row"][data-ref="2"]');
  const byte = Number(/at byte (\d+)/.exec(refs["objects[2]"].why)[1]);
  const [before, marked] = await page.$eval('[data-testid="payload-text"]', (block) => {
    const mark = block.querySelector('[data-testid="payload-byte"]');
    return [block.textContent.slice(0, block.textContent.indexOf(mark.textContent)), mark.textContent];
  });
  assert.equal(Buffer.byteLength(before), byte);
  assert.equal(marked, '{"uid": 3}'.slice(byte, byte + 1));

  await showCall(page, 2);
  const kindC = Object.fromEntries((await shownRefs(page)).map((ref) => [ref.name, ref]));
  assert.equal(kindC["objects[1]"].verdict, "failed");
  assert.match(kindC["objects[1]"].why, /^not JSON: .*, at byte \d+$/);

  await showCall(page, 3);
  const leftOut = await notesShown(page);
  assert.ok(leftOut.some((note) => note.kind === "left-out-of-groups" && /first\[3\]/.test(note.text)), JSON.stringify(leftOut));
  assert.deepEqual(page.errors, []);
});

test("a session exported from the live calls replays to the same lines", async (t) => {
  if (missing) return t.skip(missing);
  const { page, folder } = scene;
  await page.click('[data-testid="export"]');
  const file = join(folder, "live.session.json");
  await eventually(() => existsSync(file), "the download");
  const replay = spawnSync(HOST, ["run", file], { encoding: "utf8" });
  assert.equal(replay.status, 0, replay.stderr);
  const lines = replay.stdout.trim().split("\n").map((text) => JSON.parse(text));
  assert.deepEqual(lines, stream.map(asRunPrints));
  assert.equal(JSON.parse(readFileSync(file, "utf8")).checkingLevel, 1);

  // The page checks the same on the server.
  await page.click('[data-testid="check-replay"]');
  await page.waitForSelector('[data-testid="message"].good');
});
