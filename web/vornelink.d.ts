// Declarations of vornelink.js: builders of the object references a web
// client reports to the vornelink plug-in, and a client of
// `vornelink-host serve`.

// --- References and their payloads -----------------------------------------

// --- Made by payloads/generate.py from payloads/payloads.json: do not edit. ---

/** The reference type of a data-management object identified by its UID. */
export const UID_TYPE: "UidObject";
/** The reference type of an occurrence of the older generation. */
export const OCCURRENCE_TYPE: "Occurrence";
/** The reference type of an occurrence of the newer generation. */
export const OCCURRENCE2_TYPE: "Occurrence2";

/** The keys under which an Occurrence2 payload names its objects. */
export const NAMED_REF_KEYS: Readonly<{
  /** The product that holds the occurrence. */
  product: "product";
  /** The product context. */
  productContext: "ProductContextInfo";
  /** The occurrence element. */
  element: "Xel0Element";
}>;

/** A browser-interop object reference: what the host's factory receives. */
export interface ObjectRef<Type extends string = string> {
  /** Selects the plug-in's type factory; other types are skipped. */
  type: Type;
  /** The object as JSON text, read by the host's contracts library. */
  payload: string;
}

/**
 * A data-management object. Every member may be left out; on the host side a
 * member left out is an empty string.
 */
export interface UidObjectArgs {
  /** The object's UID: what the host's event service receives (cut at a zero character). */
  uid?: string;
  /** The object's type name; selection changes leave out "KTMASTER" and "KTALTREP". */
  type?: string;
  /** Carried along with the object, never read by the plug-in. */
  extra?: string;
}

/** A selected occurrence of the older generation (no product context). */
export interface OccurrenceArgs {
  /** The strings that identify the occurrence, handed on unchanged. */
  occurrenceIds?: readonly string[];
  /** The product that holds the occurrence; a selection change resolves its UID. */
  product?: UidObjectArgs;
  /** The occurrence element: its UID is what kind B and C events are made for. */
  element?: UidObjectArgs;
}

/** A selected occurrence of the newer generation. */
export interface Occurrence2Args {
  /** The strings that identify the occurrence, handed on unchanged. */
  occurrenceIds?: readonly string[];
  /** The product that holds the occurrence: the named reference "product". */
  product?: UidObjectArgs;
  /** The product context: the named reference "ProductContextInfo". */
  productContext?: UidObjectArgs;
  /** The occurrence element: the named reference "Xel0Element". */
  element?: UidObjectArgs;
}

// --- End of what payloads/generate.py made. ---

/**
 * A reference to a data-management object. Throws a TypeError naming the
 * path of a wrong argument ("uid: expected a string, got number"), or of a
 * member the contract does not have.
 */
export function uidObject(object: UidObjectArgs): ObjectRef<"UidObject">;

/** A reference to an occurrence of the older generation. Throws a TypeError as uidObject does. */
export function occurrence(selection: OccurrenceArgs): ObjectRef<"Occurrence">;

/**
 * A reference to an occurrence of the newer generation: product, product
 * context and element become named references under the keys the plug-in
 * looks up, each value the object's JSON text. Throws a TypeError as
 * uidObject does.
 */
export function occurrence2(selection: Occurrence2Args): ObjectRef<"Occurrence2">;

// --- What the host answers ---------------------------------------------------

/** A call the plug-in made of a host service. */
export type HostCall =
  | { service: "event"; op: "CreateUidKindAEvents" | "CreateUidKindCEvents"; uids: string[] }
  | { service: "event"; op: "CreateUidKindBEvents"; code: number; uids: string[] }
  | { service: "event"; op: "CreateContextKindBEvents"; code: number; objects: ObjectWithContext[] }
  | { service: "event"; op: "CreateContextKindCEvents"; objects: ObjectWithContext[] }
  | { service: "event"; op: "CreateUidSelectionEvents"; first: string[]; second: string[] }
  | { service: "webapp"; op: "ResolveObjects"; uids: string[] };

/** An occurrence as the event service receives it. */
export interface ObjectWithContext {
  /** The element's UID. */
  uid: string;
  /** "productContext" to the product context's UID. */
  contextUids: Record<string, string>;
}

/** An assertion report the plug-in made for a payload that did not parse. */
export interface AssertionReport {
  /** The source unit that parsed the payload. */
  file: string;
  /** The line of the parse. */
  line: number;
  /** The report's format, "%s". */
  format: string;
  /** The format applied: "success". */
  text: string;
}

/** An event: made by the event service (op) or the plug-in's own selection event (data). */
export interface HostEvent {
  /** 1 kind A, 2 kind B, 3 kind C, 4 selection changed, 16 occurrence selection changed. */
  type: number;
  /** 1 for the event service's events, 201603 for the occurrence-selection event. */
  version: number;
  /** The event-service operation the event was made for. */
  op?: string;
  /** The items of an occurrence-selection event. */
  data?: Array<{
    /** The identifier the product resolved to; null when it did not resolve. */
    product: string | null;
    /** true for the first list, false for the second. */
    flag: boolean;
    /** The occurrence ids of each occurrence of the product. */
    occurrences: string[][];
  }>;
}

/** One event provider with its newest event. */
export interface Provider {
  /** The event type. */
  eventType: number;
  /** The provider's newest event, or null. */
  event: HostEvent | null;
}

/** The providers of one event type, merged. */
export interface Aggregation {
  /** The event type. */
  eventType: number;
  /** The providers merged, in the order they were made. */
  providers: Provider[];
}

/** What one call did: one line of `vornelink-host run`. */
export interface OutputLine {
  /** The call's number, from 0. */
  call: number;
  /** The factory operation. */
  op: "CreateKindAEvents" | "CreateKindBEvents" | "CreateKindCEvents" | "CreateSelectionEvents";
  /** The calls the host's services received, in order. */
  host: HostCall[];
  /** The plug-in's assertion reports. */
  assertions: AssertionReport[];
  /** The providers the host got back. */
  providers: Array<Aggregation | Provider>;
  /** The payload reads that failed (every read with `run --echo` and on the event stream), each with its reason. */
  reads: PayloadRead[];
  /** What the plug-in by its rules passed over without a word. */
  notes: Note[];
  /** How long the plug-in took over the call, in milliseconds; only on echoed lines and the event stream. */
  durationMs?: number;
  /** The call as it was given, payloads as the plug-in got them; only on echoed lines and the event stream. */
  input?: SessionCall;
}

/** Where a reference is in its call. */
export interface RefAt {
  /** "objects", or "first" or "second" of a selection change. */
  list: "objects" | "first" | "second";
  /** The reference's place in its list, from 0. */
  ref: number;
}

/** One read of a payload by the contracts library. */
export interface PayloadRead {
  /** The reference's list; absent only when a call's reads do not fit its references. */
  list?: RefAt["list"];
  /** The reference's place in its list; absent with `list`. */
  ref?: number;
  /** The reference type whose payload contract was read. */
  contract: string;
  /** Whether the payload read; one that did not is skipped. */
  ok: boolean;
  /** Why it was refused: the member's path, what was wrong and the byte, e.g. "uid: expected a string, got a number, at byte 8". */
  why?: string;
  /** The reads of the payload's named references. */
  pairs?: Array<{ key: string; ok: boolean; why?: string }>;
}

/** Something the plug-in passed over without a word. */
export interface Note {
  /** What kind of thing was passed over. */
  kind: "unknown-type" | "ignored-by-operation" | "left-out-of-groups";
  /** The note as a sentence. */
  text: string;
  /** The reference type the note is about. */
  type?: string;
  /** The references concerned. */
  refs: RefAt[];
  /** The known type name closest to an unknown one, when one is close. */
  closest?: string;
}

/** A reference as a session holds it: the payload may also be an object or a list. */
export interface SessionRef {
  /** The reference type. */
  type: string;
  /** JSON text, sent as it stands; an object or a list is written out as JSON text. */
  payload: string | object | unknown[];
}

/** A session document, as `vornelink-host run` reads it. */
export interface Session {
  /** The schema's address, for editors. */
  $schema?: string;
  /** The host's checking level: when not 0, payloads that do not parse are reported. */
  checkingLevel?: number;
  /** UID to identifier text, for the web-application service. */
  resolve?: Record<string, string>;
  /** Makes the N-th host-service point throw. */
  failServicePointAt?: number;
  /** The calls, in order. */
  calls: SessionCall[];
}

/** One call of a session. */
export type SessionCall =
  | { op: "CreateKindAEvents" | "CreateKindCEvents"; objects: SessionRef[] }
  | { op: "CreateKindBEvents"; code: number; objects: SessionRef[] }
  | { op: "CreateSelectionEvents"; first: SessionRef[]; second: SessionRef[] };

// --- The client --------------------------------------------------------------

/** An error the server answered with: its message is the host's. */
export class HostError extends Error {
  name: "HostError";
  /** The HTTP status of the answer. */
  status?: number;
  /** For run(): the lines of the calls made before the one that failed. */
  lines?: OutputLine[];
}

/** Options of onTrace. */
export interface TraceOptions {
  /** Start at this call number (the server sends the lines it kept from there); default: from now. */
  since?: number;
  /** Told when the stream fails or ends; it is opened again from the next call. */
  onError?: (error: Error) => void;
}

/** A client of one `vornelink-host serve`. */
export interface Client {
  /** The server's address, ending in "/". */
  readonly url: string;
  /** CreateKindAEvents with refs; resolves with the call's output line. */
  kindA(refs: readonly (ObjectRef | SessionRef)[]): Promise<OutputLine>;
  /** CreateKindBEvents with refs and a 32-bit code (0 to 4294967295). */
  kindB(refs: readonly (ObjectRef | SessionRef)[], code: number): Promise<OutputLine>;
  /** CreateKindCEvents with refs. */
  kindC(refs: readonly (ObjectRef | SessionRef)[]): Promise<OutputLine>;
  /** CreateSelectionEvents with the two lists of a selection change. */
  selectionChanged(
    first: readonly (ObjectRef | SessionRef)[],
    second: readonly (ObjectRef | SessionRef)[],
  ): Promise<OutputLine>;
  /**
   * Replays a whole session (its own checking level and resolution table,
   * calls numbered from 0); resolves with its lines. A failed call rejects
   * with a HostError that holds the lines before it.
   */
  run(session: Session | string): Promise<OutputLine[]>;
  /** Calls callback with every line of /api/calls as it is made, for every client; returns the unsubscribe function. */
  onTrace(callback: (line: OutputLine) => void, options?: TraceOptions): () => void;
}

/**
 * A client of `vornelink-host serve` at url, with the token it printed. In a
 * page the server serves, both may be left out: the page's origin and the
 * token in the address's fragment (#token=...) are taken.
 */
export function connect(options?: { url?: string; token?: string }): Client;

/** Splits a Server-Sent Events stream fed in chunks into events. */
export function createEventParser(onEvent: (event: { data: string; id?: string }) => void): (chunk: string) => void;
