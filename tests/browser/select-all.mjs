// A select-all session: one selection call over occurrences of both
// generations, each with its own occurrence id, over a thousand products,
// every one in the resolution table. The large-trace test and the
// measurement of the page both take their traces from `run --echo` of it.
//
//   node tests/browser/select-all.mjs COUNT OUT.json   writes the session

import { writeFileSync } from "node:fs";
import { argv } from "node:process";
import { fileURLToPath } from "node:url";

/** The session of a select-all of count references over products products. */
export function selectAll(count, products = 1000) {
  const resolve = {};
  for (let p = 0; p < products; ++p) resolve[`PRODUCT-${p}`] = `db:${p}`;
  const first = [];
  for (let i = 0; i < count; ++i) {
    const product = `PRODUCT-${i % products}`;
    if (i % 2 === 0) {
      first.push({ type: "Occurrence", payload: { occurrenceIds: [`occ-${i}`], product: { uid: product }, element: { uid: `ELEMENT-${i}` } } });
    } else {
      first.push({
        type: "Occurrence2",
        payload: {
          occurrenceIds: [`occ-${i}`],
          namedRefs: [
            { key: "product", value: JSON.stringify({ uid: product }) },
            { key: "Xel0Element", value: JSON.stringify({ uid: `ELEMENT-${i}` }) },
          ],
        },
      });
    }
  }
  return { resolve, calls: [{ op: "CreateSelectionEvents", first, second: [] }] };
}

if (argv[1] === fileURLToPath(import.meta.url)) {
  const [count, out] = argv.slice(2);
  writeFileSync(out, JSON.stringify(selectAll(Number(count))));
}
