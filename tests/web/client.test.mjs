// The client against a running `vornelink-host serve`: each call answers
// what `vornelink-host run` prints for it, errors reject with the host's
// message, and the event stream brings every line to every subscriber.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import { HostError, connect, occurrence, occurrence2, uidObject } from "../../web/vornelink.js";
import { eventually, runSession, startServer } from "./host.mjs";

const scratch = mkdtempSync(join(tmpdir(), "vornelink-web-"));
const resolve = { "PRODUCT-1": "db:1" };
const resolveFile = join(scratch, "resolve.json");
writeFileSync(resolveFile, JSON.stringify(resolve));
const checkingLevel = 1;

const server = await startServer(["--checking-level", String(checkingLevel), "--resolve", resolveFile]);
const skip = server.missing ?? false;
if (skip) console.log(skip);
const client = skip ? undefined : connect({ url: server.url, token: server.token });

after(async () => {
  rmSync(scratch, { recursive: true, force: true });
  if (!server.missing) assert.equal(await server.stop(), 0, "SIGTERM ends serve with 0");
});

// The call objects of the session that `run` replays for comparison.
const calls = [
  { op: "CreateKindAEvents", objects: [uidObject({ uid: "ITEM-1", type: "ItemRevision" }), { type: "UidObject", payload: "{" }] },
  {
    op: "CreateKindBEvents",
    code: 4294967295,
    objects: [uidObject({ uid: "ITEM-2" }), occurrence({ occurrenceIds: ["occ-1"], product: { uid: "PRODUCT-1" }, element: { uid: "ELEMENT-1" } })],
  },
  {
    op: "CreateKindCEvents",
    objects: [occurrence2({ occurrenceIds: ["occ-2"], productContext: { uid: "CONTEXT-2" }, element: { uid: "ELEMENT-2" } })],
  },
  {
    op: "CreateSelectionEvents",
    first: [occurrence({ occurrenceIds: ["occ-3"], product: { uid: "PRODUCT-1" } }), uidObject({ uid: "MASTER-1", type: "KTMASTER" })],
    second: [occurrence2({ occurrenceIds: ["occ-4"], product: { uid: "UNKNOWN" } })],
  },
];

function send(client, call) {
  switch (call.op) {
    case "CreateKindAEvents":
      return client.kindA(call.objects);
    case "CreateKindBEvents":
      return client.kindB(call.objects, call.code);
    case "CreateKindCEvents":
      return client.kindC(call.objects);
    default:
      return client.selectionChanged(call.first, call.second);
  }
}

// A line without its call number, which differs between serve and run.
function unnumbered({ call, ...rest }) {
  return rest;
}

// The line a call answered, from its line on the event stream, which also
// carries the reads that did not fail and the call itself ("input").
function asAnswered({ input, reads, durationMs, ...rest }) {
  assert.equal(typeof durationMs, "number");
  const failed = [];
  for (const { pairs = [], ...read } of reads) {
    const failedPairs = pairs.filter((pair) => !pair.ok);
    if (read.ok && failedPairs.length === 0) continue;
    failed.push(failedPairs.length > 0 ? { ...read, pairs: failedPairs } : read);
  }
  return { ...rest, reads: failed };
}

describe("calls", { skip }, () => {
  test("each call answers the line run prints for it, numbered in arrival order", async () => {
    const expected = runSession(JSON.stringify({ checkingLevel, resolve, calls }));
    assert.equal(expected.status, 0, expected.stderr);
    const answered = [];
    for (const call of calls) answered.push(await send(client, call));
    assert.deepEqual(answered.map(unnumbered), expected.lines.map(unnumbered));
    for (let i = 1; i < answered.length; ++i) assert.equal(answered[i].call, answered[0].call + i);
    // The server's checking level and resolution table were used.
    assert.equal(answered[0].assertions.length, 1);
    assert.ok(JSON.stringify(answered[3]).includes('"product":"db:1"'));
  });

  test("calls from several clients at once get numbers of their own, one each", async () => {
    const clients = [0, 1, 2].map(() => connect({ url: server.url, token: server.token }));
    const answers = await Promise.all(
      clients.flatMap((c, i) => [0, 1, 2, 3].map((j) => c.kindA([uidObject({ uid: `C${i}-${j}` })]))),
    );
    const numbers = answers.map((line) => line.call).sort((a, b) => a - b);
    for (let i = 1; i < numbers.length; ++i) assert.equal(numbers[i], numbers[0] + i);
    for (const line of answers) assert.match(line.host[0].uids[0], /^C\d-\d$/);
  });

  test("a wrong argument is refused before anything is sent: it takes no call number", async () => {
    const before = await client.kindA([]);
    await assert.rejects(client.kindB([], 2 ** 32), TypeError);
    const next = await client.kindA([]);
    assert.equal(next.call, before.call + 1);
  });

  test("a call the host cannot read is refused with the session reader's message", async () => {
    const deep = "[".repeat(1200) + "]".repeat(1200);
    await assert.rejects(client.kindA([{ type: "UidObject", payload: JSON.parse(deep) }]), (error) => {
      assert.ok(error instanceof HostError);
      assert.equal(error.status, 400);
      assert.match(error.message, /nested deeper than 1000 levels/);
      return true;
    });
  });

  test("a wrong token is refused", async () => {
    const stranger = connect({ url: server.url, token: "0".repeat(32) });
    await assert.rejects(stranger.kindA([]), (error) => error instanceof HostError && [401, 403].includes(error.status));
    await assert.rejects(stranger.run({ calls: [] }), (error) => error instanceof HostError && [401, 403].includes(error.status));
  });
});

describe("run", { skip }, () => {
  const examples = process.env.VORNELINK_EXAMPLES;
  for (const name of examples ? readdirSync(examples).filter((f) => f.endsWith(".json")).sort() : []) {
    test(`${name} answers what run prints`, async () => {
      const text = readFileSync(join(examples, name), "utf8");
      const expected = runSession(text);
      assert.equal(expected.status, 0, expected.stderr);
      assert.deepEqual(await client.run(text), expected.lines);
    });
  }

  test("a session object is sent as its JSON text, numbered from 0, and takes no call number", async () => {
    const before = await client.kindA([]);
    const lines = await client.run({ calls: calls.slice(0, 2) });
    assert.deepEqual(lines.map((line) => line.call), [0, 1]);
    // The session's own checking level (0): the broken payload is not reported.
    assert.equal(lines[0].assertions.length, 0);
    assert.equal((await client.kindA([])).call, before.call + 1);
  });

  test("a call that fails rejects with the host's message and the lines before it", async () => {
    const session = JSON.stringify({ failServicePointAt: 2, calls: [calls[0], calls[0], calls[0]] });
    const expected = runSession(session);
    assert.equal(expected.status, 4);
    await assert.rejects(client.run(session), (error) => {
      assert.ok(error instanceof HostError);
      assert.ok(error.message.length > 0 && expected.stderr.includes(error.message), `${error.message} | ${expected.stderr}`);
      assert.deepEqual(error.lines, expected.lines);
      return true;
    });
  });

  test("a malformed session is refused with the path and what was expected", async () => {
    await assert.rejects(client.run({ calls: [{ op: "CreateKindBEvents", code: -1, objects: [] }] }), (error) => {
      assert.ok(error instanceof HostError);
      assert.equal(error.status, 400);
      assert.match(error.message, /calls\[0\]\.code: expected an integer from 0 to 4294967295, got -1/);
      return true;
    });
  });
});

describe("the event stream", { skip }, () => {
  // A subscription left open would keep Node running after a failure.
  function subscribe(t, ...args) {
    const stop = client.onTrace(...args);
    t.after(stop);
    return stop;
  }

  test("every line reaches every subscriber, in order; unsubscribing stops it", async (t) => {
    const start = (await client.kindA([])).call + 1;
    const seen = [[], []];
    const errors = [];
    const stops = seen.map((lines) => subscribe(t, (line) => lines.push(line), { since: start, onError: (e) => errors.push(e) }));
    const answered = [];
    for (const call of calls) answered.push(await send(client, call));
    await eventually(() => seen.every((lines) => lines.length >= answered.length), "both subscribers to get every line");
    for (const lines of seen) assert.deepEqual(lines.map(asAnswered), answered);
    // Every read is there, and the call as it was sent.
    assert.equal(seen[0][0].reads.length, calls[0].objects?.length ?? calls[0].first.length + calls[0].second.length);
    assert.equal(seen[0][0].input.op, calls[0].op);

    stops[0]();
    const last = await client.kindC([]);
    await eventually(() => seen[1].length === answered.length + 1, "the remaining subscriber to get the next line");
    assert.deepEqual(asAnswered(seen[1].at(-1)), last);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(seen[0].length, answered.length, "a line arrived after unsubscribing");
    stops[1]();
    assert.deepEqual(errors, []);
  });

  test("since resends the lines from that call on", async (t) => {
    const first = await client.kindA([uidObject({ uid: "AGAIN-1" })]);
    const second = await client.kindA([uidObject({ uid: "AGAIN-2" })]);
    const lines = [];
    const stop = subscribe(t, (line) => lines.push(line), { since: first.call });
    await eventually(() => lines.length >= 2, "the lines kept since the first call");
    stop();
    assert.deepEqual(lines.slice(0, 2).map(asAnswered), [first, second]);
  });

  test("run's calls are not on the stream", async (t) => {
    const start = (await client.kindA([])).call + 1;
    const lines = [];
    const stop = subscribe(t, (line) => lines.push(line), { since: start });
    await client.run({ calls: [calls[0]] });
    const after = await client.kindA([]);
    await eventually(() => lines.length >= 1, "the line of the call after run");
    stop();
    assert.deepEqual(lines.map(asAnswered), [after]);
  });
});

describe("the README", { skip }, () => {
  test("its example runs as it stands", () => {
    const readme = readFileSync(new URL("../../web/README.md", import.meta.url), "utf8");
    const example = readme.match(/```js\n([\s\S]*?)```/)[1];
    assert.ok(example.split("\n").filter((line) => line.trim() !== "").length <= 10, "more than ten lines");
    const module = new URL("../../web/vornelink.js", import.meta.url).href;
    const result = spawnSync(process.execPath, ["--input-type=module", "-e", example.replace('from "vornelink"', `from "${module}"`)], {
      env: { ...process.env, VORNELINK_URL: server.url, VORNELINK_TOKEN: server.token },
      encoding: "utf8",
      timeout: 60000,
    });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /CreateUidKindBEvents/);
    assert.match(result.stdout, /CreateContextKindBEvents/);
  });
});
