// Prints payloads made by the JavaScript builders, one JSON line each
// ({"name", "type", "payload"}), for the agreement test to read with the
// schemas and with the contracts library: the builders' arguments of the
// shared table that must build, and arguments made at random from a seed.
//
//   node build-payloads.mjs [SEED [COUNT]]

import { readFileSync } from "node:fs";
import { occurrence, occurrence2, uidObject } from "../../web/vornelink.js";

const builders = { UidObject: uidObject, Occurrence: occurrence, Occurrence2: occurrence2 };
const table = JSON.parse(readFileSync(new URL("payloads.json", import.meta.url), "utf8"));
const seed = Number(process.argv[2] ?? 1);
const count = Number(process.argv[3] ?? 200);

function emit(name, ref) {
  process.stdout.write(`${JSON.stringify({ name, type: ref.type, payload: ref.payload })}\n`);
}

for (const c of table.cases) {
  if (c.error !== undefined) continue;
  const args = "args" in c ? c.args : c.contract !== "Occurrence2" && "payload" in c ? c.payload : undefined;
  if (args === undefined) continue;
  emit(`table: ${c.contract} ${c.name}`, builders[c.contract](args));
}

// A small linear congruential generator: the same seed gives the same
// payloads on every machine.
let state = seed >>> 0;
function random() {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return state / 2 ** 32;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const pieces = ["ITEM-1", "", "a", "\u0000", "\"", "\\", "/", "\n", "\t", "\u00e9", "\u20ac", "\ud83d\ude00", "\u2028", "\u007f", "\u0001", "{", "}", "KTMASTER"];
function text() {
  let s = "";
  const n = Math.floor(random() * 5);
  for (let i = 0; i < n; ++i) s += pick(pieces);
  return s;
}
function ref() {
  const r = {};
  for (const member of ["uid", "type", "extra"]) if (random() < 0.6) r[member] = text();
  return r;
}
function ids() {
  return Array.from({ length: Math.floor(random() * 4) }, text);
}
function args(contract) {
  const a = {};
  if (random() < 0.7) a.occurrenceIds = ids();
  const roles = contract === "Occurrence" ? ["product", "element"] : ["product", "productContext", "element"];
  for (const role of roles) if (random() < 0.6) a[role] = ref();
  return a;
}

for (let i = 0; i < count; ++i) {
  emit(`random ${i}: UidObject`, uidObject(ref()));
  emit(`random ${i}: Occurrence`, occurrence(args("Occurrence")));
  emit(`random ${i}: Occurrence2`, occurrence2(args("Occurrence2")));
}
