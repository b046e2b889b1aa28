// A session file made from lines that carry their calls, which `run`
// replays to the same lines; and what a plain `run` prints for such a line.

import { describeCall } from "./describe-call.js";
import { SELECTION_OP, TraceFormatError, isObject } from "./lines.js";
import { rawMember } from "./raw-member.js";
import { solveSelections } from "./selection-match.js";

/**
 * What a plain `run` prints for a line of the event stream or of `run
 * --echo`: no input and no duration, and of the reads only those that
 * failed or have a pair value that failed, with only the failed pairs.
 */
export function asPlainRun(line) {
  const { input, durationMs, ...rest } = line;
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
 * The settings a session needs to replay lines: {checkingLevel, resolve}.
 * Any assertion report means a non-zero checking level; resolve (a Map from
 * UID to identifier) holds what the selection events show (the UIDs whose
 * identifiers reached an item; other UIDs change nothing a line shows).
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
  const resolve = new Map();
  for (const [uid, id] of resolved) if (id !== null && id !== undefined) resolve.set(uid, String(id));
  return { checkingLevel, resolve };
}

// An object's text with its members in order; keys may be any text,
// "__proto__" included, which an object literal would lose.
function objectText(entries) {
  return `{${entries.map(([key, value]) => `${JSON.stringify(key)}: ${JSON.stringify(value)}`).join(", ")}}`;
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
  const table = resolve instanceof Map ? [...resolve] : Object.entries(resolve ?? {});
  // Written by hand so that the raw calls go in as they are.
  let text = `{"checkingLevel": ${checkingLevel}`;
  if (table.length > 0) text += `, "resolve": ${objectText(table)}`;
  text += `, "calls": [${calls.length > 0 ? "\n" : ""}${calls.join(",\n")}]}\n`;
  return text;
}
