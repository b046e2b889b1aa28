// The differences of two traces, as `vornelink-host diff` finds and prints
// them: lines paired by place; a member on one side only, or two values
// that are not alike, is a difference; two lists of one length that hold
// the same elements in another order are one difference, and so are two
// lists of different lengths; ignored member paths are left out of both
// lines first (a member removed, an element made null, so that the places
// of the others hold), and so is each line's "durationMs".

import { ANY, formatPath, parsePath } from "../paths.js";
import { isObject } from "./lines.js";

/** What diff says of two lists that hold the same elements in another order. */
export const REORDERED = "the same elements in another order";

// Members that differ from run to run, never compared.
const NOT_COMPARED = Object.freeze(["durationMs"]);

// Values are shown cut to this many bytes, as diff shows them.
const SHOWN_BYTES = 200;

// Drops what path names from value (see the top).
function leave(value, path, step) {
  const at = path[step];
  const last = step + 1 === path.length;
  if (at === ANY) {
    if (isObject(value) && last) {
      for (const key of Object.keys(value)) delete value[key];
    } else if (Array.isArray(value) && last) value.fill(null);
    else if (isObject(value)) for (const key of Object.keys(value)) leave(value[key], path, step + 1);
    else if (Array.isArray(value)) for (const element of value) leave(element, path, step + 1);
  } else if (typeof at === "number") {
    if (!Array.isArray(value) || at >= value.length) return;
    if (last) value[at] = null;
    else leave(value[at], path, step + 1);
  } else {
    if (!isObject(value) || !Object.hasOwn(value, at)) return;
    if (last) delete value[at];
    else leave(value[at], path, step + 1);
  }
}

// Whether two JSON values are alike, members in the same order.
function alike(x, y) {
  if (x === y) return true;
  if (Array.isArray(x)) {
    if (!Array.isArray(y) || x.length !== y.length) return false;
    for (let i = 0; i < x.length; ++i) if (!alike(x[i], y[i])) return false;
    return true;
  }
  if (!isObject(x) || !isObject(y)) return false;
  const keys = Object.keys(x);
  const others = Object.keys(y);
  if (keys.length !== others.length) return false;
  for (let i = 0; i < keys.length; ++i) if (keys[i] !== others[i] || !alike(x[keys[i]], y[keys[i]])) return false;
  return true;
}

function sameElements(x, y) {
  const left = x.map((element) => JSON.stringify(element)).sort();
  const right = y.map((element) => JSON.stringify(element)).sort();
  return left.every((text, i) => text === right[i]);
}

// Calls add(path, a, b, remark) for each difference below path.
function compare(x, y, path, add) {
  if (alike(x, y)) return;
  if (isObject(x) && isObject(y)) {
    for (const key of Object.keys(x)) {
      path.push(key);
      if (Object.hasOwn(y, key)) compare(x[key], y[key], path, add);
      else add(path, x[key], undefined);
      path.pop();
    }
    for (const key of Object.keys(y)) {
      if (Object.hasOwn(x, key)) continue;
      path.push(key);
      add(path, undefined, y[key]);
      path.pop();
    }
    return;
  }
  if (Array.isArray(x) && Array.isArray(y) && x.length === y.length) {
    if (sameElements(x, y)) {
      add(path, x, y, REORDERED);
      return;
    }
    for (let i = 0; i < x.length; ++i) {
      path.push(i);
      compare(x[i], y[i], path, add);
      path.pop();
    }
    return;
  }
  add(path, x, y);
}

// The line with what is not compared left out, copied when anything is.
function compared(line, patterns) {
  const copy = structuredClone(line);
  for (const member of NOT_COMPARED) delete copy[member];
  for (const pattern of patterns) leave(copy, pattern, 0);
  return copy;
}

// The call's number as a line gives it, else its place.
function callNumber(a, b, place) {
  for (const line of [a, b]) if (isObject(line) && Number.isInteger(line.call) && line.call >= 0) return line.call;
  return place;
}

/**
 * Compares two traces line by line, in order. Each pair gets a status
 * ("same", "differ", "only-a", "only-b") and its differences as
 * {path (segments), a, b, remark}, a or b undefined where a member is
 * missing on that side. ignore holds member paths (text or segments).
 * At most limit differences are kept per call; count holds them all.
 */
export function diffTraces(a, b, { ignore = [], limit = 20000 } = {}) {
  const patterns = ignore.map((pattern) => (typeof pattern === "string" ? parsePath(pattern) : pattern));
  const calls = [];
  for (let place = 0; place < Math.max(a.length, b.length); ++place) {
    const lineA = a[place];
    const lineB = b[place];
    const call = callNumber(lineA, lineB, place);
    const differences = [];
    let count = 0;
    let status;
    if (lineA === undefined || lineB === undefined) status = lineA === undefined ? "only-b" : "only-a";
    else {
      compare(compared(lineA, patterns), compared(lineB, patterns), [], (path, x, y, remark) => {
        ++count;
        if (differences.length < limit) differences.push({ path: path.slice(), a: x, b: y, remark });
      });
      status = count === 0 ? "same" : "differ";
    }
    calls.push({ index: place, call, status, op: lineA?.op ?? lineB?.op, a: lineA, b: lineB, differences, count });
  }
  const summary = { calls: 0, differing: 0, differences: 0, onlyInA: 0, onlyInB: 0 };
  for (const call of calls) {
    if (call.status === "only-a") ++summary.onlyInA;
    else if (call.status === "only-b") ++summary.onlyInB;
    else {
      ++summary.calls;
      summary.differences += call.count;
      if (call.count > 0) ++summary.differing;
    }
  }
  return {
    calls,
    differing: calls.filter((call) => call.status !== "same").length,
    total: summary.differences,
    agree: summary.differing === 0 && summary.onlyInA === 0 && summary.onlyInB === 0,
    summary: summaryText(summary),
  };
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// diff's last line, without its newline.
function summaryText({ calls, differing, differences, onlyInA, onlyInB }) {
  if (differing === 0 && onlyInA === 0 && onlyInB === 0) return `the traces agree: ${plural(calls, "call")}`;
  let line = "the traces differ: ";
  if (differing > 0) line += `${differing} of ${plural(calls, "call")} differ (${plural(differences, "difference")})`;
  else line += `${plural(calls, "call")} ${calls === 1 ? "agrees" : "agree"}`;
  if (onlyInA > 0) line += `, ${plural(onlyInA, "call")} only in A`;
  if (onlyInB > 0) line += `, ${plural(onlyInB, "call")} only in B`;
  return line;
}

const encoder = new TextEncoder();

/** A value as diff shows it: JSON, cut to 200 bytes; "(none)" where missing. */
export function showValue(value) {
  if (value === undefined) return "(none)";
  const text = JSON.stringify(value);
  const bytes = encoder.encode(text);
  if (bytes.length <= SHOWN_BYTES) return text;
  let cut = SHOWN_BYTES;
  while (cut > 0 && (bytes[cut] & 0xc0) === 0x80) --cut;
  return `${new TextDecoder().decode(bytes.subarray(0, cut))}\u2026 (${bytes.length} bytes)`;
}

/** A difference's path as diff names it. */
export function differencePath(difference) {
  return difference.path.length === 0 ? "(the line)" : formatPath(difference.path);
}

/** What `vornelink-host diff` prints for a result of diffTraces. */
export function diffText(result) {
  let text = "";
  for (const call of result.calls) {
    if (call.status === "only-a" || call.status === "only-b") {
      text += `call ${call.call}: only in ${call.status === "only-a" ? "A" : "B"}\n`;
      continue;
    }
    for (const difference of call.differences) {
      text += `call ${call.call}, ${differencePath(difference)}:${difference.remark ? ` ${difference.remark}` : ""}\n`;
      text += `  - ${showValue(difference.a)}\n  + ${showValue(difference.b)}\n`;
    }
  }
  return `${text}${result.summary}\n`;
}

/**
 * A JSON value as rows for a side-by-side view: each row
 * {path (segments), depth, key, text, close}. Containers give a row that
 * opens them and one that closes them.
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

/** The set of each difference's path and every path above it, as texts. */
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
