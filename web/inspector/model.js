// The inspector's model: pure functions from output lines (as `vornelink-host
// run` prints them and `serve` streams them) to what the page shows. Nothing
// in it touches the DOM or the network, so it runs in Node's test runner too.
// Each concern is a module of its own; this one gathers them for the views.
//
//   lines.js              the line format, reading trace and session files
//   ../paths.js           member paths as text and back
//   raw-member.js         a member's text exactly as the host wrote it
//   payloads.js           payload texts, reasons and their bytes
//   describe-call.js      one call as the page shows it
//   describe-selection.js the selection events matched with the references
//   selection-match.js    the search behind that matching
//   export.js             sessions made from lines, and what run prints
//   diff.js               the differences of two traces, as diff finds them
//   plugin-rules.js       what the plug-in does by rule

export { ANY, PathError, formatPath, parsePath } from "../paths.js";
export { OPERATIONS, SELECTION_OP, TraceFormatError, failureOf, isNotRun, lineProblem, listsOf, readTraceText, sessionLines } from "./lines.js";
export { rawMember } from "./raw-member.js";
export { cutAtZero, parseWhy, payloadText, selectionEntry, utf16IndexOfByte } from "./payloads.js";
export { VERDICTS, describeCall, describeReferences, summarizeLine } from "./describe-call.js";
export { asPlainRun, exportSession, inferSettings } from "./export.js";
export { REORDERED, diffText, diffTraces, differencePath, differencePathSet, flattenValue, showValue } from "./diff.js";
