// One call as the page shows it, from its output line: every reference
// with its verdict, reads and notes, grouped by type in dispatch order; the
// host calls with what each UID resolved to; the providers; the selection
// events as tables. Pure: the same line gives the same description, which
// describeCall keeps, so that choosing a call again costs nothing.

import { isAttached, isNotRun, isObject, listsOf } from "./lines.js";
import { describeSelection } from "./describe-selection.js";

// The shared empty list of a reference without reads or notes; never added to.
const NONE = Object.freeze([]);

/**
 * Verdicts of a reference: "ok" (read), "failed" (its payload did not read
 * and it was dropped), "ignored" (the operation ignores its type by design),
 * "unknown-type" (no read and no host call touched its type), "unread"
 * (no read was made of it), "unreported" (the line lists only failed reads
 * and this one is not among them).
 */
export const VERDICTS = Object.freeze(["ok", "failed", "ignored", "unknown-type", "unread", "unreported"]);

/**
 * A short summary of a line for the list of calls: {call, op, code, refs,
 * failed, notes, assertions, host, providers, durationMs, pending, types:
 * the reference types of the call (of its reads, without input)}.
 */
export function summarizeLine(line) {
  const input = isObject(line.input) ? line.input : undefined;
  let refs = 0;
  const types = new Set();
  if (input) {
    for (const list of listsOf(line.op)) {
      const given = Array.isArray(input[list]) ? input[list] : [];
      refs += given.length;
      for (const ref of given) if (isObject(ref) && typeof ref.type === "string") types.add(ref.type);
    }
  }
  const reads = Array.isArray(line.reads) ? line.reads : [];
  let failed = 0;
  for (const read of reads) {
    if (read && read.ok === false) ++failed;
    if (!input && typeof read?.contract === "string") types.add(read.contract);
  }
  return {
    call: line.call,
    op: line.op,
    code: input?.code,
    refs: input ? refs : undefined,
    failed,
    notes: Array.isArray(line.notes) ? line.notes.length : 0,
    assertions: line.assertions.length,
    host: line.host.length,
    providers: line.providers.length,
    durationMs: typeof line.durationMs === "number" ? line.durationMs : undefined,
    pending: isNotRun(line),
    types,
  };
}

// How much of the reads a line shows: with the call's input the host lists
// every read (--echo, the event stream); a plain run only the failed ones.
function readsKnownOf(line, input) {
  if (!Array.isArray(line.reads)) return "none";
  return input && !isNotRun(line) && !isAttached(line) ? "all" : "failed";
}

function makeEntry(list, index, type, payload) {
  return {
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
  };
}

// Every reference of the input, by list and index and in input order. Most
// references have one read and no note: their lists are made only when
// there is something to hold.
function entriesOf(input, op) {
  const byList = new Map();
  const inputOrder = [];
  if (!input) return { byList, inputOrder };
  for (const list of listsOf(op)) {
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
  return { byList, inputOrder };
}

// Gives each read to its reference, in the order made: the first read of a
// type is its dispatch. Without input, a read stands for its reference.
function attachReads(reads, byList, hasInput) {
  const dispatch = [];
  const seenTypes = new Set();
  const orphanReads = [];
  const withoutInput = [];
  for (const read of reads) {
    if (!isObject(read)) continue;
    let entry = Number.isInteger(read.ref) ? byList.get(read.list)?.[read.ref] : undefined;
    if (!entry) {
      if (hasInput) {
        orphanReads.push(read);
        continue;
      }
      entry = makeEntry(read.list, read.ref, typeof read.contract === "string" ? read.contract : "", undefined);
      if (!byList.has(read.list)) byList.set(read.list, []);
      if (Number.isInteger(read.ref) && read.ref >= 0) byList.get(read.list)[read.ref] = entry;
      withoutInput.push(entry);
    }
    if (entry.reads === NONE) entry.reads = [read];
    else entry.reads.push(read);
    if (!seenTypes.has(entry.type)) {
      seenTypes.add(entry.type);
      dispatch.push(entry.type);
    }
  }
  return { dispatch, orphanReads, withoutInput };
}

function attachNotes(notes, byList) {
  for (const note of notes) {
    if (!Array.isArray(note.refs)) continue;
    for (const at of note.refs) {
      const entry = isObject(at) && Number.isInteger(at.ref) ? byList.get(at.list)?.[at.ref] : undefined;
      if (!entry) continue;
      if (entry.notes === NONE) entry.notes = [note];
      else if (!entry.notes.includes(note)) entry.notes.push(note);
    }
  }
}

function judge(entry, readsKnown) {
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
function groupByType(all, dispatch, notes) {
  const byType = new Map();
  for (const type of dispatch) byType.set(type, []);
  for (const entry of all) {
    if (!byType.has(entry.type)) byType.set(entry.type, []);
    byType.get(entry.type).push(entry);
  }
  const position = new Map(dispatch.map((type, i) => [type, i + 1]));
  const groups = [];
  for (const [type, members] of byType) {
    const counts = Object.create(null);
    for (const verdict of VERDICTS) counts[verdict] = 0;
    for (const entry of members) ++counts[entry.verdict];
    groups.push({
      type,
      dispatched: position.has(type),
      position: position.get(type),
      refs: members,
      counts,
      notes: notes.filter((note) => note.type === type),
    });
  }
  return groups;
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

// The host calls with their arguments; ResolveObjects' UIDs each with what
// it resolved to, as far as the selection shows.
function describeHost(host, resolutions) {
  return host.map((call, index) => {
    const args = [];
    if (isObject(call)) {
      for (const [name, value] of Object.entries(call)) if (name !== "service" && name !== "op") args.push({ name, value });
    }
    const shown = { index, service: call?.service, op: call?.op, args, resolved: undefined };
    if (call?.op === "ResolveObjects" && Array.isArray(call.uids)) {
      shown.resolved = call.uids.map((uid) => (resolutions.has(uid) ? resolutions.get(uid) : undefined));
    }
    return shown;
  });
}

const DESCRIBED = new WeakMap();
// Descriptions whose selection events are still to be matched, with what
// the matching needs.
const PENDING = new WeakMap();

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
 * A line is described once: the same line gives the same object, which the
 * caller must not change.
 */
export function describeCall(line) {
  const described = describeReferences(line);
  const pending = PENDING.get(described);
  if (pending !== undefined) {
    PENDING.delete(described);
    completeSelection(described, pending);
  }
  return described;
}

/**
 * The same description as describeCall, but for a selection call maybe
 * without its selection matched yet (selectionPending: true, no selection
 * events, no resolutions), which is the slow part of a large one;
 * describeCall of the same line then completes the same object.
 */
export function describeReferences(line) {
  let described = DESCRIBED.get(line);
  if (described === undefined) {
    described = describeAnew(line);
    DESCRIBED.set(line, described);
  }
  return described;
}

function completeSelection(described, { line, input, inputOrder, readsKnown, dispatch }) {
  const selection = describeSelection(line, input, inputOrder, readsKnown, described.aggregations, dispatch);
  described.selection = selection.events;
  described.resolutions = selection.resolutions;
  described.selectionAlternatives = selection.alternatives;
  described.host = describeHost(line.host, selection.resolutions);
  described.selectionPending = false;
}

function describeAnew(line) {
  const input = isObject(line.input) ? line.input : undefined;
  const reads = Array.isArray(line.reads) ? line.reads : [];
  const notes = Array.isArray(line.notes) ? line.notes.filter(isObject) : [];
  const readsKnown = readsKnownOf(line, input);
  const { byList, inputOrder } = entriesOf(input, line.op);
  const { dispatch, orphanReads, withoutInput } = attachReads(reads, byList, input !== undefined);
  attachNotes(notes, byList);
  const all = input ? inputOrder : withoutInput;
  for (const entry of all) judge(entry, readsKnown);
  const groups = groupByType(all, dispatch, notes);
  let failedReads = 0;
  for (const read of reads) if (isObject(read) && read.ok === false) ++failedReads;
  const described = {
    call: line.call,
    op: line.op,
    code: input?.code,
    durationMs: typeof line.durationMs === "number" ? line.durationMs : undefined,
    pending: isNotRun(line),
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
    host: describeHost(line.host, new Map()),
    assertions: line.assertions,
    aggregations: describeProviders(line.providers),
    selection: [],
    resolutions: new Map(),
    selectionAlternatives: undefined,
    selectionPending: true,
  };
  const pending = { line, input, inputOrder, readsKnown, dispatch };
  // Only matching many entries takes long enough to show the rest first.
  if (input !== undefined && inputOrder.length > 1000) PENDING.set(described, pending);
  else completeSelection(described, pending);
  return described;
}
