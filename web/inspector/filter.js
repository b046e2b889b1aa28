// Which calls the filter bar lets through. Pure, so that the tests of the
// model can hold it too.

const LOWERED = new WeakMap();
// Past this many characters a line is searched as written, case and all:
// a lowered copy of a trace of a million references would double it.
const LOWER_AT_MOST = 16 << 20;

/** The empty filter: every call passes. */
export const NO_FILTER = Object.freeze({ text: "", op: "", type: "", failed: false, notes: false, assertions: false });

/** Whether filter lets nothing out. */
export function isEmptyFilter(filter) {
  return filter.text === "" && filter.op === "" && filter.type === "" && !filter.failed && !filter.notes && !filter.assertions;
}

function searchText(line, text) {
  let lowered = LOWERED.get(line);
  if (lowered === undefined) {
    const whole = text ?? JSON.stringify(line);
    lowered = whole.length <= LOWER_AT_MOST ? whole.toLowerCase() : whole;
    LOWERED.set(line, lowered);
  }
  return lowered;
}

/**
 * Whether the call of summary (from summarizeLine), line and its text (the
 * line as written, when known) passes filter: {text (found anywhere in the
 * line: a UID, a type, a reason), op, type (a reference type the call
 * has), failed, notes, assertions (the call has some)}.
 */
export function passes(filter, summary, line, text) {
  if (filter.op !== "" && summary.op !== filter.op) return false;
  if (filter.failed && summary.failed === 0) return false;
  if (filter.notes && summary.notes === 0) return false;
  if (filter.assertions && summary.assertions === 0) return false;
  if (filter.type !== "" && !summary.types.has(filter.type)) return false;
  if (filter.text !== "") {
    const haystack = searchText(line, text);
    const lowered = haystack.length <= LOWER_AT_MOST;
    if (!haystack.includes(lowered ? filter.text.toLowerCase() : filter.text)) return false;
  }
  return true;
}
