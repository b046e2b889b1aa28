// The shared tables of cases: every pair of traces in tests/cases/diff.json
// through the built program (`vornelink-host diff`, as a process) and
// through the inspector's model, which must both print what the case
// expects; and every member path in tests/cases/paths.json both ways.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ANY, PathError, formatPath, parsePath } from "../../web/paths.js";
import { diffText, diffTraces } from "../../web/inspector/model.js";

const CASES = resolve(dirname(fileURLToPath(import.meta.url)), "../cases");
const HOST = process.env.VORNELINK_HOST;
const NO_HOST = HOST ? false : "VORNELINK_HOST is not set: the program's side is not checked";
const diffCases = JSON.parse(readFileSync(join(CASES, "diff.json"), "utf8")).cases;
const paths = JSON.parse(readFileSync(join(CASES, "paths.json"), "utf8"));
const folder = mkdtempSync(join(tmpdir(), "vornelink-cases-"));
after(() => rmSync(folder, { recursive: true, force: true }));

const segmentsOf = (segments) => segments.map((segment) => (typeof segment === "object" ? ANY : segment));

function traceFile(name, lines) {
  const file = join(folder, name);
  writeFileSync(file, lines.map((line) => `${JSON.stringify(line)}\n`).join(""));
  return file;
}

function programDiff(a, b, ignore) {
  const result = spawnSync(HOST, ["diff", ...ignore.map((path) => `--ignore=${path}`), a, b], { encoding: "utf8" });
  return { status: result.status, text: result.stdout, stderr: result.stderr };
}


test("the program and the page print the same differences for every case", async (t) => {
  for (const [i, c] of diffCases.entries()) {
    await t.test(c.name, () => {
      const expected = c.expected.map((line) => `${line}\n`).join("");
      const result = diffTraces(c.a, c.b, { ignore: c.ignore });
      assert.equal(diffText(result), expected, "the page");
      if (NO_HOST) return;
      const ran = programDiff(traceFile(`${i}-a.jsonl`, c.a), traceFile(`${i}-b.jsonl`, c.b), c.ignore);
      assert.equal(ran.text, expected, `the program (${ran.stderr})`);
      assert.equal(ran.status, result.agree ? 0 : 1, "diff's exit code and the page's verdict");
    });
  }
});

test("member paths are written and read alike by the page and the program", async (t) => {
  const empty = NO_HOST ? undefined : traceFile("empty.jsonl", [{ call: 0 }]);
  for (const c of paths.cases) {
    await t.test(c.text === "" ? "(the empty path)" : c.text, () => {
      const segments = segmentsOf(c.segments);
      assert.equal(formatPath(segments), c.text);
      if (segments.length === 0) return;
      for (const text of [c.text, ...(c.also ?? [])]) {
        assert.deepEqual(parsePath(text), segments, text);
        if (!NO_HOST) assert.equal(programDiff(empty, empty, [text]).status, 0, `diff --ignore=${text}`);
      }
    });
  }
  await t.test("texts that are no path are refused by both", () => {
    for (const text of paths.invalid) {
      assert.throws(() => parsePath(text), PathError, text);
      if (!NO_HOST) assert.equal(programDiff(empty, empty, [text]).status, 2, `diff --ignore=${text}`);
    }
  });
});
