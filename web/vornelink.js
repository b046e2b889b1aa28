// The web side of vornelink: builders for the object references a web
// client reports, and a client of `vornelink-host serve`.
//
// The builders check what they build: a payload they return is one the
// host's contracts library reads, member for member. A wrong argument
// throws a TypeError that names its path ("product.uid: expected a string,
// got number"). They also refuse members the contracts do not have, which
// the host would ignore without a word.
//
// The client sends each call to the server as one request and resolves with
// the server's answer; errors of the host reject with the host's message.

import { appendIndex, appendMember } from "./paths.js";

// --- Made by payloads/generate.py from payloads/payloads.json: do not edit. ---

/** The reference type names, as the contracts library defines them. */
export const UID_TYPE = "UidObject";
export const OCCURRENCE_TYPE = "Occurrence";
export const OCCURRENCE2_TYPE = "Occurrence2";

/** The keys under which an Occurrence2 payload names its objects. */
export const NAMED_REF_KEYS = Object.freeze({
  product: "product",
  productContext: "ProductContextInfo",
  element: "Xel0Element",
});

// Each type's payload members in the order built: [name, kind, type] with
// kind "string", "strings", "object" (a payload of the type) or "objects".
const CONTRACT_MEMBERS = Object.freeze({
  UidObject: [["uid", "string"], ["type", "string"], ["extra", "string"]],
  Occurrence: [["occurrenceIds", "strings"], ["product", "object", "UidObject"], ["element", "object", "UidObject"]],
  Occurrence2: [["occurrenceIds", "strings"], ["namedRefs", "objects"]],
});

// The builders' arguments, in their order: the members, with one argument per
// role in place of the named references.
const BUILDER_ARGS = Object.freeze({
  UidObject: ["uid", "type", "extra"],
  Occurrence: ["occurrenceIds", "product", "element"],
  Occurrence2: ["occurrenceIds", "product", "productContext", "element"],
});

// --- End of what payloads/generate.py made. ---

// A surrogate that is not half of a pair: JSON.stringify writes it as an
// escape that no UTF-8 reader accepts.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function describe(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "object") {
    const proto = Object.getPrototypeOf(value);
    if (proto === null || proto === Object.prototype) return "object";
    const name = proto.constructor && proto.constructor.name;
    return name && name !== "Object" ? `${name} object` : "object with a prototype of its own";
  }
  return typeof value;
}

function fail(path, message) {
  throw new TypeError(`${path}: ${message}`);
}


function checkString(value, path) {
  if (typeof value !== "string") fail(path, `expected a string, got ${describe(value)}`);
  const lone = LONE_SURROGATE.exec(value);
  if (lone) fail(path, `expected well-formed text, got a lone surrogate at index ${lone.index}`);
  return value;
}

function checkObject(value, path, members) {
  const kind = describe(value);
  if (kind !== "object") fail(path === "" ? "argument" : path, `expected an object, got ${kind}`);
  for (const key of Object.keys(value)) {
    if (!members.includes(key)) {
      fail(appendMember(path, key), `unknown member; expected ${members.slice(0, -1).join(", ")} or ${members.at(-1)}`);
    }
  }
  return value;
}

function checkStrings(value, path) {
  if (!Array.isArray(value)) fail(path, `expected a list of strings, got ${describe(value)}`);
  // Indexes, not for-of: a hole is an element too.
  for (let i = 0; i < value.length; ++i) checkString(value[i], appendIndex(path, i));
  return Array.from(value);
}

// A payload of the contract of type: the members that are given, checked,
// in the contract's order.
function build(value, path, type) {
  const members = CONTRACT_MEMBERS[type];
  checkObject(value, path, members.map(([name]) => name));
  const payload = {};
  for (const [name, kind, of] of members) {
    if (value[name] === undefined) continue;
    const at = appendMember(path, name);
    if (kind === "string") payload[name] = checkString(value[name], at);
    else if (kind === "strings") payload[name] = checkStrings(value[name], at);
    else if (kind === "object") payload[name] = build(value[name], at, of);
    else fail(at, "a list of objects is built by its own builder");
  }
  return payload;
}

/** A reference to a data-management object identified by its UID. */
export function uidObject(object) {
  return { type: UID_TYPE, payload: JSON.stringify(build(object, "", UID_TYPE)) };
}

/**
 * A reference to a selected occurrence of the older generation: product and
 * element as objects, no product context.
 */
export function occurrence(selection) {
  return { type: OCCURRENCE_TYPE, payload: JSON.stringify(build(selection, "", OCCURRENCE_TYPE)) };
}

/**
 * A reference to a selected occurrence of the newer generation. Product,
 * product context and element become named references under the keys the
 * plug-in looks up, each value the object's JSON text.
 */
export function occurrence2(selection) {
  checkObject(selection, "", BUILDER_ARGS[OCCURRENCE2_TYPE]);
  const roles = Object.keys(NAMED_REF_KEYS);
  const plain = Object.fromEntries(Object.entries(selection).filter(([name]) => !roles.includes(name)));
  const payload = build(plain, "", OCCURRENCE2_TYPE);
  const namedRefs = [];
  for (const role of roles) {
    if (selection[role] === undefined) continue;
    namedRefs.push({ key: NAMED_REF_KEYS[role], value: JSON.stringify(build(selection[role], role, UID_TYPE)) });
  }
  if (namedRefs.length > 0) payload.namedRefs = namedRefs;
  return { type: OCCURRENCE2_TYPE, payload: JSON.stringify(payload) };
}

// --- The client -------------------------------------------------------------

const MAX_CODE = 4294967295;

function checkRefs(refs, path) {
  if (!Array.isArray(refs)) fail(path, `expected a list of references, got ${describe(refs)}`);
  const checked = [];
  for (let i = 0; i < refs.length; ++i) {
    const at = appendIndex(path, i);
    const ref = refs[i];
    checkObject(ref, at, ["type", "payload"]);
    const type = checkString(ref.type, `${at}.type`);
    // A payload string goes as it stands, so that broken payloads can be
    // sent on purpose; an object or list is written out as JSON text by the
    // server.
    const payload = ref.payload;
    if (typeof payload === "string") {
      checkString(payload, `${at}.payload`);
    } else if (payload === null || typeof payload !== "object") {
      fail(`${at}.payload`, `expected JSON text as a string, an object or a list, got ${describe(payload)}`);
    }
    checked.push({ type, payload });
  }
  return checked;
}

function checkCode(code) {
  if (typeof code !== "number" || !Number.isInteger(code) || code < 0 || code > MAX_CODE) {
    fail("code", `expected an integer from 0 to ${MAX_CODE}, got ${typeof code === "number" ? code : describe(code)}`);
  }
  return code;
}

/** An error the host or the server answered with. */
export class HostError extends Error {
  constructor(message, { status, lines } = {}) {
    super(message);
    this.name = "HostError";
    /** The HTTP status of the answer. */
    this.status = status;
    /** For run(): the lines of the calls made before the one that failed. */
    if (lines !== undefined) this.lines = lines;
  }
}

function isErrorLine(line) {
  return describe(line) === "object" && typeof line.error === "string" && Object.keys(line).length === 1;
}

function errorFromText(status, text) {
  try {
    const body = JSON.parse(text);
    if (isErrorLine(body)) return new HostError(body.error, { status });
  } catch {
    // Not the server's JSON: say what came back.
  }
  const shown = text.length > 200 ? `${text.slice(0, 200)}…` : text;
  return new HostError(`HTTP ${status}${shown ? `: ${shown}` : ""}`, { status });
}

async function errorOf(response) {
  return errorFromText(response.status, await response.text());
}

function parseLines(text) {
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line));
}

// Splits a Server-Sent Events stream into events: calls onEvent with the
// data of each event (its data lines joined) and its id, if any.
export function createEventParser(onEvent) {
  let buffer = "";
  let data = [];
  let id;
  // A CR that ended the last chunk may be the first half of a CRLF.
  let afterCR = false;
  return (chunk) => {
    buffer += chunk;
    if (afterCR && buffer.startsWith("\n")) buffer = buffer.slice(1);
    afterCR = false;
    let end;
    while ((end = buffer.search(/\r\n|\r|\n/)) >= 0) {
      const line = buffer.slice(0, end);
      const crlf = buffer.startsWith("\r\n", end);
      afterCR = !crlf && buffer[end] === "\r" && end === buffer.length - 1;
      buffer = buffer.slice(end + (crlf ? 2 : 1));
      if (line === "") {
        // As in a browser, an event without data is not dispatched.
        const joined = data.join("\n");
        if (joined !== "" || data.length > 1) onEvent({ data: joined, id });
        data = [];
        id = undefined;
        continue;
      }
      if (line.startsWith(":")) continue;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "data") data.push(value);
      else if (field === "id") id = value;
    }
  };
}

function defaultLocation() {
  return typeof location === "object" && location !== null && typeof location.href === "string" ? location : undefined;
}

/**
 * A client of `vornelink-host serve` at url, with the token it printed. In a
 * page the server serves, both may be left out: the page's origin and the
 * token in the address's fragment (#token=...) are taken.
 */
export function connect({ url, token } = {}) {
  const here = defaultLocation();
  if (url === undefined && here) url = new URL("/", here.href).href;
  if (token === undefined && here) token = new URLSearchParams(here.hash.replace(/^#/, "")).get("token") ?? undefined;
  if (url === undefined) {
    fail("url", "not given: outside a page that vornelink-host serve serves, pass connect({ url, token }) with the url and token from the line serve printed");
  }
  checkString(url, "url");
  if (token === undefined) {
    fail("token", here
      ? "not given, and the page's address has no #token=...: open the address serve printed on standard error, or pass connect({ url, token })"
      : "not given: pass connect({ url, token }) with the token from the line serve printed");
  }
  checkString(token, "token");
  const base = new URL(url);
  if (!base.pathname.endsWith("/")) base.pathname += "/";
  const headers = { Authorization: `Bearer ${token}` };

  function post(path, body) {
    return reach(base, new URL(path, base), {
      method: "POST",
      headers: { ...headers, "Content-Type": "application/json" },
      body: typeof body === "string" ? body : JSON.stringify(body),
    });
  }

  async function call(body) {
    const response = await post("api/calls", body);
    if (!response.ok) throw await errorOf(response);
    return response.json();
  }

  return {
    url: base.href,

    async kindA(refs) {
      return call({ op: "CreateKindAEvents", objects: checkRefs(refs, "refs") });
    },

    async kindB(refs, code) {
      return call({ op: "CreateKindBEvents", code: checkCode(code), objects: checkRefs(refs, "refs") });
    },

    async kindC(refs) {
      return call({ op: "CreateKindCEvents", objects: checkRefs(refs, "refs") });
    },

    async selectionChanged(first, second) {
      return call({ op: "CreateSelectionEvents", first: checkRefs(first, "first"), second: checkRefs(second, "second") });
    },

    async run(session) {
      if (typeof session !== "string" && describe(session) !== "object") {
        fail("session", `expected a session object or its JSON text, got ${describe(session)}`);
      }
      const response = await post("api/run", session);
      const text = await response.text();
      let lines;
      try {
        lines = parseLines(text);
      } catch {
        throw errorFromText(response.status, text);
      }
      const last = lines.at(-1);
      if (isErrorLine(last)) throw new HostError(last.error, { status: response.status, lines: lines.slice(0, -1) });
      if (!response.ok) throw errorFromText(response.status, text);
      return lines;
    },

    onTrace(callback, { since, onError } = {}) {
      if (typeof callback !== "function") fail("callback", `expected a function, got ${describe(callback)}`);
      if (since !== undefined && !(Number.isInteger(since) && since >= 0)) {
        fail("since", `expected a call number (an integer from 0), got ${typeof since === "number" ? since : describe(since)}`);
      }
      // Each line carries its call number: a stream that starts over after
      // a reconnection gives nothing twice.
      let next = since ?? 0;
      let seen = since === undefined ? -1 : since - 1;
      const deliver = (data) => {
        let line;
        try {
          line = JSON.parse(data);
        } catch {
          line = undefined;
        }
        if (describe(line) !== "object") {
          onError?.(new HostError(`the trace sent something that is not an output line: ${data.slice(0, 200)}`));
          return;
        }
        if (Number.isInteger(line.call)) {
          if (line.call <= seen) return;
          seen = line.call;
          next = line.call + 1;
        }
        callback(line);
      };
      const traceUrl = () => {
        const address = new URL("api/trace", base);
        address.searchParams.set("token", token);
        if (since !== undefined || seen >= 0) address.searchParams.set("since", String(next));
        return address;
      };
      return typeof EventSource === "function"
        ? traceWithEventSource(traceUrl, deliver, onError)
        : traceWithFetch(base, traceUrl, deliver, onError);
    },
  };
}

// fetch, with a failure to connect told as what it means for this client.
async function reach(base, address, init) {
  try {
    return await fetch(address, init);
  } catch (error) {
    if (error?.name === "AbortError") throw error;
    const code = error?.cause?.code;
    const message = code === "ECONNREFUSED"
      ? `no vornelink-host serve answers at ${base.href} (connection refused): start it, and pass the url it printed`
      : `cannot reach vornelink-host serve at ${base.href} (${code ?? error?.message ?? error})`;
    throw new Error(message, { cause: error });
  }
}

function traceWithEventSource(traceUrl, deliver, onError) {
  let source;
  let stopped = false;
  let delay = 250;
  const open = () => {
    source = new EventSource(traceUrl());
    source.onopen = () => {
      delay = 250;
    };
    source.onmessage = (event) => deliver(event.data);
    source.onerror = () => {
      // Opened again by hand rather than by the browser, so that it starts
      // from the next call instead of where it first started.
      source.close();
      if (stopped) return;
      onError?.(new HostError("the trace connection failed; opening it again"));
      setTimeout(() => {
        if (!stopped) open();
      }, delay);
      delay = Math.min(delay * 2, 30000);
    };
  };
  open();
  return () => {
    stopped = true;
    source.close();
  };
}

// Node has no EventSource: the stream is read through fetch, and opened
// again, from the next call, when it ends while still wanted.
function traceWithFetch(base, traceUrl, deliver, onError) {
  const controller = new AbortController();
  let stopped = false;
  (async () => {
    let delay = 250;
    while (!stopped) {
      try {
        const response = await reach(base, traceUrl(), {
          headers: { Accept: "text/event-stream" },
          signal: controller.signal,
        });
        if (!response.ok) throw await errorOf(response);
        delay = 250;
        const decoder = new TextDecoder();
        const feed = createEventParser((event) => deliver(event.data));
        const reader = response.body.getReader();
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          feed(decoder.decode(value, { stream: true }));
        }
        if (!stopped) onError?.(new HostError("the trace stream ended; opening it again"));
      } catch (error) {
        if (stopped) return;
        onError?.(error);
        // The server refused: asking again changes nothing.
        if (error instanceof HostError && error.status >= 400 && error.status < 500) return;
      }
      if (stopped) return;
      await new Promise((resolve) => setTimeout(resolve, delay));
      delay = Math.min(delay * 2, 5000);
    }
  })();
  return () => {
    stopped = true;
    controller.abort();
  };
}
