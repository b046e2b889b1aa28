// Payloads as the plug-in got them, and the reasons a payload did not read.

import { isObject } from "./lines.js";
import { KNOWN_TYPES, NAMED_REFERENCE_KEYS } from "./plugin-rules.js";

const [, OCCURRENCE_TYPE] = KNOWN_TYPES;
const [PRODUCT_KEY] = NAMED_REFERENCE_KEYS;

/** The payload text the plug-in got for a payload as given in a call. */
export function payloadText(payload) {
  return typeof payload === "string" ? payload : JSON.stringify(payload);
}

const REASON_PATH =
  /^(?:[A-Za-z_$][\w$]*|\[(?:\d+|"(?:[^"\\]|\\.)*")\])(?:\.[A-Za-z_$][\w$]*|\[(?:\d+|"(?:[^"\\]|\\.)*")\])*$/;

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
  if (colon >= 0 && REASON_PATH.test(head)) return { path: head, message: rest.slice(colon + 2), byte };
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

/** text up to its first zero character, as the host copies a C string. */
export function cutAtZero(text) {
  const zero = text.indexOf("\0");
  return zero < 0 ? text : text.slice(0, zero);
}

/**
 * What a selection entry names, read from its payload the way the plug-in
 * does: {ids, product}, its occurrence ids and its product's UID (the last
 * product pair's, in an Occurrence2), each cut at a zero byte. Null when it
 * does not read. The payload is its text or, as a session may give it, the
 * object itself.
 */
export function selectionEntry(type, payload) {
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
  if (type === OCCURRENCE_TYPE) product = uidOf(value.product);
  else if (Array.isArray(value.namedRefs)) {
    for (const pair of value.namedRefs) {
      if (!isObject(pair) || pair.key !== PRODUCT_KEY || typeof pair.value !== "string") continue;
      try {
        product = uidOf(JSON.parse(pair.value));
      } catch {
        // A pair value that does not read leaves the product as it was.
      }
    }
  }
  return { ids: ids === undefined ? [] : ids.some((id) => id.includes("\0")) ? ids.map(cutAtZero) : ids, product };
}
