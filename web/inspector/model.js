// The inspector's model: pure functions from output lines (as `vornelink-host
// run` prints them and `serve` streams them) to what the page shows. Nothing
// here touches the DOM or the network, so it runs in Node's test runner too.
//
// A line has "call", "op", "host", "assertions" and "providers"; newer hosts
// add "reads" (every read of the call, or only the failed ones), "notes" and,
// on the event stream and with `run --echo`, "input": the call as given.
// Every function takes lines without the newer members as well, and shows
// what can be known from them.

import { selectionAlternatives, solveSelections } from "./selection-match.js";

export const SELECTION_OP = "CreateSelectionEvents";
export const OPERATIONS = ["CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents", SELECTION_OP];
const OCCURRENCE_TYPES = new Set(["Occurrence", "Occurrence2"]);
// The shared empty list of a reference without reads or notes; never added to.
const NONE = Object.freeze([]);

/** A trace or session text that cannot be read; the message says where. */
export class TraceFormatError extends Error {
  constructor(message) {
    super(message);
    this.name = "TraceFormatError";
  }
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The reference lists of a call of this operation. */
export function listsOf(op) {
  return op === SELECTION_OP ? ["first", "second"] : ["objects"];
}

// --- Paths --------------------------------------------------------------------

/**
 * A member path as text: host[0].uids[3], and reads[0]["odd name"] for a
 * name that is not plain. Segments are member names (strings) and indexes.
 */
export function formatPath(segments) {
  let text = "";
  for (const segment of segments) {
    if (typeof segment === "number") text += `[${segment}]`;
    else if (/^[A-Za-z_$][\w$]*$/.test(segment)) text += text === "" ? segment : `.${segment}`;
    else text += `[${JSON.stringify(segment)}]`;
  }
  return text;
}

/**
 * Parses a member path such as `reads`, `host[*].uids` or `a["b c"][2]` into
 * segments; "*" stands for any index or member. Throws TraceFormatError.
 */
export function parsePath(text) {
  const segments = [];
  let at = 0;
  const fail = (what) => {
    throw new TraceFormatError(`path ${JSON.stringify(text)}: ${what} at character ${at}`);
  };
  while (at < text.length) {
    if (text[at] === "[") {
      const close = text.indexOf("]", at);
      if (close < 0) fail("an unclosed [");
      const inner = text.slice(at + 1, close);
      if (inner === "*") segments.push("*");
      else if (/^\d+$/.test(inner)) segments.push(Number(inner));
      else if (inner.startsWith('"')) {
        // A quoted name may hold "]": find the closing quote first.
        let end = at + 1;
        for (let i = at + 2; i < text.length; ++i) {
          if (text[i] === "\\") ++i;
          else if (text[i] === '"') {
            end = i;
            break;
          }
        }
        if (end === at + 1 || text[end + 1] !== "]") fail("an unclosed quoted name");
        try {
          segments.push(JSON.parse(text.slice(at + 1, end + 1)));
        } catch {
          fail("a badly quoted name");
        }
        at = end + 2;
        continue;
      } else fail("expected an index, * or a quoted name");
      at = close + 1;
      continue;
    }
    if (text[at] === ".") {
      if (segments.length === 0) fail("a leading .");
      ++at;
    } else if (segments.length > 0) fail("expected . or [");
    const name = /^(?:\*|[A-Za-z_$][\w$]*)/.exec(text.slice(at));
    if (!name) fail("expected a member name");
    segments.push(name[0]);
    at += name[0].length;
  }
  if (segments.length === 0) throw new TraceFormatError("an empty path");
  return segments;
}

// Whether pattern (parsed) names path or a member above it.
function covers(pattern, path) {
  if (pattern.length > path.length) return false;
  for (let i = 0; i < pattern.length; ++i) {
    if (pattern[i] !== "*" && pattern[i] !== path[i]) return false;
  }
  return true;
}

// --- Reading traces and sessions --------------------------------------------

/**
 * Reads a dropped or chosen file: a trace (one output line per text line, as
 * `run` prints it) or a session document. Resolves to
 * {kind: "trace", lines, texts, failure} or {kind: "session", session}.
 * A line {"error": ...}, which `run` and /api/run end with when a call
 * fails, becomes failure. Throws TraceFormatError naming the file and line.
 */
export function readTraceText(text, name = "the file") {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const firstEnd = text.indexOf("\n");
  const first = firstEnd < 0 ? text : text.slice(0, firstEnd);
  let firstValue;
  let firstParsed = false;
  try {
    firstValue = JSON.parse(first);
    firstParsed = true;
  } catch {
    // A session written over several lines: read it whole below.
  }
  if (firstParsed && isObject(firstValue) && Array.isArray(firstValue.calls) && !("call" in firstValue)) {
    if (text.slice(first.length).trim() !== "") {
      throw new TraceFormatError(`${name}: line 2: text after the session document`);
    }
    return { kind: "session", session: checkSession(firstValue, name) };
  }
  if (!firstParsed) {
    if (first.trim() === "" && text.trim() === "") throw new TraceFormatError(`${name}: empty; expected a trace or a session`);
    let whole;
    try {
      whole = JSON.parse(text);
    } catch (error) {
      const what = first.trim().startsWith("{") ? "neither a trace of JSON lines nor a session document" : "not JSON";
      throw new TraceFormatError(`${name}: line 1: ${what} (${error.message})`);
    }
    if (isObject(whole) && Array.isArray(whole.calls)) return { kind: "session", session: checkSession(whole, name) };
    throw new TraceFormatError(`${name}: expected a trace (one output line per line) or a session with "calls"`);
  }
  const lines = [];
  const texts = [];
  let failure;
  let start = 0;
  for (let number = 1; start <= text.length; ++number) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    const lineText = number === 1 ? first : text.slice(start, end);
    start = end + 1;
    if (lineText.trim() === "") continue;
    let value;
    if (number === 1) value = firstValue;
    else {
      try {
        value = JSON.parse(lineText);
      } catch (error) {
        throw new TraceFormatError(`${name}: line ${number}: not JSON (${error.message})`);
      }
    }
    if (failure !== undefined) throw new TraceFormatError(`${name}: line ${number}: a line after the failure line`);
    if (isObject(value) && typeof value.error === "string" && Object.keys(value).length === 1) {
      failure = value.error;
      continue;
    }
    const problem = lineProblem(value);
    if (problem) throw new TraceFormatError(`${name}: line ${number}: ${problem}`);
    lines.push(value);
    texts.push(lineText);
  }
  if (lines.length === 0 && failure === undefined) throw new TraceFormatError(`${name}: empty; expected a trace or a session`);
  return { kind: "trace", lines, texts, failure };
}

/** What is wrong with value as an output line, or undefined. */
export function lineProblem(value) {
  if (!isObject(value)) return "expected an output line (a JSON object)";
  if (!Number.isInteger(value.call) || value.call < 0) return 'expected "call", a call number';
  if (typeof value.op !== "string") return 'expected "op", the operation';
  for (const member of ["host", "assertions", "providers"]) {
    if (!Array.isArray(value[member])) return `expected "${member}", a list`;
  }
  for (const member of ["reads", "notes"]) {
    if (value[member] !== undefined && !Array.isArray(value[member])) return `expected "${member}" to be a list`;
  }
  if (value.input !== undefined && !isObject(value.input)) return 'expected "input" to be a call object';
  return undefined;
}

function checkSession(session, name) {
  session.calls.forEach((call, i) => {
    if (!isObject(call) || typeof call.op !== "string") {
      throw new TraceFormatError(`${name}: calls[${i}]: expected a call object with "op"`);
    }
  });
  return session;
}

// Lines made here rather than by a host: a session's calls not run yet,
// and run's lines with their calls attached, which list only failed reads.
const NOT_RUN = new WeakSet();
const ATTACHED = new WeakSet();

/**
 * The lines of a session: each call as input, with what a run of it gave
 * (ranLines, as `run` or /api/run print them) or, for a call not run,
 * nothing the host did.
 */
export function sessionLines(session, ranLines = []) {
  return session.calls.map((call, i) => {
    const ran = ranLines[i];
    const line = ran ? { ...ran, input: call } : { call: i, op: call.op, host: [], assertions: [], providers: [], input: call };
    (ran ? ATTACHED : NOT_RUN).add(line);
    return line;
  });
}

/** Whether line is a session's call that has not run. */
export function isNotRun(line) {
  return NOT_RUN.has(line);
}

// --- Raw members --------------------------------------------------------------

/**
 * The text of a top-level member of a JSON object's text, exactly as written,
 * or undefined. Export uses it so that a payload's numbers and escapes reach
 * the session as the host wrote them, not as JavaScript reads them.
 */
export function rawMember(text, member) {
  let depth = 0;
  let at = 0;
  const n = text.length;
  while (at < n) {
    const c = text.charCodeAt(at);
    if (c === 0x22 /* " */) {
      const start = at;
      at = skipString(text, at);
      if (depth !== 1) continue;
      // A key at the top level: followed by a colon.
      let colon = at;
      while (colon < n && isSpace(text.charCodeAt(colon))) ++colon;
      if (text[colon] !== ":") continue;
      const key = JSON.parse(text.slice(start, at));
      let valueStart = colon + 1;
      while (valueStart < n && isSpace(text.charCodeAt(valueStart))) ++valueStart;
      const valueEnd = skipValue(text, valueStart);
      if (key === member) return text.slice(valueStart, valueEnd);
      at = valueEnd;
      continue;
    }
    if (c === 0x7b || c === 0x5b) ++depth;
    else if (c === 0x7d || c === 0x5d) --depth;
    ++at;
  }
  return undefined;
}

function isSpace(c) {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function skipString(text, at) {
  for (let i = at + 1; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0x5c) ++i;
    else if (c === 0x22) return i + 1;
  }
  return text.length;
}

function skipValue(text, at) {
  const c = text.charCodeAt(at);
  if (c === 0x22) return skipString(text, at);
  if (c !== 0x7b && c !== 0x5b) {
    let end = at;
    while (end < text.length && !/[,}\]\s]/.test(text[end])) ++end;
    return end;
  }
  let depth = 0;
  for (let i = at; i < text.length; ++i) {
    const d = text.charCodeAt(i);
    if (d === 0x22) {
      i = skipString(text, i) - 1;
    } else if (d === 0x7b || d === 0x5b) ++depth;
    else if (d === 0x7d || d === 0x5d) {
      if (--depth === 0) return i + 1;
    }
  }
  return text.length;
}

// --- Payloads and reasons ----------------------------------------------------

/** The payload text the plug-in got for a payload as given in a call. */
export function payloadText(payload) {
  return typeof payload === "string" ? payload : JSON.stringify(payload);
}

/**
 * The parts of a reason such as "product.uid: expected a string, got a
 * number, at byte 27": {path, message, byte}; byte is undefined when the
 * reason names none, path is "" when it names none.
 */
export function parseWhy(why) {
  if (typeof why !== "string") return { path: "", message: "", byte: undefined };
  let rest = why;
  let byte;
  const at = /,? at byte (\d+)$/.exec(rest);
  if (at) {
    byte = Number(at[1]);
    rest = rest.slice(0, at.index);
  }
  const colon = rest.indexOf(": ");
  const head = colon < 0 ? "" : rest.slice(0, colon);
  // A path has no spaces outside quotes; a message before ": " does.
  if (colon >= 0 && /^(?:[A-Za-z_$][\w$]*|\[(?:\d+|"(?:[^"\\]|\\.)*")\])(?:\.[A-Za-z_$][\w$]*|\[(?:\d+|"(?:[^"\\]|\\.)*")\])*$/.test(head)) {
    return { path: head, message: rest.slice(colon + 2), byte };
  }
  return { path: "", message: rest, byte };
}

/** The index in text (UTF-16) of its UTF-8 byte offset byte, clamped. */
export function utf16IndexOfByte(text, byte) {
  let bytes = 0;
  for (let i = 0; i < text.length; ++i) {
    if (bytes >= byte) return i;
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      ++i;
    } else bytes += 3;
  }
  return text.length;
}

// What a selection entry names, read from its payload the way the plug-in
// does: its occurrence ids and its product's and element's UIDs, each cut at
// a zero byte as the host copies them. Null when it does not read. The
// payload is its text or, as a session may give it, the object itself.
function selectionEntry(type, payload) {
  let value = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      return null;
    }
  }
  if (!isObject(value)) return null;
  const ids = value.occurrenceIds;
  if (ids !== undefined && !(Array.isArray(ids) && ids.every((id) => typeof id === "string"))) return null;
  const uidOf = (ref) => (isObject(ref) && typeof ref.uid === "string" ? cutAtZero(ref.uid) : "");
  let product = "";
  let element = "";
  if (type === "Occurrence") {
    product = uidOf(value.product);
    element = uidOf(value.element);
  } else if (Array.isArray(value.namedRefs)) {
    for (const pair of value.namedRefs) {
      if (!isObject(pair) || typeof pair.value !== "string") continue;
      let ref;
      try {
        ref = JSON.parse(pair.value);
      } catch {
        continue;
      }
      if (pair.key === "product") product = uidOf(ref);
      else if (pair.key === "Xel0Element") element = uidOf(ref);
    }
  }
  return { ids: ids === undefined ? [] : ids.some((id) => id.includes("\0")) ? ids.map(cutAtZero) : ids, product, element };
}

function cutAtZero(text) {
  const zero = text.indexOf("\0");
  return zero < 0 ? text : text.slice(0, zero);
}

// --- One call -----------------------------------------------------------------

/**
 * Verdicts of a reference: "ok" (read), "failed" (its payload did not read
 * and it was dropped), "ignored" (the operation ignores its type by design),
 * "unknown-type" (no read and no host call touched its type), "unread"
 * (no read was made of it), "unreported" (the line lists only failed reads
 * and this one is not among them).
 */
export const VERDICTS = ["ok", "failed", "ignored", "unknown-type", "unread", "unreported"];

/** A short summary of a line for the list of calls. */
export function summarizeLine(line) {
  const input = isObject(line.input) ? line.input : undefined;
  let refs = 0;
  if (input) for (const list of listsOf(line.op)) refs += Array.isArray(input[list]) ? input[list].length : 0;
  const reads = Array.isArray(line.reads) ? line.reads : [];
  let failed = 0;
  for (const read of reads) if (read && read.ok === false) ++failed;
  return {
    call: line.call,
    op: line.op,
    code: input?.code,
    refs: input ? refs : undefined,
    failed,
    notes: Array.isArray(line.notes) ? line.notes.length : 0,
    assertions: line.assertions.length,
    pending: NOT_RUN.has(line),
  };
}

/**
 * Everything the page shows of one call:
 *   groups      the references by type, in dispatch order, then types no
 *               read was made of in input order; each ref
 *               {list, ref, type, payload, verdict, reads, why, notes,
 *                leftOut, pairsFailed,
 *                selection: {event, item, product} | undefined}
 *   readsKnown  "all" when the line lists every read, "failed" when only
 *               failed ones, "none" when it has no reads at all
 *   notes, host (with ResolveObjects' UIDs and what each became),
 *   assertions, aggregations, selection events as tables.
 */
export function describeCall(line) {
  const input = isObject(line.input) ? line.input : undefined;
  const lists = listsOf(line.op);
  const reads = Array.isArray(line.reads) ? line.reads : [];
  const notes = Array.isArray(line.notes) ? line.notes.filter(isObject) : [];
  // With the call's input the host lists every read (--echo, the event
  // stream); a line of a plain run lists only the failed ones.
  const pending = NOT_RUN.has(line);
  const readsKnown = !Array.isArray(line.reads) ? "none" : input && !pending && !ATTACHED.has(line) ? "all" : "failed";

  // Every reference, by list and index. Most references have one read and
  // no note: their lists are made only when there is something to hold.
  const byList = new Map();
  const entryAt = (list, index) => byList.get(list)?.[index];
  const inputOrder = [];
  const makeEntry = (list, index, type, payload) => ({
    list,
    ref: index,
    type,
    payload,
    verdict: undefined,
    reads: NONE,
    why: undefined,
    notes: NONE,
    selection: undefined,
    leftOut: false,
    pairsFailed: 0,
    productUid: undefined,
    ids: undefined,
    sameIds: undefined, // the selection matching's queue link
  });
  if (input) {
    for (const list of lists) {
      const given = Array.isArray(input[list]) ? input[list] : [];
      const entries = new Array(given.length);
      for (let i = 0; i < given.length; ++i) {
        const ref = given[i];
        const object = isObject(ref);
        const entry = makeEntry(list, i, object && typeof ref.type === "string" ? ref.type : "", object ? ref.payload : undefined);
        entries[i] = entry;
        inputOrder.push(entry);
      }
      byList.set(list, entries);
    }
  }

  // Reads in the order made: the first read of a type is its dispatch.
  const dispatch = [];
  const seenTypes = new Set();
  const orphanReads = [];
  const withoutInput = [];
  for (const read of reads) {
    if (!isObject(read)) continue;
    let entry = Number.isInteger(read.ref) ? entryAt(read.list, read.ref) : undefined;
    if (!entry) {
      if (input) {
        orphanReads.push(read);
        continue;
      }
      // A line without input: the read stands for its reference.
      entry = makeEntry(read.list, read.ref, typeof read.contract === "string" ? read.contract : "", undefined);
      if (!byList.has(read.list)) byList.set(read.list, []);
      if (Number.isInteger(read.ref) && read.ref >= 0) byList.get(read.list)[read.ref] = entry;
      withoutInput.push(entry);
    }
    if (entry.reads === NONE) entry.reads = [read];
    else entry.reads.push(read);
    const type = entry.type;
    if (!seenTypes.has(type)) {
      seenTypes.add(type);
      dispatch.push(type);
    }
  }

  for (const note of notes) {
    if (!Array.isArray(note.refs)) continue;
    for (const at of note.refs) {
      const entry = isObject(at) && Number.isInteger(at.ref) ? entryAt(at.list, at.ref) : undefined;
      if (!entry) continue;
      if (entry.notes === NONE) entry.notes = [note];
      else if (!entry.notes.includes(note)) entry.notes.push(note);
    }
  }

  const all = input ? inputOrder : withoutInput;
  for (const entry of all) {
    let failedRead;
    for (const read of entry.reads) {
      if (read.ok === false && failedRead === undefined) failedRead = read;
      if (Array.isArray(read.pairs)) for (const pair of read.pairs) if (isObject(pair) && pair.ok === false) ++entry.pairsFailed;
    }
    if (failedRead) {
      entry.verdict = "failed";
      entry.why = failedRead.why;
    } else if (entry.reads.length > 0) {
      entry.verdict = "ok";
    } else if (entry.notes.some((note) => note.kind === "ignored-by-operation")) {
      entry.verdict = "ignored";
    } else if (entry.notes.some((note) => note.kind === "unknown-type")) {
      entry.verdict = "unknown-type";
    } else {
      entry.verdict = readsKnown === "all" ? "unread" : "unreported";
    }
    if (entry.notes !== NONE) entry.leftOut = entry.notes.some((note) => note.kind === "left-out-of-groups");
  }

  // Groups: dispatched types first, then the rest as they first appear.
  const byType = new Map();
  for (const type of dispatch) byType.set(type, []);
  for (const entry of all) {
    if (!byType.has(entry.type)) byType.set(entry.type, []);
    byType.get(entry.type).push(entry);
  }
  const groups = [];
  for (const [type, members] of byType) {
    const counts = {};
    for (const verdict of VERDICTS) counts[verdict] = 0;
    for (const entry of members) ++counts[entry.verdict];
    groups.push({
      type,
      dispatched: seenTypes.has(type),
      position: seenTypes.has(type) ? dispatch.indexOf(type) + 1 : undefined,
      refs: members,
      counts,
      notes: notes.filter((note) => note.type === type),
    });
  }

  const aggregations = describeProviders(line.providers);
  const selection = describeSelection(line, input, inputOrder, readsKnown, aggregations, dispatch);

  const host = line.host.map((call, index) => {
    const args = [];
    if (isObject(call)) {
      for (const [name, value] of Object.entries(call)) if (name !== "service" && name !== "op") args.push({ name, value });
    }
    const shown = { index, service: call?.service, op: call?.op, args, resolved: undefined };
    if (call?.op === "ResolveObjects" && Array.isArray(call.uids)) {
      shown.resolved = call.uids.map((uid) => (selection.resolutions.has(uid) ? selection.resolutions.get(uid) : undefined));
    }
    return shown;
  });

  const failedReads = reads.filter((read) => isObject(read) && read.ok === false).length;
  return {
    call: line.call,
    op: line.op,
    code: input?.code,
    pending,
    hasInput: input !== undefined,
    readsKnown,
    counts: {
      refs: input ? inputOrder.length : undefined,
      reads: reads.length,
      failedReads,
      notes: notes.length,
      assertions: line.assertions.length,
      host: line.host.length,
    },
    groups,
    orphanReads,
    notes,
    host,
    assertions: line.assertions,
    aggregations,
    selection: selection.events,
    resolutions: selection.resolutions,
    selectionAlternatives: selection.alternatives,
  };
}

// Aggregations in their final order; a provider outside any aggregation is
// shown as one of its own.
function describeProviders(providers) {
  return providers.map((item, index) => {
    const merged = isObject(item) && Array.isArray(item.providers);
    const members = merged ? item.providers : [item];
    return {
      index,
      eventType: isObject(item) ? item.eventType : undefined,
      merged,
      providers: members.map((provider, i) => ({
        index: i,
        eventType: provider?.eventType,
        event: provider?.event ?? null,
        selectionEvent: undefined,
      })),
    };
  });
}

function sameIds(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The occurrence-selection events as tables, each item with the product
// UIDs it was resolved from; and what each UID resolved to. The host's line
// does not say which reference made an item, so items are matched with the
// input's entries by their occurrence ids, in order, as the plug-in groups
// them: one event per occurrence type, first list's groups, then second's.
function describeSelection(line, input, inputOrder, readsKnown, aggregations, dispatch) {
  const events = [];
  for (const aggregation of aggregations) {
    for (const provider of aggregation.providers) {
      if (!isObject(provider.event) || !Array.isArray(provider.event.data)) continue;
      const shown = {
        index: events.length,
        aggregation: aggregation.index,
        provider: provider.index,
        type: undefined,
        version: provider.event.version,
        items: provider.event.data.map((item, i) => ({
          index: i,
          product: isObject(item) ? item.product : undefined,
          flag: isObject(item) ? item.flag : undefined,
          list: isObject(item) ? (item.flag ? "first" : "second") : undefined,
          occurrences: isObject(item) && Array.isArray(item.occurrences) ? item.occurrences : [],
          from: [],
          refs: [],
        })),
      };
      provider.selectionEvent = shown.index;
      events.push(shown);
    }
  }
  const resolutions = new Map();
  if (!input || line.op !== SELECTION_OP || events.length === 0) return { events, resolutions };

  // Entries that can be in a group: read (or not known to have failed),
  // naming a product.
  const candidates = new Map();
  const present = [];
  for (const entry of inputOrder) {
    if (!OCCURRENCE_TYPES.has(entry.type)) continue;
    if (!present.includes(entry.type)) present.push(entry.type);
    if (entry.verdict === "failed" || (readsKnown === "all" && entry.verdict !== "ok")) continue;
    const read = selectionEntry(entry.type, entry.payload);
    if (!read || read.product === "") continue;
    entry.productUid = read.product;
    entry.ids = read.ids;
    if (!candidates.has(entry.type)) candidates.set(entry.type, { first: [], second: [] });
    candidates.get(entry.type)[entry.list].push({ uid: read.product, ids: read.ids, entry });
  }
  // The reads give the dispatch order, the other is tried after it: a line
  // that lists only failed reads may not show it.
  const rank = (type) => (dispatch.includes(type) ? dispatch.indexOf(type) : dispatch.length);
  const order = [...present].sort((a, b) => rank(a) - rank(b));
  const orders = order.length < 2 ? [order] : [order, [...order].reverse()];

  const place = (event, item, entry) => {
    entry.selection = { event: event.index, item: item.index, product: item.product ?? null };
    item.refs.push(entry);
    if (item.from.at(-1) !== entry.productUid && !item.from.includes(entry.productUid)) item.from.push(entry.productUid);
    if (!resolutions.has(entry.productUid)) resolutions.set(entry.productUid, item.product ?? null);
  };
  const alternatives = selectionAlternatives(events, candidates, orders);
  const matched = solveSelections([alternatives]);
  if (matched) {
    const { order, problems } = alternatives[matched.chosen[0]];
    order.forEach((type, e) => {
      events[e].type = type;
    });
    problems.forEach((problem, p) => {
      problem.entries.forEach((candidate, i) => {
        const at = matched.places[0][p][i];
        const event = events[at.event];
        place(event, event.items[at.item], candidate.entry);
      });
    });
  } else matchByIds(events, inputOrder, order, place);
  return { events, resolutions, alternatives: matched ? alternatives : undefined };
}

// When the plug-in's grouping cannot be followed (the host read a payload
// differently, or a search ran out of steps), items take the first entry
// with their occurrence ids, in input order. The entries with the same
// first id wait chained through entry.sameIds: ids read from the text are
// flat strings that keep their hash, where keys made up for a hundred
// thousand entries would not.
function matchByIds(events, inputOrder, order, place) {
  const waiting = new Map();
  const waitingFor = (type, list) => {
    const key = `${type}\u0000${list}`;
    if (!waiting.has(key)) waiting.set(key, new Map());
    return waiting.get(key);
  };
  for (let i = inputOrder.length - 1; i >= 0; --i) {
    const entry = inputOrder[i];
    if (entry.ids === undefined) continue;
    const heads = waitingFor(entry.type, entry.list);
    const first = entry.ids.length > 0 ? entry.ids[0] : "";
    entry.sameIds = heads.get(first);
    heads.set(first, entry);
  }
  // Takes the first entry of type and list with these ids that no item has.
  const take = (type, list, ids) => {
    const heads = waiting.get(`${type}\u0000${list}`);
    if (heads === undefined) return undefined;
    const first = ids.length > 0 ? ids[0] : "";
    let entry = heads.get(first);
    // Taken entries at the head go at once, so a long chain is walked once.
    while (entry !== undefined && entry.selection !== undefined) entry = entry.sameIds;
    heads.set(first, entry);
    for (; entry !== undefined; entry = entry.sameIds) {
      if (entry.selection === undefined && sameIds(entry.ids, ids)) return entry;
    }
    return undefined;
  };
  // An event's type is the first, in dispatch order, not taken by an event
  // before it that has its ids.
  const used = new Set();
  for (const event of events) {
    for (const item of event.items) {
      for (const ids of item.occurrences) {
        if (!Array.isArray(ids)) continue;
        let entry;
        if (event.type !== undefined) entry = take(event.type, item.list, ids);
        else {
          for (const type of order) {
            if (used.has(type)) continue;
            entry = take(type, item.list, ids);
            if (entry !== undefined) {
              event.type = type;
              used.add(type);
              break;
            }
          }
        }
        if (entry !== undefined) place(event, item, entry);
      }
    }
  }
}

// --- Export -------------------------------------------------------------------

/**
 * What a plain `run` prints for a line of the event stream or of `run
 * --echo`: no input, and of the reads only those that failed or have a
 * pair value that failed, with only the failed pairs.
 */
export function asPlainRun(line) {
  const { input, ...rest } = line;
  if (!Array.isArray(line.reads)) return rest;
  rest.reads = [];
  for (const read of line.reads) {
    const pairs = Array.isArray(read?.pairs) ? read.pairs.filter((pair) => pair?.ok === false) : [];
    if (read?.ok !== false && pairs.length === 0) continue;
    const shown = { ...read };
    if (Array.isArray(read.pairs)) shown.pairs = pairs;
    if (shown.pairs?.length === 0) delete shown.pairs;
    rest.reads.push(shown);
  }
  return rest;
}

/**
 * The settings a session needs to replay lines: the checking level (any
 * assertion report means a non-zero one) and the resolution table, as far as
 * the selection events show it (the UIDs whose identifiers reached an item;
 * other UIDs change nothing that a line shows).
 */
export function inferSettings(lines) {
  let checkingLevel = 0;
  // One table for the whole trace: a UID resolved in one call is so in all.
  // Each call is matched on its own first, then all together; when they do
  // not fit together, the first call to resolve a UID has its way.
  const first = new Map();
  const calls = [];
  let together = true;
  for (const line of lines) {
    if (line.assertions.length > 0) checkingLevel = 1;
    if (line.op !== SELECTION_OP || !isObject(line.input)) continue;
    const call = describeCall(line);
    if (call.selectionAlternatives) calls.push(call.selectionAlternatives);
    else if (call.selection.length > 0) together = false;
    for (const [uid, id] of call.resolutions) if (!first.has(uid)) first.set(uid, id);
  }
  const resolved = (together && calls.length > 0 && solveSelections(calls)?.resolved) || first;
  const resolve = {};
  for (const [uid, id] of resolved) if (id !== null && id !== undefined) resolve[uid] = String(id);
  return { checkingLevel, resolve };
}

/**
 * A session document that `run` replays to the lines' calls, renumbered
 * from 0. texts, when given, are the lines' own texts: each call is then
 * taken as the host wrote it, so that numbers and escapes in payloads stay
 * as they were. Throws TraceFormatError when a line carries no input.
 */
export function exportSession(lines, { texts, settings } = {}) {
  const missing = lines.find((line) => !isObject(line.input));
  if (missing) {
    throw new TraceFormatError(
      `call ${missing.call} carries no input: only lines of the event stream or of \`run --echo\` can be exported`,
    );
  }
  const { checkingLevel, resolve } = settings ?? inferSettings(lines);
  const calls = lines.map((line, i) => {
    const raw = texts?.[i] !== undefined ? rawMember(texts[i], "input") : undefined;
    return raw ?? JSON.stringify(line.input);
  });
  // Written by hand so that the raw calls go in as they are.
  let text = `{"checkingLevel": ${checkingLevel}`;
  if (Object.keys(resolve).length > 0) text += `, "resolve": ${JSON.stringify(resolve)}`;
  text += `, "calls": [${calls.length > 0 ? "\n" : ""}${calls.join(",\n")}]}\n`;
  return text;
}

// --- Diff of two traces -------------------------------------------------------

/**
 * Compares two traces call by call: lines are paired by call number when
 * every line has one, else by position. Each pair gets its differences as
 * {path (segments), a, b}, a or b undefined where a member is missing on
 * that side. ignore holds member paths (text or segments) left out.
 * At most limit differences are kept per call; counts hold them all.
 */
export function diffTraces(a, b, { ignore = [], limit = 20000 } = {}) {
  const patterns = ignore.map((pattern) => (typeof pattern === "string" ? parsePath(pattern) : pattern));
  const numbered = (lines) => lines.every((line) => Number.isInteger(line?.call));
  const pairs = [];
  if (numbered(a) && numbered(b)) {
    const byCall = new Map();
    for (const line of a) if (!byCall.has(line.call)) byCall.set(line.call, { call: line.call, a: line, b: undefined });
    for (const line of b) {
      const pair = byCall.get(line.call);
      if (pair && pair.b === undefined) pair.b = line;
      else if (!pair) byCall.set(line.call, { call: line.call, a: undefined, b: line });
    }
    pairs.push(...[...byCall.values()].sort((x, y) => x.call - y.call));
  } else {
    for (let i = 0; i < Math.max(a.length, b.length); ++i) pairs.push({ call: a[i]?.call ?? b[i]?.call ?? i, a: a[i], b: b[i] });
  }
  const calls = pairs.map((pair, index) => {
    const differences = [];
    let count = 0;
    const add = (path, x, y) => {
      ++count;
      if (differences.length < limit) differences.push({ path: path.slice(), a: x, b: y });
    };
    let status;
    if (pair.a === undefined) {
      status = "only-b";
      add([], undefined, pair.b);
    } else if (pair.b === undefined) {
      status = "only-a";
      add([], pair.a, undefined);
    } else {
      compareValues(pair.a, pair.b, [], patterns, add);
      status = count === 0 ? "same" : "differ";
    }
    return { index, call: pair.call, status, op: pair.a?.op ?? pair.b?.op, a: pair.a, b: pair.b, differences, count };
  });
  const differing = calls.filter((call) => call.status !== "same").length;
  const total = calls.reduce((sum, call) => sum + call.count, 0);
  return { calls, differing, total, summary: diffSummary(calls.length, differing, total) };
}

function diffSummary(compared, differing, total) {
  if (differing === 0) return `${compared} call${compared === 1 ? "" : "s"} compared: the traces agree`;
  return `${compared} call${compared === 1 ? "" : "s"} compared, ${differing} differ${differing === 1 ? "s" : ""}: ${total} difference${
    total === 1 ? "" : "s"
  }`;
}

function compareValues(x, y, path, patterns, add) {
  if (path.length > 0 && patterns.some((pattern) => covers(pattern, path))) return;
  if (Array.isArray(x) && Array.isArray(y)) {
    const n = Math.max(x.length, y.length);
    for (let i = 0; i < n; ++i) {
      path.push(i);
      if (i >= x.length) {
        if (!patterns.some((pattern) => covers(pattern, path))) add(path, undefined, y[i]);
      } else if (i >= y.length) {
        if (!patterns.some((pattern) => covers(pattern, path))) add(path, x[i], undefined);
      } else compareValues(x[i], y[i], path, patterns, add);
      path.pop();
    }
    return;
  }
  if (isObject(x) && isObject(y)) {
    const keys = Object.keys(x);
    for (const key of Object.keys(y)) if (!Object.hasOwn(x, key)) keys.push(key);
    for (const key of keys) {
      path.push(key);
      const inX = Object.hasOwn(x, key);
      const inY = Object.hasOwn(y, key);
      if (inX && inY) compareValues(x[key], y[key], path, patterns, add);
      else if (!patterns.some((pattern) => covers(pattern, path))) add(path, inX ? x[key] : undefined, inY ? y[key] : undefined);
      path.pop();
    }
    return;
  }
  if (!Object.is(x, y) && !(x === 0 && y === 0)) add(path, x, y);
}

/**
 * A JSON value as rows for a side-by-side view: each row
 * {path (segments), depth, key, text, open: "{"|"["|undefined}. Containers
 * give a row that opens them and one that closes them.
 */
export function flattenValue(value) {
  const rows = [];
  const walk = (v, path, depth, key, last) => {
    const comma = last ? "" : ",";
    if (Array.isArray(v) || isObject(v)) {
      const array = Array.isArray(v);
      const entries = array ? v.map((item, i) => [i, item]) : Object.entries(v);
      if (entries.length === 0) {
        rows.push({ path: path.slice(), depth, key, text: (array ? "[]" : "{}") + comma });
        return;
      }
      rows.push({ path: path.slice(), depth, key, text: array ? "[" : "{" });
      entries.forEach(([k, item], i) => {
        path.push(k);
        walk(item, path, depth + 1, array ? undefined : k, i === entries.length - 1);
        path.pop();
      });
      rows.push({ path: path.slice(), depth, key: undefined, text: (array ? "]" : "}") + comma, close: true });
      return;
    }
    rows.push({ path: path.slice(), depth, key, text: JSON.stringify(v) + comma });
  };
  walk(value, [], 0, undefined, true);
  return rows;
}

/** Whether path lies at or under one of the difference paths (as texts). */
export function markedBy(differencePaths, path) {
  // The set holds every prefix of every difference, so a container that
  // holds a difference is marked as well as the member.
  return differencePaths.has(formatPath(path));
}

/** The set markedBy reads: each difference's path and every prefix of it. */
export function differencePathSet(differences) {
  const set = new Set();
  for (const difference of differences) {
    for (let n = difference.path.length; n >= 0; --n) {
      const text = formatPath(difference.path.slice(0, n));
      if (set.has(text)) break;
      set.add(text);
    }
  }
  return set;
}

/** A value for a difference row: JSON text, or "(missing)". */
export function showValue(value, max = 200) {
  if (value === undefined) return "(missing)";
  const text = JSON.stringify(value);
  return text.length > max ? `${text.slice(0, max)}…` : text;
}
