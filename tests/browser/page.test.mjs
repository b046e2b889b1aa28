// The page as a web developer uses it all day, on the shared scene: the
// calls as a table that sorts and filters, links that survive a reload,
// the raw line and what the copy buttons hand out, the theme, the panes,
// the keyboard, and pausing and clearing the live calls.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, test } from "node:test";

import { HOST, missingPrerequisite, texts } from "./browser.mjs";
import { asRunPrints, showCall, startScene } from "./scenario.mjs";

const missing = missingPrerequisite();
let scene;

before(async () => {
  if (missing) return;
  scene = await startScene();
  await scene.page.browserContext().overridePermissions(new URL(scene.server.url).origin, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
});
after(async () => {
  await scene?.close();
});

function rowCalls(page) {
  return page.$$eval('[data-testid="call-row"]', (rows) => rows.map((row) => Number(row.dataset.call)));
}

async function setFilter(page, changes) {
  await page.evaluate((changes) => {
    for (const [testid, value] of Object.entries(changes)) {
      const element = document.querySelector(`[data-testid="${testid}"]`);
      element.focus();
      if (element.type === "checkbox") element.checked = value;
      else element.value = value;
      element.dispatchEvent(new Event(element.tagName === "INPUT" && element.type !== "checkbox" ? "input" : "change", { bubbles: true }));
    }
  }, changes);
}

const NO_FILTER = { filter: "", "filter-op": "", "filter-type": "", "filter-failed": false, "filter-notes": false, "filter-assertions": false };

test("the calls as a table whose columns sort", { skip: missing }, async () => {
  const { page, lines } = scene;
  assert.deepEqual(await rowCalls(page), lines.map((line) => line.call));
  // Most references first, then fewest; ties keep the trace's order.
  await page.click('[data-testid="sort"][data-key="refs"]');
  const counts = await page.$$eval('[data-testid="call-row"] .col-refs', (cells) => cells.map((cell) => Number(cell.textContent)));
  assert.deepEqual(counts, [...counts].sort((a, b) => b - a));
  assert.equal(await page.$eval('[data-testid="sort"][data-key="refs"]', (button) => button.getAttribute("aria-sort")), "descending");
  await page.click('[data-testid="sort"][data-key="refs"]');
  const up = await page.$$eval('[data-testid="call-row"] .col-refs', (cells) => cells.map((cell) => Number(cell.textContent)));
  assert.deepEqual(up, [...up].sort((a, b) => a - b));
  // Host calls and providers as the lines have them.
  await page.click('[data-testid="sort"][data-key="call"]');
  const cells = await page.$$eval('[data-testid="call-row"]', (rows) => rows.map((row) => [row.querySelector(".col-host").textContent, row.querySelector(".col-providers").textContent]));
  assert.deepEqual(cells, lines.map((line) => [String(line.host.length), String(line.providers.length)]));
  assert.deepEqual(page.errors, []);
});

test("the filter finds calls by op, by what they hold and by any text, and marks it", { skip: missing }, async () => {
  const { page, lines } = scene;
  const failed = lines.filter((line) => line.reads.some((read) => read.ok === false)).map((line) => line.call);
  assert.ok(failed.length > 0 && failed.length < lines.length);
  const cases = [
    [{ "filter-failed": true }, failed],
    [{ "filter-op": "CreateKindCEvents" }, [2]],
    [{ "filter-type": "UIDObject" }, [0]],
    [{ "filter-notes": true }, lines.filter((line) => line.notes.length > 0).map((line) => line.call)],
    [{ "filter-assertions": true }, lines.filter((line) => line.assertions.length > 0).map((line) => line.call)],
    [{ filter: "ELEMENT-3" }, [3]],
    [{ filter: "element-3" }, [3]],
    [{ filter: "no such text" }, []],
  ];
  for (const [changes, expected] of cases) {
    await setFilter(page, { ...NO_FILTER, ...changes });
    assert.deepEqual(await rowCalls(page), expected, JSON.stringify(changes));
    assert.equal(await page.$eval('[data-testid="match-count"]', (count) => count.textContent), `${expected.length} of ${lines.length} match`);
  }
  // The text is marked where the call shows it.
  await setFilter(page, { ...NO_FILTER, filter: "occ-2" });
  await showCall(page, 1);
  const marks = await texts(page, '[data-testid="call-detail"] mark[data-testid="match"]');
  assert.ok(marks.length > 0 && marks.every((text) => text.toLowerCase() === "occ-2"), marks.join(" "));
  await setFilter(page, NO_FILTER);
  assert.deepEqual(await rowCalls(page), lines.map((line) => line.call));
  // "/" takes the person to the filter.
  await page.click('[data-testid="call-detail"] h2');
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), "filter");
  await page.keyboard.press("Escape");
  assert.deepEqual(page.errors, []);
});

test("links open a call and a reference, follow the choice, and survive a reload", { skip: missing }, async () => {
  const { page, server } = scene;
  await showCall(page, 1);
  assert.equal(await page.evaluate(() => location.hash), "#call=1");
  await page.click('[data-testid="ref-row"][data-ref="2"]');
  assert.equal(await page.evaluate(() => decodeURIComponent(location.hash)), "#call=1&ref=objects[2]");
  // The token went from the address and the history at once.
  assert.ok(!(await page.evaluate(() => location.href)).includes(server.token));
  await page.reload({ waitUntil: "load" });
  await page.waitForSelector('[data-testid="call-detail"][data-call="1"]');
  await page.waitForSelector('[data-testid="ref-detail"]:not([hidden])');
  assert.match(await page.$eval('[data-testid="ref-detail"] h4', (title) => title.textContent), /^objects\[2\]/);
  assert.equal(await page.$eval('[data-testid="status"]', (status) => status.dataset.kind), "live");
  // A link followed within the page.
  await page.evaluate(() => {
    location.hash = "call=3&ref=first[1]";
  });
  await page.waitForSelector('[data-testid="call-detail"][data-call="3"]');
  await page.waitForFunction(() => /^first\[1\]/.test(document.querySelector('[data-testid="ref-detail"] h4')?.textContent ?? ""));
  assert.deepEqual(page.errors, []);
});

test("the raw line, and the copy buttons: the line, a session and a curl command that replay the call", { skip: missing }, async () => {
  const { page, server } = scene;
  await showCall(page, 1);
  // The raw view: the line's members, each list or object opening on demand.
  const members = await page.$$eval('[data-testid="raw"] .raw-view > details > .json-body > *', (rows) => rows.map((row) => row.textContent.split(":")[0]));
  assert.deepEqual(members.slice(0, 5), ['"call"', '"op"', '"host"', '"assertions"', '"providers"']);
  const clip = () => page.evaluate(() => navigator.clipboard.readText());

  await page.click('[data-testid="copy-line"]');
  await page.waitForSelector('[data-testid="copy-line"][data-copied="true"]');
  const line = JSON.parse(await clip());
  assert.equal(line.call, 1);
  assert.ok(line.input && Array.isArray(line.reads));

  // A reference's payload, as the plug-in got it.
  await page.click('[data-testid="ref-row"][data-ref="3"]');
  await page.click('[data-testid="copy-payload"]');
  await page.waitForSelector('[data-testid="copy-payload"][data-copied="true"]');
  assert.equal(await clip(), line.input.objects[3].payload);

  await page.click('[data-testid="copy-session"]');
  await page.waitForSelector('[data-testid="copy-session"][data-copied="true"]');
  const replay = spawnSync(HOST, ["run", "-"], { input: await clip(), encoding: "utf8" });
  assert.equal(replay.status, 0, replay.stderr);
  assert.deepEqual(JSON.parse(replay.stdout), { ...asRunPrints(line), call: 0 });

  await page.click('[data-testid="copy-curl"]');
  await page.waitForSelector('[data-testid="copy-curl"][data-copied="true"]');
  const command = await clip();
  assert.ok(!command.includes(server.token), "the command holds no token");
  const sent = spawnSync("bash", ["-c", command], { encoding: "utf8", env: { ...process.env, VORNELINK_TOKEN: server.token } });
  assert.equal(sent.status, 0, sent.stderr);
  const answer = JSON.parse(sent.stdout);
  assert.deepEqual({ ...answer, call: 1 }, asRunPrints(line));
  await page.waitForSelector(`[data-testid="call-row"][data-call="${answer.call}"]`);
  assert.deepEqual(page.errors, []);
});

test("light and dark: as the system says, or as the switch says", { skip: missing }, async () => {
  const { page } = scene;
  const look = () => page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
  await showCall(page, 0);
  const dropped = await page.$('[data-testid="ref-row"][data-verdict="failed"]');
  await dropped.click();
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  const [, dark] = await look();
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
  const [, light] = await look();
  assert.notEqual(dark, light);
  // The switch: auto, light, dark, and back; it holds over the system's.
  assert.equal(await page.$eval('[data-testid="theme"]', (button) => button.dataset.theme), "auto");
  await page.click('[data-testid="theme"]');
  await page.click('[data-testid="theme"]');
  assert.deepEqual(await look(), ["dark", dark]);
  await page.reload({ waitUntil: "load" });
  await page.waitForSelector('[data-testid="call-row"]');
  assert.equal((await look())[0], "dark");
  await page.click('[data-testid="theme"]');
  assert.deepEqual(await look(), ["light", light]);
  assert.deepEqual(page.errors, []);
});

test("the list of calls widens and narrows, by the mouse and by the keyboard", { skip: missing }, async () => {
  const { page } = scene;
  const width = () => page.$eval(".calls-pane", (pane) => Math.round(pane.getBoundingClientRect().width));
  const start = await width();
  await page.focus('[data-testid="splitter"]');
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  assert.equal(await width(), start + 48);
  const bar = await page.$eval('[data-testid="splitter"]', (splitter) => {
    const box = splitter.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  });
  await page.mouse.move(bar.x, bar.y);
  await page.mouse.down();
  await page.mouse.move(bar.x - 100, bar.y, { steps: 4 });
  await page.mouse.up();
  assert.ok(Math.abs((await width()) - (start + 48 - 100)) <= 3, `${await width()}`);
  assert.deepEqual(page.errors, []);
});

test("every button is in reach of the keyboard, the file buttons included", { skip: missing }, async () => {
  const { page } = scene;
  await page.evaluate(() => document.activeElement?.blur());
  const reached = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press("Tab");
    const testid = await page.evaluate(() => document.activeElement?.dataset.testid);
    if (testid) reached.push(testid);
    if (testid === "open-file-button") break;
  }
  assert.ok(reached.includes("open-file-button"), reached.join(" "));
  // Enter on it opens the file input's chooser (here only noted).
  await page.$eval('[data-testid="open-file"]', (input) => {
    input.click = () => {
      window.chooserOpened = true;
    };
  });
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => window.chooserOpened), true);
});

test("pause holds new calls back, and clear forgets the calls shown", { skip: missing }, async () => {
  const { page, server } = scene;
  const send = () =>
    page.evaluate(async (token) => {
      const { connect, uidObject } = await import("/web/vornelink.js");
      return connect({ token }).kindA([uidObject({ uid: "LATE" })]);
    }, server.token);
  const before = (await rowCalls(page)).length;
  await page.click('[data-testid="pause"]');
  const held = await send();
  await page.waitForFunction(() => /paused: 1 new call held/.test(document.querySelector('[data-testid="status"]').textContent));
  assert.equal((await rowCalls(page)).length, before);
  await page.click('[data-testid="pause"]');
  await page.waitForSelector(`[data-testid="call-row"][data-call="${held.call}"]`);
  await page.click('[data-testid="clear"]');
  assert.deepEqual(await rowCalls(page), []);
  await page.waitForSelector('[data-testid="empty"]');
  const next = await send();
  await page.waitForSelector(`[data-testid="call-row"][data-call="${next.call}"]`);
  assert.deepEqual(await rowCalls(page), [next.call]);
  assert.deepEqual(page.errors, []);
});
