// What the plug-in does by rule rather than by what a call holds: the
// reference types it knows (in the order of its type registry), the keys of
// the named references it reads, and the types each operation ignores.
// Plain data, kept level with the host program's own copy of these rules.

export const KNOWN_TYPES = Object.freeze(["UidObject", "Occurrence", "Occurrence2"]);

export const NAMED_REFERENCE_KEYS = Object.freeze(["product", "ProductContextInfo", "Xel0Element"]);

export const IGNORED_BY_OPERATION = new Map([["CreateKindAEvents", Object.freeze(["Occurrence", "Occurrence2"])]]);
