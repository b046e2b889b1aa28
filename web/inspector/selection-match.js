// Which references made which items of the occurrence-selection events. A
// line says what the items are, not where they came from, so the model
// works it out from the call's input, the way the plug-in groups:
//
// - each occurrence type present in the call makes one event, in dispatch
//   order; its items are the groups of the first list, then of the second;
// - within a list, the entries that name a product, in input order, fall
//   into groups by the identifier their product UID resolves to; a group
//   opens where its first entry stands, and keeps its entries in order;
// - one UID has one identifier, in every list and every call.
//
// With distinct occurrence ids every entry has one place. Repeated ids, or
// a line that does not show the dispatch order, can leave a choice, which a
// depth-first search with undo settles within a budget of steps; past it
// there is no answer and the caller matches by ids alone.

const UNSET = Symbol("unset");
// Steps the search may take beyond one for each entry.
const BUDGET = 2000000;

// Occurrence ids as a key: lists that hold the same strings in order have
// the same key, anything else a key of its own that matches nothing. Most
// lists hold one id, which is its own key: strings read from the text keep
// their hash, where keys made up for a million entries would not.
function idsKey(ids) {
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === "string")) return Symbol("not ids");
  if (ids.length === 1 && ids[0].charCodeAt(0) !== 0) return ids[0];
  return `\u0000${JSON.stringify(ids)}`;
}

function searchSorted(list, value) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (list[mid] < value) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The open groups by the ids they take next: a key maps to one group's
// number or, where several wait for the same ids, to their sorted numbers.
class Waiting {
  constructor() {
    this.map = new Map();
  }

  groups(key) {
    const at = this.map.get(key);
    return at === undefined ? [] : typeof at === "number" ? [at] : at.slice();
  }

  add(key, group) {
    const at = this.map.get(key);
    if (at === undefined) this.map.set(key, group);
    else if (typeof at === "number") this.map.set(key, at < group ? [at, group] : [group, at]);
    else at.splice(searchSorted(at, group), 0, group);
  }

  remove(key, group) {
    const at = this.map.get(key);
    if (at === group) this.map.delete(key);
    else if (typeof at === "object") {
      const i = searchSorted(at, group);
      if (at[i] === group) at.splice(i, 1);
      if (at.length === 1) this.map.set(key, at[0]);
    }
  }
}

// The keys of a problem's groups and entries, made when its alternative is
// first tried. The index of open groups by their next ids is brought up to
// date only when an entry looks in it: the groups that moved since wait in
// dirty. Most entries repeat a UID already placed and never look.
function prepare(problem) {
  problem.groupKeys = problem.groups.map((group) => group.lists.map(idsKey));
  problem.entryKeys = problem.entries.map((entry) => idsKey(entry.ids));
  problem.waiting = new Waiting();
  problem.indexedAt = new Int32Array(problem.groups.length).fill(-1);
  problem.isDirty = new Uint8Array(problem.groups.length);
  problem.dirty = [];
}

function moved(problem, group) {
  if (problem.isDirty[group]) return;
  problem.isDirty[group] = 1;
  problem.dirty.push(group);
}

// The open groups waiting for key, the index brought up to date first.
function waitingFor(problem, key) {
  const { dirty, isDirty, indexedAt, groupKeys, pos, groups, waiting } = problem;
  for (const group of dirty) {
    isDirty[group] = 0;
    if (indexedAt[group] >= 0) waiting.remove(groupKeys[group][indexedAt[group]], group);
    indexedAt[group] = -1;
    if (group < problem.opened && pos[group] < groups[group].lists.length) {
      waiting.add(groupKeys[group][pos[group]], group);
      indexedAt[group] = pos[group];
    }
  }
  dirty.length = 0;
  return waiting.groups(key);
}

/**
 * The ways a call's events may have come about: one for each order of the
 * types present (orders) that gives each list as many entries as its
 * groups have occurrence lists. events: [{items: [{product, flag,
 * occurrences}]}]; candidates: a map from occurrence type to {first,
 * second}, each a list of {uid, ids} in input order.
 */
export function selectionAlternatives(events, candidates, orders) {
  const alternatives = [];
  for (const order of orders) {
    if (order.length !== events.length) continue;
    const problems = [];
    let fits = true;
    order.forEach((type, e) => {
      for (const list of ["first", "second"]) {
        const groups = [];
        events[e].items.forEach((item, index) => {
          if ((list === "first") === Boolean(item.flag)) groups.push({ item: index, product: item.product ?? null, lists: item.occurrences });
        });
        const entries = candidates.get(type)?.[list] ?? [];
        const total = groups.reduce((sum, group) => sum + group.lists.length, 0);
        if (total !== entries.length) fits = false;
        problems.push({ type, list, event: e, groups, entries });
      }
    });
    if (fits) alternatives.push({ order, problems });
  }
  return alternatives;
}

/**
 * Chooses one alternative per call, and a group for every entry, so that
 * the UIDs resolve alike everywhere and agree with known (a map from UID
 * to identifier, null for the default one). Returns {chosen, places,
 * resolved}: chosen[c] the alternative of call c, places[c][p][i] the
 * {event, item} of entry i of that alternative's problem p, resolved the
 * UIDs' identifiers (known's included); or undefined when nothing fits.
 */
export function solveSelections(calls, known = new Map()) {
  // A call's first step picks its alternative; the steps of the others'
  // problems then pass without doing anything.
  const steps = [];
  const active = new Int32Array(calls.length).fill(-1);
  for (let c = 0; c < calls.length; ++c) {
    if (calls[c].length === 0) return undefined;
    steps.push({ call: c });
    calls[c].forEach((alternative, a) => {
      for (const problem of alternative.problems) {
        problem.assign = new Map();
        problem.pos = new Int32Array(problem.groups.length);
        problem.opened = 0;
        problem.chosen = new Int32Array(problem.entries.length);
        // The ids each group takes in turn, and each entry's, as keys; the
        // open groups by the ids they take next, so that an entry finds
        // its candidates without looking at every group opened so far.
        problem.groupKeys = undefined;
        for (let i = 0; i < problem.entries.length; ++i) steps.push({ call: c, alternative: a, problem, i });
      }
    });
  }
  const product = new Map();
  const productOf = (uid) => (product.has(uid) ? product.get(uid) : known.has(uid) ? known.get(uid) : UNSET);
  const trail = [];
  const frames = [];
  const PASS = [null];
  let spent = 0;

  const options = (step) => {
    if (step.problem === undefined) return calls[step.call].map((alternative, a) => a);
    if (active[step.call] !== step.alternative) return PASS;
    const { problem, i } = step;
    if (problem.groupKeys === undefined) prepare(problem);
    const { uid } = problem.entries[i];
    const key = problem.entryKeys[i];
    const { groups, groupKeys, pos, opened } = problem;
    const placed = problem.assign.get(uid);
    if (placed !== undefined) {
      return pos[placed] < groups[placed].lists.length && groupKeys[placed][pos[placed]] === key ? [placed] : [];
    }
    const wanted = productOf(uid);
    const fits = (g) => wanted === UNSET || wanted === groups[g].product;
    const found = waitingFor(problem, key).filter(fits);
    // The next group opens with an entry whose ids are its first list.
    if (opened < groups.length && groups[opened].lists.length > 0 && groupKeys[opened][0] === key && fits(opened)) found.push(opened);
    return found;
  };
  const apply = (step, option) => {
    ++spent;
    if (step.problem === undefined) {
      active[step.call] = option;
      trail.push(() => {
        active[step.call] = -1;
      });
      return;
    }
    if (option === null) return;
    const { problem, i } = step;
    const { uid } = problem.entries[i];
    problem.chosen[i] = option;
    const opens = option === problem.opened;
    ++problem.pos[option];
    if (opens) ++problem.opened;
    moved(problem, option);
    trail.push(() => {
      --problem.pos[option];
      if (opens) --problem.opened;
      moved(problem, option);
    });
    if (!problem.assign.has(uid)) {
      problem.assign.set(uid, option);
      trail.push(() => problem.assign.delete(uid));
    }
    if (productOf(uid) === UNSET) {
      product.set(uid, problem.groups[option].product);
      trail.push(() => product.delete(uid));
    }
  };

  // Every entry takes one occurrence list of one group, and each problem has
  // as many entries as its groups have lists: once every entry has its
  // place, every group is opened and full.
  let at = 0;
  while (at < steps.length) {
    if (spent > steps.length + BUDGET) return undefined;
    const step = steps[at];
    const found = options(step);
    if (found.length > 0) {
      if (found.length > 1) frames.push({ at, found, next: 1, mark: trail.length });
      apply(step, found[0]);
      ++at;
      continue;
    }
    // Back to the latest choice with another way left.
    const frame = frames.at(-1);
    if (frame === undefined) return undefined;
    while (trail.length > frame.mark) trail.pop()();
    apply(steps[frame.at], frame.found[frame.next++]);
    if (frame.next === frame.found.length) frames.pop();
    at = frame.at + 1;
  }

  const chosen = Array.from(active);
  const places = calls.map((alternatives, c) =>
    alternatives[chosen[c]].problems.map((problem) =>
      Array.from(problem.chosen, (g) => ({ event: problem.event, item: problem.groups[g].item })),
    ),
  );
  const resolved = new Map(known);
  for (const [uid, id] of product) resolved.set(uid, id);
  return { chosen, places, resolved };
}
