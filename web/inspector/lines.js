// Output lines and the files that hold them. A line has "call", "op",
// "host", "assertions" and "providers"; newer hosts add "reads" (every read
// of the call, or only the failed ones), "notes", "durationMs" (how long the
// call took) and, on the event stream and with `run --echo`, "input": the
// call as given. Everything here takes lines without the newer members too.

export const SELECTION_OP = "CreateSelectionEvents";
export const OPERATIONS = Object.freeze(["CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents", SELECTION_OP]);

/** A trace or session text that cannot be read; the message says where. */
export class TraceFormatError extends Error {
  constructor(message) {
    super(message);
    this.name = "TraceFormatError";
  }
}

/** Whether value is a JSON object (not null, not a list). */
export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The reference lists of a call of this operation. */
export function listsOf(op) {
  return op === SELECTION_OP ? ["first", "second"] : ["objects"];
}

/**
 * The message of a line {"error": "..."}, which `run`, /api/run and the
 * event stream of `inspect` end with when a call fails; else undefined.
 */
export function failureOf(value) {
  if (!isObject(value) || typeof value.error !== "string") return undefined;
  for (const key in value) if (key !== "error") return undefined;
  return value.error;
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
  if (value.durationMs !== undefined && !(typeof value.durationMs === "number" && value.durationMs >= 0)) {
    return 'expected "durationMs" to be a number of milliseconds';
  }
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

/**
 * Reads a dropped or chosen file: a trace (one output line per text line, as
 * `run` prints it) or a session document. Returns
 * {kind: "trace", lines, texts, failure} or {kind: "session", session}.
 * A failure line (see failureOf) becomes failure. Throws TraceFormatError
 * naming the file and line.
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
  if (!firstParsed) return readWhole(text, first, name);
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
    const failed = failureOf(value);
    if (failed !== undefined) {
      failure = failed;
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

// A text whose first line is not JSON on its own: a session over lines.
function readWhole(text, first, name) {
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

/** Whether line is a run's line with its session call attached. */
export function isAttached(line) {
  return ATTACHED.has(line);
}
