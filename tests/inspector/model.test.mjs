// The inspector's model on hand-made lines in the trace format and on what
// `vornelink-host run` prints for the examples; exported sessions are
// replayed through `run` (VORNELINK_HOST) and must give the same lines.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  TraceFormatError,
  asPlainRun,
  describeCall,
  diffTraces,
  differencePathSet,
  exportSession,
  flattenValue,
  formatPath,
  inferSettings,
  parseWhy,
  rawMember,
  readTraceText,
  sessionLines,
  summarizeLine,
  utf16IndexOfByte,
} from "../../web/inspector/model.js";

const HERE = dirname(fileURLToPath(import.meta.url));
const EXAMPLES = resolve(HERE, "../../examples");
const HOST = process.env.VORNELINK_HOST;
const NO_HOST = HOST ? false : "VORNELINK_HOST is not set: no program to replay with";
const HAS_ECHO = HOST !== undefined && spawnSync(HOST, ["run", "--echo", "-"], { input: '{"calls": []}' }).status === 0;

const fixture = (name) => readTraceText(readFileSync(join(HERE, "fixtures", name), "utf8"), name).lines;
const examples = readdirSync(EXAMPLES).filter((name) => name.endsWith(".json")).sort();

/** What `vornelink-host run` prints for a session text, as lines and text. */
function run(text, args = []) {
  const result = spawnSync(HOST, ["run", ...args, "-"], { input: text, encoding: "utf8", maxBuffer: 1 << 30 });
  assert.equal(result.status, 0, `run failed: ${result.stderr}`);
  return result.stdout;
}

// Lines as a trace that carries the calls' input: `run --echo` where the
// program has it, else run's lines with each call attached as given.
function traceWithInput(sessionText) {
  if (HAS_ECHO) return readTraceText(run(sessionText, ["--echo"]));
  const session = JSON.parse(sessionText);
  const lines = readTraceText(run(sessionText)).lines.map((line, i) => ({ ...line, input: session.calls[i] }));
  return { kind: "trace", lines, texts: lines.map((line) => JSON.stringify(line)) };
}

// What run prints for a line of the event stream; run judges it wherever a
// test compares with what run prints.
const asRunPrints = asPlainRun;

test("reading traces and sessions", async (t) => {
  await t.test("every example's run output reads as a trace, line for line", { skip: NO_HOST }, () => {
    for (const name of examples) {
      const text = run(readFileSync(join(EXAMPLES, name), "utf8"));
      const read = readTraceText(text, name);
      assert.equal(read.kind, "trace", name);
      assert.deepEqual(read.lines, text.trim().split("\n").map((line) => JSON.parse(line)), name);
      assert.deepEqual(read.texts, text.trim().split("\n"), name);
    }
  });

  await t.test("every example reads as a session, pretty or on one line", () => {
    for (const name of examples) {
      const text = readFileSync(join(EXAMPLES, name), "utf8");
      const read = readTraceText(text, name);
      assert.equal(read.kind, "session", name);
      assert.deepEqual(read.session, JSON.parse(text));
      assert.equal(readTraceText(JSON.stringify(JSON.parse(text))).kind, "session", name);
    }
  });

  await t.test("a failure line ends the trace; blank lines, CRLF and a byte order mark are fine", () => {
    const line = '{"call":0,"op":"CreateKindAEvents","host":[],"assertions":[],"providers":[]}';
    const read = readTraceText(`\ufeff${line}\r\n\n{"error":"call 1 failed: boom"}\n`);
    assert.equal(read.lines.length, 1);
    assert.equal(read.failure, "call 1 failed: boom");
  });

  await t.test("bad files are refused with the file and the line", () => {
    const good = '{"call":0,"op":"CreateKindAEvents","host":[],"assertions":[],"providers":[]}';
    const cases = [
      ["", /f: empty/],
      ["\n\n", /f: empty/],
      ["not json", /f: line 1: not JSON/],
      [`${good}\n{"call":1,`, /f: line 2: not JSON/],
      [`${good}\n[1]`, /f: line 2: expected an output line/],
      ['{"call":-1,"op":"x","host":[],"assertions":[],"providers":[]}', /line 1: expected "call"/],
      ['{"call":0,"host":[],"assertions":[],"providers":[]}', /line 1: expected "op"/],
      ['{"call":0,"op":"x","host":{},"assertions":[],"providers":[]}', /line 1: expected "host", a list/],
      ['{"call":0,"op":"x","host":[],"assertions":[],"providers":[],"reads":{}}', /expected "reads" to be a list/],
      ['{"call":0,"op":"x","host":[],"assertions":[],"providers":[],"input":[]}', /expected "input" to be a call object/],
      [`{"error":"x"}\n${good}`, /line 2: a line after the failure line/],
      ['{"calls": [1]}', /f: calls\[0\]: expected a call object/],
      ['{"calls": []}\n{}', /f: line 2: text after the session document/],
      ['{\n"calls": 3\n}', /f: expected a trace .* or a session/],
      ['{\n"calls": [', /f: line 1: neither a trace of JSON lines nor a session document/],
    ];
    for (const [text, message] of cases) {
      assert.throws(() => readTraceText(text, "f"), (error) => error instanceof TraceFormatError && message.test(error.message), text);
    }
  });
});

test("references are grouped by type in dispatch order, each with its verdict", async (t) => {
  await t.test("dispatched types first, then ignored and unknown types, with their notes", () => {
    const call = describeCall(fixture("tour.echo.jsonl")[0]);
    assert.equal(call.readsKnown, "all");
    assert.deepEqual(
      call.groups.map((group) => [group.type, group.position, group.refs.map((ref) => `${ref.list}[${ref.ref}] ${ref.verdict}`)]),
      [
        ["UidObject", 1, ["objects[0] ok"]],
        ["Occurrence", undefined, ["objects[1] ignored"]],
        ["Folder", undefined, ["objects[2] unknown-type"]],
      ],
    );
    assert.match(call.groups[2].refs[0].notes[0].text, /no payload of type 'Folder' was read/);
    assert.equal(call.groups[2].notes.length, 1);
  });

  await t.test("the order of the reads is the order of the groups, not the input's", () => {
    const call = describeCall(fixture("tour.echo.jsonl")[1]);
    assert.deepEqual(call.groups.map((group) => group.type), ["Occurrence2", "Occurrence", "UidObject"]);
    assert.deepEqual(call.groups.map((group) => group.position), [1, 2, 3]);
  });

  await t.test("failed reads drop their reference and give its reason; failed pairs are counted", () => {
    const call = describeCall(fixture("bad-payloads.echo.jsonl")[1]);
    const refs = call.groups.flatMap((group) => group.refs);
    const byName = Object.fromEntries(refs.map((ref) => [`${ref.list}[${ref.ref}]`, ref]));
    assert.equal(byName["objects[1]"].verdict, "failed");
    assert.equal(byName["objects[1]"].why, "occurrenceIds: expected a list, got a string, at byte 17");
    assert.equal(byName["objects[2]"].verdict, "ok");
    assert.equal(byName["objects[2]"].pairsFailed, 1);
    assert.equal(byName["objects[0]"].verdict, "failed");
    assert.deepEqual(call.counts, { refs: 3, reads: 3, failedReads: 2, notes: 0, assertions: 2, host: 2 });
    assert.deepEqual(call.groups.map((group) => [group.type, group.counts.ok, group.counts.failed]), [
      ["Occurrence2", 1, 1],
      ["Occurrence", 0, 1],
    ]);
  });

  await t.test("a line of a plain run: only failed reads, no input", () => {
    const [line] = fixture("bad-payloads.echo.jsonl");
    const { input, ...plain } = line;
    plain.reads = line.reads.filter((read) => !read.ok);
    const call = describeCall(plain);
    assert.equal(call.readsKnown, "failed");
    assert.equal(call.hasInput, false);
    assert.deepEqual(
      call.groups.flatMap((group) => group.refs.map((ref) => [ref.type, ref.ref, ref.verdict, ref.why])),
      plain.reads.map((read) => [read.contract, read.ref, "failed", read.why]),
    );
  });

  await t.test("a line from before reads and notes shows what it has", { skip: NO_HOST }, () => {
    const [line] = readTraceText(run(readFileSync(join(EXAMPLES, "tour.json"), "utf8"))).lines;
    delete line.reads;
    delete line.notes;
    const call = describeCall(line);
    assert.equal(call.readsKnown, "none");
    assert.deepEqual(call.groups, []);
    assert.equal(call.host[0].op, "CreateUidKindAEvents");
    assert.equal(call.aggregations[0].providers[0].event.op, "CreateUidKindAEvents");
  });

  await t.test("a session's calls with the lines a run of it printed: only failed reads are listed", () => {
    const [echoed] = fixture("bad-payloads.echo.jsonl");
    const { input, ...ran } = echoed;
    ran.reads = echoed.reads.filter((read) => !read.ok);
    const [line] = sessionLines({ checkingLevel: 1, calls: [input] }, [ran]);
    const call = describeCall(line);
    assert.equal(call.readsKnown, "failed");
    assert.equal(call.pending, false);
    assert.deepEqual(call.groups[0].refs.map((ref) => ref.verdict), ["unreported", "failed", "failed", "unreported"]);
    // Not known to have failed, the selection's entries are still matched.
    const [selection] = fixture("selection-resolve.echo.jsonl");
    const { input: calls, ...plain } = selection;
    plain.reads = [];
    const matched = describeCall(sessionLines({ calls: [calls] }, [plain])[0]);
    assert.deepEqual(matched.selection[1].items[0].from, ["PRODUCT-1", "PRODUCT-1-COPY"]);
  });

  await t.test("a session not run: every reference as given, none reported", () => {
    const session = JSON.parse(readFileSync(join(EXAMPLES, "tour.json"), "utf8"));
    const lines = sessionLines(session);
    assert.equal(lines.length, session.calls.length);
    const call = describeCall(lines[0]);
    assert.equal(call.pending, true);
    assert.deepEqual(call.groups.map((group) => group.type), ["UidObject", "Occurrence", "Folder"]);
    assert.ok(call.groups.every((group) => group.refs.every((ref) => ref.verdict === "unreported")));
    assert.equal(summarizeLine(lines[1]).refs, 3);
    assert.equal(summarizeLine(lines[1]).code, 7);
  });
});

test("a selection shows its items with the UIDs they were resolved from", () => {
  const call = describeCall(fixture("selection-resolve.echo.jsonl")[0]);
  assert.deepEqual(
    call.selection.map((event) => [event.type, event.items.map((item) => [item.product, item.list, item.from])]),
    [
      ["Occurrence2", [["db:2", "second", ["PRODUCT-2"]]]],
      [
        "Occurrence",
        [
          ["db:1", "first", ["PRODUCT-1", "PRODUCT-1-COPY"]],
          ["db:2", "first", ["PRODUCT-2"]],
          [null, "first", ["UNKNOWN"]],
          ["db:1", "second", ["PRODUCT-1"]],
        ],
      ],
    ],
  );
  // ResolveObjects' UIDs each with what it became; the element's UID
  // reaches no item.
  assert.deepEqual(call.host[1].resolved, ["db:1", "db:1", "db:2", null, undefined, "db:1"]);
  const leftOut = call.groups[1].refs.find((ref) => ref.ref === 4);
  assert.equal(leftOut.leftOut, true);
  assert.equal(leftOut.selection, undefined);
  assert.deepEqual(call.groups[1].refs[1].selection, { event: 1, item: 0, product: "db:1" });
  assert.equal(call.aggregations[0].providers[1].selectionEvent, 1);
});

test("reasons: the path, the message and the byte", () => {
  const cases = [
    ["product.uid: expected a string, got a number, at byte 27", { path: "product.uid", message: "expected a string, got a number", byte: 27 }],
    ['namedRefs[0]["odd key"]: expected a string, at byte 3', { path: 'namedRefs[0]["odd key"]', message: "expected a string", byte: 3 }],
    ["expected a JSON value, got 'n', at byte 0", { path: "", message: "expected a JSON value, got 'n'", byte: 0 }],
    ["expected , or }: after a member", { path: "", message: "expected , or }: after a member", byte: undefined }],
    [undefined, { path: "", message: "", byte: undefined }],
  ];
  for (const [why, parts] of cases) assert.deepEqual(parseWhy(why), parts, why);
  // UTF-8 bytes to string indexes: one, two, three and four bytes.
  const text = "aé€😀b";
  for (const [byte, index] of [[0, 0], [1, 1], [3, 2], [6, 3], [10, 5], [99, text.length]]) {
    assert.equal(utf16IndexOfByte(text, byte), index, `byte ${byte}`);
  }
  // Either side of the edge between two and three bytes.
  for (const [byte, index] of [[2, 1], [5, 2], [4, 2]]) assert.equal(utf16IndexOfByte("\u07ff\u0800b", byte), index, `edge, byte ${byte}`);
});

test("a selection entry's UIDs and ids are cut at a zero byte, as the host copies them", { skip: NO_HOST || (!HAS_ECHO && "run has no --echo") }, () => {
  const session = {
    resolve: { "PRODUCT-1": "db:1" },
    calls: [
      {
        op: "CreateSelectionEvents",
        first: [{ type: "Occurrence", payload: { occurrenceIds: ["occ-1\u0000rest"], product: { uid: "PRODUCT-1\u0000rest" } } }],
        second: [],
      },
    ],
  };
  const [line] = readTraceText(run(JSON.stringify(session), ["--echo"])).lines;
  const call = describeCall(line);
  assert.deepEqual(call.selection[0].items.map((item) => [item.product, item.from]), [["db:1", ["PRODUCT-1"]]]);
  assert.equal(call.groups[0].refs[0].productUid, "PRODUCT-1");
  assert.deepEqual(call.groups[0].refs[0].selection, { event: 0, item: 0, product: "db:1" });
  assert.deepEqual(call.host.find((host) => host.op === "ResolveObjects").resolved, ["db:1"]);
});

test("a top-level member's text is taken as written", () => {
  const text = '{"call":0,"notes":[{"text":"\\"input\\": no"}],"input" : {"op":"x","objects":[{"type":"T","payload":{"input":1.0,"n":1e400,"s":"\\u00e9"}}]} }';
  assert.equal(rawMember(text, "input"), '{"op":"x","objects":[{"type":"T","payload":{"input":1.0,"n":1e400,"s":"\\u00e9"}}]}');
  assert.equal(rawMember(text, "call"), "0");
  assert.equal(rawMember(text, "absent"), undefined);
  assert.equal(rawMember('{"a":"x","b":[1,{"c":"]"}]}', "b"), '[1,{"c":"]"}]');
});

// What diff prints is held by the shared table (cases.test.mjs); here what
// the page takes from the same comparison.
test("the differences of two traces, call by call", async (t) => {
  const base = fixture("tour.echo.jsonl");
  const copy = () => structuredClone(base);

  await t.test("identical traces agree", () => {
    const diff = diffTraces(base, copy());
    assert.equal(diff.differing, 0);
    assert.equal(diff.total, 0);
    assert.ok(diff.agree);
    assert.deepEqual(diff.calls.map((call) => call.status), ["same", "same", "same", "same"]);
    assert.equal(diff.summary, "the traces agree: 4 calls");
  });

  await t.test("a reordered provider list is one difference, as diff says", () => {
    const b = copy();
    b[1].providers[0].providers.reverse();
    const diff = diffTraces(base, b);
    assert.deepEqual(diff.calls.map((call) => call.status), ["same", "differ", "same", "same"]);
    assert.deepEqual(
      diff.calls[1].differences.map((d) => [formatPath(d.path), d.remark]),
      [["providers[0].providers", "the same elements in another order"]],
    );
  });

  await t.test("lines pair by place; a missing one is only on one side", () => {
    const diff = diffTraces(base, copy().slice(0, 3));
    assert.deepEqual(diff.calls.map((call) => [call.call, call.status]), [[0, "same"], [1, "same"], [2, "same"], [3, "only-a"]]);
    assert.equal(diff.differing, 1);
    assert.equal(diffTraces(copy().slice(0, 3), base).calls[3].status, "only-b");
  });

  await t.test("durations are not compared", () => {
    const b = copy().map((line, i) => ({ ...line, durationMs: i * 1.5 }));
    assert.ok(diffTraces(base, b).agree);
  });

  await t.test("a bound on what is kept, with every difference counted", () => {
    const a = [{ call: 0, op: "x", host: [{ uids: Array.from({ length: 50 }, (_, i) => `U${i}`) }], assertions: [], providers: [] }];
    const b = [{ ...a[0], host: [{ uids: Array.from({ length: 50 }, (_, i) => `V${i}`) }] }];
    const diff = diffTraces(a, b, { limit: 10 });
    assert.equal(diff.calls[0].count, 50);
    assert.equal(diff.total, 50);
    assert.equal(diff.calls[0].differences.length, 10);
    assert.deepEqual(diff.calls[0].differences[9], { path: ["host", 0, "uids", 9], a: "U9", b: "V9", remark: undefined });
  });

  await t.test("lines as rows, with each difference and the members above it marked", () => {
    const b = copy();
    b[2].host[1].uids[0] = "ITEM-9";
    const [call] = diffTraces([base[2]], [b[2]]).calls;
    const marked = differencePathSet(call.differences);
    const rows = flattenValue(base[2]).filter((row) => !row.close && marked.has(formatPath(row.path)));
    assert.deepEqual(rows.map((row) => formatPath(row.path)), ["", "host", "host[1]", "host[1].uids", "host[1].uids[0]"]);
    assert.equal(flattenValue({ a: [] })[1].text, "[]");
  });
});

test("an exported session replays to the same lines", async (t) => {
  await t.test("every example", { skip: NO_HOST }, async (t) => {
    for (const name of examples) {
      const sessionText = readFileSync(join(EXAMPLES, name), "utf8");
      const trace = traceWithInput(sessionText);
      const exported = exportSession(trace.lines, { texts: trace.texts });
      const replayed = readTraceText(run(exported)).lines;
      assert.deepEqual(replayed, trace.lines.map(asRunPrints), name);
      assert.deepEqual(JSON.parse(exported).checkingLevel, JSON.parse(sessionText).checkingLevel ?? 0, name);
    }
    if (!HAS_ECHO) t.diagnostic("run has no --echo yet: the calls were attached to run's lines");
  });

  await t.test("generated selections: the resolution table is found again from the items", { skip: NO_HOST }, () => {
    // A seeded generator, so that a failure can be replayed.
    let seed = 7;
    const next = (n) => {
      // xorshift32
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return (seed >>> 0) % n;
    };
    for (let round = 0; round < 300; ++round) {
      const products = Array.from({ length: 1 + next(6) }, (_, i) => `P-${round}-${i}`);
      const resolve = {};
      for (const product of products) if (next(4) > 0) resolve[product] = `db:${next(3)}`;
      const entry = (i) => {
        const ids = [`occ-${next(4)}`]; // repeated ids on purpose
        const product = next(5) === 0 ? undefined : products[next(products.length)];
        if (next(2) === 0) {
          const payload = { occurrenceIds: ids, element: { uid: `E-${i}` } };
          if (product) payload.product = { uid: product };
          return { type: "Occurrence", payload };
        }
        const namedRefs = [{ key: "Xel0Element", value: JSON.stringify({ uid: `E-${i}` }) }];
        if (product) namedRefs.push({ key: "product", value: JSON.stringify({ uid: product }) });
        return { type: "Occurrence2", payload: { occurrenceIds: ids, namedRefs } };
      };
      const list = (n) => Array.from({ length: n }, (_, i) => entry(i));
      const session = {
        resolve,
        calls: [
          { op: "CreateSelectionEvents", first: list(next(9)), second: list(next(9)) },
          { op: "CreateSelectionEvents", first: list(next(9)), second: [] },
        ],
      };
      const text = JSON.stringify(session);
      const trace = traceWithInput(text);
      const exported = exportSession(trace.lines, { texts: trace.texts });
      assert.deepEqual(readTraceText(run(exported)).lines, trace.lines.map(asRunPrints), `round ${round}: ${text}`);
    }
  });

  await t.test("a UID has one identifier in both lists and in every call", { skip: NO_HOST }, () => {
    // P2 could join P1's group or open the next one as far as the first
    // list shows; only where else it appears tells which.
    const occ = (id, uid) => ({ type: "Occurrence", payload: { occurrenceIds: [id], product: { uid } } });
    const first = [occ("A", "P1"), occ("A", "P2"), occ("A", "P3")];
    const resolve = { P1: "db:1", P2: "db:2", P3: "db:1" };
    const sessions = [
      { resolve, calls: [{ op: "CreateSelectionEvents", first, second: [occ("B", "P2")] }] },
      { resolve, calls: [{ op: "CreateSelectionEvents", first, second: [] }, { op: "CreateSelectionEvents", first: [occ("B", "P2")], second: [] }] },
    ];
    for (const session of sessions) {
      const trace = traceWithInput(JSON.stringify(session));
      assert.deepEqual(inferSettings(trace.lines).resolve, new Map(Object.entries(resolve)));
      const exported = exportSession(trace.lines, { texts: trace.texts });
      assert.deepEqual(readTraceText(run(exported)).lines, trace.lines.map(asRunPrints));
    }
  });

  await t.test("the checking level follows the assertion reports", () => {
    assert.equal(inferSettings(fixture("bad-payloads.echo.jsonl")).checkingLevel, 1);
    assert.equal(inferSettings(fixture("tour.echo.jsonl")).checkingLevel, 0);
    assert.deepEqual(inferSettings(fixture("tour.echo.jsonl")).resolve, new Map([["PRODUCT-1", "db:1"]]));
  });

  await t.test("calls are taken as the line wrote them", () => {
    const line = '{"call":5,"op":"CreateKindAEvents","host":[],"assertions":[],"providers":[],"reads":[],"notes":[],"input":{"op":"CreateKindAEvents","objects":[{"type":"UidObject","payload":{"uid":"A","n":1e400}}]}}';
    const [parsed] = readTraceText(line).lines;
    const exported = exportSession([parsed], { texts: [line] });
    assert.match(exported, /"n":1e400/);
    assert.deepEqual(JSON.parse(exported).calls, [{ op: "CreateKindAEvents", objects: [{ type: "UidObject", payload: { uid: "A", n: Infinity } }] }]);
  });

  await t.test("a line without input cannot be exported", () => {
    const lines = fixture("tour.echo.jsonl");
    delete lines[2].input;
    assert.throws(() => exportSession(lines), /call 2 carries no input/);
  });
});

// The line `run --echo` prints for selectAll(count, count) of
// tests/browser/select-all.mjs, made here, so that a size at which the
// host's own grouping is slow can be described: every product its own,
// the Occurrence2 entries dispatched first. Checked against the program at
// a small size.
function selectAllLine(session) {
  const [call] = session.calls;
  const entries = call.first.map((ref, i) => ({ ref, i }));
  const byType = (type) => entries.filter(({ ref }) => ref.type === type);
  const product = ({ ref }) => (ref.type === "Occurrence" ? ref.payload.product.uid : JSON.parse(ref.payload.namedRefs[0].value).uid);
  const types = [byType("Occurrence2"), byType("Occurrence")];
  const read = ({ ref, i }) =>
    ref.type === "Occurrence"
      ? { list: "first", ref: i, contract: "Occurrence", ok: true }
      : { list: "first", ref: i, contract: "Occurrence2", ok: true, pairs: [{ key: "product", ok: true }, { key: "Xel0Element", ok: true }] };
  const event = (group) => ({
    eventType: 16,
    event: { type: 16, version: 201603, data: group.map((entry) => ({ product: session.resolve[product(entry)], flag: true, occurrences: [entry.ref.payload.occurrenceIds] })) },
  });
  return {
    call: 0,
    op: call.op,
    host: types.map((group) => ({ service: "webapp", op: "ResolveObjects", uids: group.map(product) })),
    assertions: [],
    providers: [{ eventType: 16, providers: types.map(event) }],
    reads: types.flat().map(read),
    notes: [],
    // The host echoes each payload as the text the plug-in got.
    input: { ...call, first: call.first.map(({ type, payload }) => ({ type, payload: JSON.stringify(payload) })) },
  };
}

test("a selection of many products is described in a time that grows with its size", async (t) => {
  const { selectAll } = await import("../browser/select-all.mjs");
  await t.test("the line made here is the program's", { skip: NO_HOST || (!HAS_ECHO && "run has no --echo") }, () => {
    const session = selectAll(12, 12);
    const [{ durationMs, ...line }] = readTraceText(run(JSON.stringify(session), ["--echo"])).lines;
    assert.equal(typeof durationMs, "number");
    assert.deepEqual(selectAllLine(session), line);
  });
  await t.test("200,000 references, each with a product of its own", (t) => {
    // Comparing each new product's ids with every group opened so far
    // took 22 s here; a bound ten times what it takes now.
    const session = selectAll(200000, 200000);
    const line = selectAllLine(session);
    const start = performance.now();
    const call = describeCall(line);
    const elapsed = performance.now() - start;
    t.diagnostic(`described in ${Math.round(elapsed)} ms`);
    assert.ok(elapsed < 15000, `described in ${Math.round(elapsed)} ms`);
    assert.ok(call.selectionAlternatives, "the plug-in's grouping was followed");
    const refs = call.groups.flatMap((group) => group.refs);
    assert.ok(refs.every((entry) => entry.selection !== undefined && entry.selection.product === session.resolve[entry.productUid]));
    assert.equal(describeCall(line), call, "a line is described once");
  });
});
