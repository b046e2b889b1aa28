// Made by payloads/generate.py from payloads/payloads.json: do not edit.
//
// The plug-in's rules as the inspector needs them, plain data.

/** The reference types the plug-in has a type factory for, in the order of its registry. */
export const KNOWN_TYPES = Object.freeze(["UidObject", "Occurrence", "Occurrence2"]);

/** The keys under which an Occurrence2 payload names the objects the plug-in reads. */
export const NAMED_REFERENCE_KEYS = Object.freeze(["product", "ProductContextInfo", "Xel0Element"]);

/** Operation -> the types whose references it ignores by design. */
export const IGNORED_BY_OPERATION = new Map([
  ["CreateKindAEvents", Object.freeze(["Occurrence", "Occurrence2"])],
]);
