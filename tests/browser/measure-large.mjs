// Measures the inspector on a large trace as a person meets it: the time
// from the drop to the first rows, and from choosing the call again to its
// rows. Prints the figures; asserts nothing (the large test holds a bound).
//
//   VORNELINK_HOST=build/dev/tools/vornelink-host/vornelink-host \
//     taskset -c 0,1 node tests/browser/measure-large.mjs TRACE.jsonl [RUNS]

import { argv } from "node:process";

import { dropFiles, launchBrowser, openInspector, startServer } from "./browser.mjs";
import { chooseCallAgain, firstRowsAfterDrop } from "./large-trace.mjs";

const [trace, runs = "1"] = argv.slice(2);
const server = await startServer();
const launched = await launchBrowser();
try {
  for (let run = 0; run < Number(runs); ++run) {
    const page = await openInspector(launched.browser, server);
    const first = await firstRowsAfterDrop(page, await dropFiles(page, [trace]));
    const again = await chooseCallAgain(page);
    console.log(`run ${run + 1}: first rows ${Math.round(first.elapsed)} ms after the drop (${first.marks}); chosen again: rows after ${Math.round(again)} ms`);
    await page.close();
  }
} finally {
  await launched.close();
  await server.stop();
}
