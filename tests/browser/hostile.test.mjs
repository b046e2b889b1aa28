// Anyone can write a trace or a session, and a page can send anything:
// markup, javascript: addresses, bidi overrides, zero bytes and strings of
// a megabyte, in every field a line or a session can carry (member names
// included). Shown, they run no script, add no element, hide or reorder
// nothing around them, and widen nothing.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { EXAMPLES, HOST, dropFiles, launchBrowser, missingPrerequisite, openInspector, startServer } from "./browser.mjs";

const missing = missingPrerequisite();
const MEGABYTE = "M".repeat(1 << 20);
const HOSTILE = [
  '<img src=x onerror="window.__pwned=1">',
  "<script>window.__pwned=1</script>",
  "javascript:window.__pwned=1",
  "\u202Egnp.tiucric",
  "zero\u0000byte",
  "\u2066isolate\u2069 \u200b\ufeff\u0085",
];
let server;
let launched;
let page;
let folder;

before(async () => {
  if (missing) return;
  folder = mkdtempSync(join(tmpdir(), "vornelink-inspector-hostile-"));
  server = await startServer(["--checking-level", "1"]);
  launched = await launchBrowser();
  page = await openInspector(launched.browser, server);
});
after(async () => {
  await launched?.close();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// value with every string (and member name, when keys) made by make(text,
// i), i counting the strings met so far.
function everyString(value, make, { keys = false, scalars = false } = {}) {
  let i = 0;
  const walk = (v) => {
    if (typeof v === "string" || (scalars && v !== null && typeof v !== "object")) return make(String(v), i++);
    if (Array.isArray(v)) return v.map(walk);
    if (v !== null && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [keys ? make(k, i++) : k, walk(x)]));
    return v;
  };
  return walk(value);
}

function echoTrace(example) {
  const result = spawnSync(HOST, ["run", "--echo", join(EXAMPLES, `${example}.json`)], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim().split("\n").map((text) => JSON.parse(text));
}

function write(name, lines) {
  const file = join(folder, name);
  writeFileSync(file, lines.map((line) => `${JSON.stringify(line)}\n`).join(""));
  return file;
}

// What the page may hold whatever it shows: no element a string could make,
// no handler, no hidden character outside an escape, nothing wider than the
// window. Resolves with what is wrong, or [].
function wrongInPage() {
  return page.evaluate(() => {
    const wrong = [];
    if (window.__pwned !== undefined) wrong.push("a script ran");
    const made = document.body.querySelectorAll("script, img, iframe, object, embed, svg, a, link, style, form:not([data-testid]), input:not([data-testid]):not([type])");
    if (made.length > 0) wrong.push(`elements made: ${[...made].map((element) => element.outerHTML.slice(0, 80)).join(" | ")}`);
    for (const element of document.querySelectorAll("*")) {
      for (const attribute of element.attributes) {
        if (/^on/i.test(attribute.name) || /^\s*javascript:/i.test(attribute.value) && /^(href|src|action|formaction)$/i.test(attribute.name)) wrong.push(`attribute ${attribute.name}`);
      }
    }
    const text = document.body.innerText;
    for (const hidden of ["\u202E", "\u0000", "\u2066", "\u200b", "\ufeff"]) if (text.includes(hidden)) wrong.push(`U+${hidden.charCodeAt(0).toString(16)} shown raw`);
    const detail = document.querySelector('[data-testid="detail"]');
    if (detail.scrollWidth > window.innerWidth * 2) wrong.push(`the detail is ${detail.scrollWidth} px wide`);
    return wrong;
  });
}

// Shows every call of the list, every reference on screen, its raw line
// opened two levels down, and checks the page after each.
async function showEverything(what) {
  const rows = await page.$$eval('[data-testid="call-row"]', (elements) => elements.map((row) => row.dataset.index));
  assert.ok(rows.length > 0, `${what}: no calls listed`);
  for (const index of rows) {
    await page.click(`[data-testid="call-row"][data-index="${index}"]`);
    await page.waitForSelector('[data-testid="call-detail"]');
    await page.evaluate(async () => {
      for (const row of document.querySelectorAll('[data-testid="ref-row"]')) row.click();
      for (const node of document.querySelectorAll('[data-testid="raw"] details')) node.open = true;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      for (const node of document.querySelectorAll('[data-testid="raw"] details')) node.open = true;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    });
    assert.deepEqual(await wrongInPage(), [], `${what}, call row ${index}`);
  }
}

test("hostile strings in every field of a trace, and in every member name", { skip: missing }, async () => {
  const lines = ["tour", "bad-payloads", "selection-resolve"].flatMap(echoTrace).map((line, i) => ({ ...line, call: i }));
  const short = lines.map((line) => everyString(line, (text, i) => `${text}${HOSTILE[i % HOSTILE.length]}`, { keys: false }));
  // Member names too, below the line's own members, which a line must have.
  const keyed = lines.map((line) =>
    Object.fromEntries(Object.entries(line).map(([key, value]) => [key, key === "call" ? value : everyString(value, (text, i) => `${text}${HOSTILE[i % HOSTILE.length]}`, { keys: true })])),
  );
  // Numbers and flags as strings, where the page expects neither.
  const scalars = lines.map(({ durationMs, ...line }) =>
    Object.fromEntries(Object.entries(line).map(([key, value]) => [key, key === "call" ? value : everyString(value, (text, i) => `${text}${HOSTILE[i % HOSTILE.length]}`, { scalars: true })])),
  );
  // Without input, each read stands for its reference, its list name and all.
  const bare = short.map(({ input, ...line }) => line);
  await dropFiles(page, [write("hostile.jsonl", [...short, ...keyed, ...scalars, ...bare].map((line, i) => ({ ...line, call: i })))]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("hostile.jsonl") || !document.querySelector('[data-testid="message"]').hidden);
  assert.equal(await page.$eval('[data-testid="message"]', (message) => message.hidden), true, "the trace was read");
  await showEverything("short hostile strings");
  // The bidi override is shown as an escape, isolated, not as a reversed name.
  const shown = await page.evaluate(() => document.body.innerText);
  assert.ok(shown.includes("\\u202Egnp.tiucric"), "the override as an escape");
  assert.ok(shown.includes("zero\\u0000byte"), "the zero byte as an escape");
  assert.ok(await page.$eval('[data-testid="detail"] bdi', (element) => getComputedStyle(element).unicodeBidi === "isolate"));
  assert.deepEqual(page.errors, []);
});

test("strings of a megabyte in every field of a line are cut, and shown whole on asking", { skip: missing }, async () => {
  const [line] = echoTrace("selection-resolve");
  const huge = everyString(line, (text) => `${text}${MEGABYTE}`);
  await dropFiles(page, [write("megabyte.jsonl", [huge])]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("megabyte.jsonl"), { timeout: 60000 });
  await showEverything("megabyte strings");
  const before = await page.$eval('[data-testid="notes"] [data-testid="note-text"]', (text) => text.textContent.length);
  assert.ok(before < 1000, `a note's text shows ${before} characters`);
  await page.click('[data-testid="notes"] [data-testid="note-text"] [data-testid="show-all"]');
  const whole = await page.$eval('[data-testid="notes"] [data-testid="note-text"]', (text) => text.textContent.length);
  assert.ok(whole > 1 << 20, `shown whole: ${whole} characters`);
  assert.deepEqual(await wrongInPage(), []);
  assert.deepEqual(page.errors, []);
});

test("hostile strings in a session, and in calls a page sends", { skip: missing }, async () => {
  // A session with them everywhere: refused by the host or run, what the
  // page says of it stays text.
  const session = JSON.parse(spawnSync("cat", [join(EXAMPLES, "tour.json")], { encoding: "utf8" }).stdout);
  const hostile = everyString(session, (text, i) => (text.startsWith("Create") ? text : `${text}${HOSTILE[i % HOSTILE.length]}`));
  const file = join(folder, "hostile.session.json");
  writeFileSync(file, JSON.stringify(hostile));
  await dropFiles(page, [file]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("hostile.session.json"));
  await showEverything("a hostile session");
  // Sent live: types, payloads and UIDs the host echoes in its notes and reads.
  await page.click('[data-testid="show-live"]');
  await page.evaluate(async (hostile, token) => {
    const { connect } = await import("/web/vornelink.js");
    const host = connect({ token });
    for (const text of hostile) {
      await host.kindA([{ type: text, payload: JSON.stringify({ uid: text }) }, { type: "UidObject", payload: text }, { type: "UidObject", payload: JSON.stringify({ uid: text }) }]);
    }
  }, [...HOSTILE, MEGABYTE], server.token);
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="call-row"]').length >= n, {}, Math.min(HOSTILE.length + 1, 10));
  await showEverything("hostile calls sent live");
  assert.deepEqual(page.errors, []);
});

test("an op named constructor is shown as it is", { skip: missing }, async () => {
  const [line] = echoTrace("tour");
  await dropFiles(page, [write("constructor.jsonl", [{ ...line, op: "constructor" }, { ...line, call: 1, op: "__proto__", notes: [{ kind: "constructor", text: "t", refs: [] }] }])]);
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]').textContent.includes("constructor.jsonl"));
  assert.deepEqual(await page.$$eval('[data-testid="call-row"] .col-op', (cells) => cells.map((cell) => cell.textContent)), ["constructor", "__proto__"]);
  await page.click('[data-testid="call-row"][data-call="1"]');
  await page.waitForSelector('[data-testid="call-detail"][data-call="1"]');
  assert.match(await page.$eval('[data-testid="note"]', (note) => note.textContent), /^constructor t/);
  assert.deepEqual(page.errors, []);
});
