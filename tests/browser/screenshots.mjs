// Makes the README's pictures of the inspector, light and dark: the shared
// scene's first call with its dropped payload open, and two builds' traces
// compared.
//
//   VORNELINK_HOST=build/dev/tools/vornelink-host/vornelink-host \
//     node tests/browser/screenshots.mjs [FOLDER]      (default: docs)

import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { argv } from "node:process";

import { EXAMPLES, HOST, SOURCE_DIR, dropFiles } from "./browser.mjs";
import { showCall, startScene } from "./scenario.mjs";

const folder = resolve(SOURCE_DIR, argv[2] ?? "docs");

function run(session) {
  const result = spawnSync(HOST, ["run", "--echo", "-"], { input: JSON.stringify(session), encoding: "utf8" });
  if (result.status !== 0) throw new Error(result.stderr);
  return result.stdout;
}

async function both(page, name) {
  for (const theme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: theme }]);
    await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, {}, theme);
    const file = join(folder, `screenshot-${name}${theme === "dark" ? "-dark" : ""}.png`);
    await page.screenshot({ path: file });
    console.log(file);
  }
}

const scene = await startScene();
try {
  const { page } = scene;
  await page.setViewport({ width: 1400, height: 860 });
  await showCall(page, 0);
  await page.click('[data-testid="ref-row"][data-verdict="failed"]');
  await both(page, "calls");

  // Two builds of the tour: B dispatches call 1's references the other way.
  const session = JSON.parse(readFileSync(join(EXAMPLES, "tour.json"), "utf8"));
  session.calls[1].objects = session.calls[1].objects.slice(0, 2);
  const a = join(scene.folder, "build-a.jsonl");
  const b = join(scene.folder, "build-b.jsonl");
  writeFileSync(a, run(session));
  session.calls[1].objects.reverse();
  writeFileSync(b, run(session));
  await dropFiles(page, [a, b]);
  await page.waitForSelector('[data-testid="diff-row"]');
  await page.click('[data-testid="next-difference"]');
  await both(page, "compare");
} finally {
  await scene.close();
}
