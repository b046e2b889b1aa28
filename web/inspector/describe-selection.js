// The occurrence-selection events of a call as tables: each item with the
// product UIDs it was resolved from and the references that made it, and
// what each UID resolved to. The host's line does not say which reference
// made an item, so items are matched with the input's entries by their
// occurrence ids, in order, as the plug-in groups them: one event per
// occurrence type, the first list's groups, then the second's.

import { SELECTION_OP, isObject } from "./lines.js";
import { selectionEntry } from "./payloads.js";
import { IGNORED_BY_OPERATION } from "./plugin-rules.js";
import { selectionAlternatives, solveSelections } from "./selection-match.js";

// The occurrence types: those the kind-A operation ignores by design.
const OCCURRENCE_TYPES = new Set(IGNORED_BY_OPERATION.get("CreateKindAEvents"));

/** Whether type is one of the occurrence types a selection groups. */
export function isOccurrenceType(type) {
  return OCCURRENCE_TYPES.has(type);
}

// The items of every provider that carries an occurrence-selection event.
function eventsOf(aggregations) {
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
  return events;
}

/**
 * The selection events of a line (described aggregations: their providers
 * get selectionEvent, the index of their event) matched with the input's
 * entries (inputOrder, each entry given selection, productUid and ids).
 * Returns {events, resolutions: Map UID → identifier (null: the default),
 * alternatives: what solveSelections took, or undefined}.
 */
export function describeSelection(line, input, inputOrder, readsKnown, aggregations, dispatch) {
  const events = eventsOf(aggregations);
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

  // An item's UIDs, each once, in the order they came.
  const fromSeen = new Map();
  const place = (event, item, entry) => {
    entry.selection = { event: event.index, item: item.index, product: item.product ?? null };
    item.refs.push(entry);
    let seen = fromSeen.get(item);
    if (seen === undefined) fromSeen.set(item, (seen = new Set()));
    if (!seen.has(entry.productUid)) {
      seen.add(entry.productUid);
      item.from.push(entry.productUid);
    }
    if (!resolutions.has(entry.productUid)) resolutions.set(entry.productUid, item.product ?? null);
  };
  const alternatives = selectionAlternatives(events, candidates, orders);
  const matched = solveSelections([alternatives]);
  if (matched) {
    const { order: chosen, problems } = alternatives[matched.chosen[0]];
    chosen.forEach((type, e) => {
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

function sameIds(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
