// The inspector page: wires the transport to the model and the model to the
// views. State is the lines of each source (the live stream, an opened
// file), the filter and the order of the list, and which call is shown;
// every change goes lines → model → view.

import { h, plural, replaceChildren } from "./dom.js";
import { NO_FILTER, isEmptyFilter, passes } from "./filter.js";
import {
  OPERATIONS,
  TraceFormatError,
  asPlainRun,
  describeCall,
  describeReferences,
  diffTraces,
  exportSession,
  failureOf,
  parsePath,
  rawMember,
  readTraceText,
  sessionLines,
  summarizeLine,
} from "./model.js";
import { setSearchTerm } from "./text.js";
import { clientOf, copyText, download, followStream, oldestKept, readFile, serverKind, takeToken } from "./transport.js";
import { CallList, orderOf } from "./view-calls.js";
import { renderCall } from "./view-call.js";
import { renderDiff } from "./view-diff.js";

const $ = (testid) => document.querySelector(`[data-testid="${testid}"]`);
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// First of all: the links below rewrite the address's fragment.
const token = takeToken();

const sources = {
  live: newLive(),
  file: undefined,
};
let current = "live";
let view = "calls";
let selected = -1;
let selectedRef;
let shownCall;
let client;
let server = { kind: "none", base: new URL("/", location.href).href };
let liveStatus = { text: "not connected: open the address serve printed (it carries #token=…), or drop a trace", kind: "idle" };
let filter = { ...NO_FILTER };
let sort = { key: "call", descending: false };
let order = [];
// A link (#call=N&ref=…) waiting for its call to arrive.
let wanted = linkFromLocation();
const compare = { a: undefined, b: undefined, view: undefined };

function newLive() {
  return { name: "live calls", lines: [], texts: [], summaries: [], failure: undefined, live: true, paused: false, held: [] };
}

const callList = new CallList($("call-head"), $("call-list"), {
  onSelect: (index) => select(index),
  onSort: (key) => {
    sort = { key, descending: sort.key === key ? !sort.descending : key !== "call" };
    showList();
  },
});

function source() {
  return sources[current];
}

function say(text, kind = "error") {
  const message = $("message");
  message.hidden = text === "";
  message.className = `message ${kind}`;
  message.textContent = text;
}

// --- Status -------------------------------------------------------------------

function liveName() {
  if (server.kind === "inspect") return `trace ${server.file} (vornelink-host inspect at ${server.base})`;
  return liveStatus.kind === "live" ? `live from ${server.base}` : "live";
}

function showStatus() {
  const open = source();
  const parts = [];
  let kind;
  if (view === "compare") {
    parts.push(compare.a && compare.b ? `comparing ${compare.a.name} (A) with ${compare.b.name} (B)` : "compare: choose two traces");
    kind = "compare";
  } else if (current === "live") {
    parts.push(liveStatus.kind === "live" || liveStatus.kind === "idle" ? (liveStatus.kind === "idle" ? liveStatus.text : liveName()) : `${liveName()}: ${liveStatus.text}`);
    kind = liveStatus.kind;
  } else {
    parts.push(`${open.kind === "session" ? "session" : "trace"} ${open.name}`);
    kind = "file";
  }
  if (view === "calls") {
    const count = isEmptyFilter(filter) ? plural(open.lines.length, "call") : `${order.length.toLocaleString("en")} of ${plural(open.lines.length, "call")}`;
    parts.push(count);
    if (open.failure !== undefined) parts.push(`then a call failed: ${open.failure}`);
    if (current === "live" && open.paused) parts.push(`paused: ${plural(open.held.length, "new call")} held`);
  }
  const status = $("status");
  status.textContent = parts.join(" · ");
  status.dataset.source = view === "compare" ? "compare" : current;
  status.dataset.kind = kind;
  $("show-live").hidden = current === "live";
  $("export").disabled = open.lines.length === 0;
  $("check-replay").hidden = client === undefined;
  $("check-replay").disabled = open.lines.length === 0;
  $("live-controls").hidden = view !== "calls" || current !== "live" || server.kind !== "serve";
  $("pause").textContent = open.paused ? "Resume" : "Pause";
  $("pause").setAttribute("aria-pressed", String(Boolean(open.paused)));
  $("match-count").textContent = isEmptyFilter(filter) ? "" : `${order.length.toLocaleString("en")} of ${open.lines.length.toLocaleString("en")} match`;
}

// --- Progress -----------------------------------------------------------------

function progress(text, fraction) {
  const bar = $("progress");
  bar.hidden = text === undefined;
  if (text === undefined) return;
  const meter = bar.querySelector("progress");
  if (fraction === undefined) meter.removeAttribute("value");
  else meter.value = fraction;
  bar.querySelector(".progress-text").textContent = text;
}

// --- The list and the call shown ---------------------------------------------

function summariesOf(open) {
  while (open.summaries.length < open.lines.length) open.summaries.push(summarizeLine(open.lines[open.summaries.length]));
  return open.summaries;
}

function computeOrder() {
  const open = source();
  const summaries = summariesOf(open);
  order = orderOf(summaries, isEmptyFilter(filter) ? () => true : (summary, i) => passes(filter, summary, open.lines[i], open.texts[i]), sort);
}

function showList() {
  computeOrder();
  callList.show(source().summaries, order, sort);
  callList.select(selected);
  showStatus();
}

function showSource(name, { keep = false } = {}) {
  current = name;
  const open = source();
  computeOrder();
  callList.show(open.summaries, order, sort);
  let index = -1;
  if (wanted !== undefined) index = open.lines.findIndex((line) => line.call === wanted.call);
  if (index < 0 && keep && selected >= 0 && selected < open.lines.length) index = selected;
  if (index < 0 && order.length > 0) index = name === "live" ? order.at(-1) : order[0];
  select(index, { ref: index >= 0 && open.lines[index].call === wanted?.call ? wanted.ref : undefined });
  if (index >= 0 && open.lines[index].call === wanted?.call) wanted = undefined;
  showStatus();
}

function select(index, { ref } = {}) {
  selected = index;
  selectedRef = ref;
  callList.select(index);
  shownCall?.dispose();
  shownCall = undefined;
  const detail = $("detail");
  if (index < 0) {
    replaceChildren(
      detail,
      h(
        "div",
        { class: "empty", dataset: { testid: "empty" } },
        h("h2", {}, "No call to show yet"),
        h("p", {}, "Calls that pages send to the server appear here as they are made."),
        h("p", {}, "Or drop a trace (", h("code", {}, ".jsonl"), " from ", h("code", {}, "vornelink-host run --echo"), ") or a session file on the page."),
      ),
    );
    writeLink();
    return;
  }
  const open = source();
  const line = open.lines[index];
  const call = describeReferences(line);
  performance.mark("inspector:call-described");
  renderShown(line, open.texts[index], call);
  performance.mark("inspector:call-rendered");
  writeLink();
  if (call.selectionPending) completeLater(line);
}

function renderShown(line, text, call) {
  shownCall?.dispose();
  shownCall = renderCall($("detail"), call, {
    line,
    text,
    selectedRef,
    onRef: (name) => {
      selectedRef = name;
      writeLink();
    },
    copy: onCopy,
    actions: () => callActions(line, text),
  });
}

// A large selection shows its references first and its items a moment later.
async function completeLater(line) {
  progress("matching the selection's items with the references…");
  await nextFrame();
  const open = source();
  if (open.lines[selected] !== line) return progress(undefined);
  const call = describeCall(line);
  performance.mark("inspector:selection-matched");
  renderShown(line, open.texts[selected], call);
  progress(undefined);
}

// --- Copy ---------------------------------------------------------------------

function callActions(line, text) {
  const input = line.input !== null && typeof line.input === "object" && !Array.isArray(line.input);
  const button = (what, label, make, disabled) =>
    h("button", { type: "button", class: "copy", dataset: { testid: `copy-${what}` }, disabled, onclick: (event) => onCopy(what, make(), event.currentTarget) }, label);
  return [
    button("line", "Copy line", () => text ?? JSON.stringify(line)),
    button("session", "Copy as session", () => exportSession([line], { texts: text === undefined ? undefined : [text] }), !input),
    button("curl", "Copy as curl", () => curlCommand(line, text), !input),
  ];
}

// A command that sends the call to /api/calls again; the token is left to
// the shell, so that what is copied holds no secret.
function curlCommand(line, text) {
  const body = (text !== undefined ? rawMember(text, "input") : undefined) ?? JSON.stringify(line.input);
  const address = new URL("api/calls", server.base).href;
  return [
    `curl -sS -H "Authorization: Bearer $VORNELINK_TOKEN" -H 'Content-Type: application/json' --data-binary @- '${address.replaceAll("'", "%27")}' <<'VORNELINK_CALL'`,
    body,
    "VORNELINK_CALL",
    "",
  ].join("\n");
}

async function onCopy(what, text, button) {
  try {
    await copyText(text);
    if (button) {
      button.dataset.copied = "true";
      button.title = "Copied";
    }
    say(`Copied the ${what === "curl" ? "curl command" : what} (${plural(text.length, "character")}).`, "good");
  } catch (error) {
    say(`Could not copy: ${error.message}`);
  }
}

// --- Links --------------------------------------------------------------------

function linkFromLocation() {
  const fragment = new URLSearchParams(location.hash.replace(/^#/, ""));
  const call = fragment.get("call");
  if (call === null || !/^\d+$/.test(call)) return undefined;
  const ref = fragment.get("ref");
  return { call: Number(call), ref: ref !== null && /^(objects|first|second)\[\d+\]$/.test(ref) ? ref : undefined };
}

function writeLink() {
  const line = selected >= 0 ? source().lines[selected] : undefined;
  const fragment = new URLSearchParams();
  if (line !== undefined) {
    fragment.set("call", String(line.call));
    if (selectedRef !== undefined) fragment.set("ref", selectedRef);
  }
  const text = fragment.toString();
  const address = `${location.pathname}${location.search}${text === "" ? "" : `#${text}`}`;
  if (address !== `${location.pathname}${location.search}${location.hash}`) history.replaceState(history.state, "", address);
}

window.addEventListener("hashchange", () => {
  const link = linkFromLocation();
  if (link === undefined) return;
  const index = source().lines.findIndex((line) => line.call === link.call);
  if (index < 0) {
    wanted = link;
    return;
  }
  showView("calls");
  select(index, { ref: link.ref });
});

// --- Live ---------------------------------------------------------------------

let pendingLive = false;
function onLiveLine(line, text) {
  const live = sources.live;
  const failed = failureOf(line);
  if (failed !== undefined) {
    live.failure = failed;
    if (current === "live") say(`A call failed: ${failed}`);
    showStatus();
    return;
  }
  if (live.paused) {
    live.held.push([line, text]);
    return showStatus();
  }
  addLive(line, text);
}

function addLive(line, text) {
  const live = sources.live;
  live.lines.push(line);
  live.texts.push(text);
  if (current !== "live") return showStatus();
  const index = live.lines.length - 1;
  const summary = summariesOf(live)[index];
  const follow = (selected === index - 1 || selected < 0) && wanted === undefined;
  if (isEmptyFilter(filter) || passes(filter, summary, line, text)) {
    computeOrder();
    callList.show(live.summaries, order, sort);
  }
  const linked = wanted !== undefined && line.call === wanted.call;
  // Calls may come faster than frames: show the newest once per frame.
  if ((follow || linked) && !pendingLive) {
    pendingLive = true;
    requestAnimationFrame(() => {
      pendingLive = false;
      if (current !== "live") return;
      if (wanted !== undefined) {
        const at = live.lines.findIndex((candidate) => candidate.call === wanted.call);
        if (at >= 0) {
          const ref = wanted.ref;
          wanted = undefined;
          select(at, { ref });
          return;
        }
      }
      if (order.length > 0) select(order.at(-1));
    });
  }
  showStatus();
}

function setLiveStatus(kind, text) {
  liveStatus = { kind, text };
  showStatus();
}

async function startLive() {
  if (token === undefined) return showStatus();
  const base = new URL("/", location.href).href;
  const kind = await serverKind(base, token);
  server = { ...kind, base };
  if (kind.kind === "refused") {
    return setLiveStatus("refused", "the server does not take this page's token: open the address serve printed");
  }
  if (kind.kind === "unreachable") return setLiveStatus("trouble", "the server does not answer: is it running?");
  if (kind.kind === "serve") client = clientOf(base, token);
  const since = await oldestKept(base, token);
  followStream(base, token, since, {
    onLine: onLiveLine,
    onStatus: (status, text) => setLiveStatus(status, status === "live" && since > 0 ? `calls before ${since} are no longer kept by the server` : text),
  });
  setLiveStatus("trouble", "connecting");
}

function onPause() {
  const live = sources.live;
  live.paused = !live.paused;
  if (!live.paused) {
    const held = live.held;
    live.held = [];
    for (const [line, text] of held) addLive(line, text);
  }
  showStatus();
}

function onClear() {
  const live = sources.live;
  Object.assign(live, { lines: [], texts: [], summaries: [], failure: undefined, held: [] });
  say("");
  if (current === "live") showSource("live");
}

// --- Files --------------------------------------------------------------------

async function readWithProgress(file) {
  const megabytes = (n) => (n / 1e6).toFixed(n < 1e7 ? 1 : 0);
  progress(`reading ${file.name}`, 0);
  try {
    const text = await readFile(file, (read, size) => progress(`reading ${file.name}: ${megabytes(read)} of ${megabytes(size)} MB`, size > 0 ? read / size : undefined));
    performance.mark("inspector:file-read");
    progress(`reading ${file.name}: parsing`);
    await nextFrame();
    const read = readTraceText(text, file.name);
    performance.mark("inspector:file-parsed");
    return read;
  } finally {
    progress(undefined);
  }
}

async function openFile(file) {
  say("");
  let read;
  try {
    read = await readWithProgress(file);
  } catch (error) {
    say(error instanceof TraceFormatError ? error.message : `${file.name}: ${error.message}`);
    return;
  }
  showView("calls");
  wanted = undefined;
  if (read.kind === "trace") {
    sources.file = { name: file.name, kind: "trace", lines: read.lines, texts: read.texts, summaries: [], failure: read.failure };
    if (read.failure !== undefined) say(`${file.name}: then a call failed: ${read.failure}`);
    progress(`describing ${file.name}`);
    await nextFrame();
    progress(undefined);
    showSource("file");
    return;
  }
  sources.file = { name: file.name, kind: "session", lines: sessionLines(read.session), texts: [], summaries: [], session: read.session };
  showSource("file");
  if (client) await runSession(sources.file);
}

// A session on its own shows its calls; with a server it is also run there
// (POST /api/run: not recorded, not on the stream) and shows what it did.
async function runSession(opened) {
  try {
    const lines = await client.run(opened.session);
    opened.lines = sessionLines(opened.session, lines);
  } catch (error) {
    if (Array.isArray(error.lines)) opened.lines = sessionLines(opened.session, error.lines);
    opened.failure = error.message;
  }
  opened.summaries = [];
  if (sources.file === opened && current === "file") showSource("file");
}

// --- Export and replay --------------------------------------------------------

function exportText() {
  const open = source();
  return exportSession(open.lines, { texts: open.texts });
}

function exportName() {
  const open = source();
  const base = current === "live" ? "live" : open.name.replace(/\.(jsonl|json|ndjson)$/i, "");
  return `${base}.session.json`;
}

function onExport() {
  say("");
  try {
    download(exportName(), exportText());
  } catch (error) {
    say(error.message);
  }
}

// What `run` prints for a call of the export, numbered as it replays.
function asRunPrints(line, index) {
  return { ...asPlainRun(line), call: index };
}

async function onCheckReplay() {
  say("");
  const open = source();
  let text;
  try {
    text = exportText();
  } catch (error) {
    say(error.message);
    return;
  }
  let lines;
  let failure;
  try {
    lines = await client.run(text);
  } catch (error) {
    lines = error.lines ?? [];
    failure = error.message;
  }
  const expected = open.lines.map(asRunPrints);
  const diff = diffTraces(expected, lines);
  if (diff.agree && failure === undefined) {
    say(`The exported session replays to the same ${plural(lines.length, "line")}.`, "good");
    return;
  }
  say(`The exported session does not replay to the same lines${failure ? ` (${failure})` : ""}: see Compare.`);
  compare.a = { name: current === "live" ? "live calls" : open.name, lines: expected };
  compare.b = { name: "replay of the export", lines: failure === undefined ? lines : [...lines, { error: failure }] };
  $("compare-name-a").textContent = compare.a.name;
  $("compare-name-b").textContent = compare.b.name;
  showView("compare");
}

// --- Compare ------------------------------------------------------------------

function showView(name) {
  view = name;
  $("calls-view").hidden = name !== "calls";
  $("compare-view").hidden = name !== "compare";
  $("filter-bar").hidden = name !== "calls";
  for (const tab of document.querySelectorAll("[data-view]")) tab.setAttribute("aria-selected", String(tab.dataset.view === name));
  if (name === "compare") showCompare();
  showStatus();
}

// A trace's lines as diff reads them: a failure line is a line too.
function compared(read) {
  return read.failure === undefined ? read.lines : [...read.lines, { error: read.failure }];
}

async function loadCompareSide(side, file) {
  say("");
  try {
    const read = await readWithProgress(file);
    if (read.kind !== "trace") throw new TraceFormatError(`${file.name}: a session, not a trace; run it to get its trace`);
    compare[side] = { name: file.name, lines: compared(read) };
  } catch (error) {
    say(error.message);
    return;
  }
  $(`compare-name-${side}`).textContent = file.name;
  showCompare();
}

function showCompare() {
  compare.view?.dispose();
  compare.view = undefined;
  const result = $("compare-result");
  showStatus();
  if (!compare.a || !compare.b) {
    replaceChildren(result, h("p", { class: "hint" }, "Choose or drop two traces (A and B) to compare them call by call."));
    return;
  }
  let ignore;
  try {
    ignore = $("compare-ignore")
      .value.split(/[\s,]+/)
      .filter((path) => path !== "")
      .map(parsePath);
  } catch (error) {
    say(error.message);
    return;
  }
  compare.view = renderDiff(result, diffTraces(compare.a.lines, compare.b.lines, { ignore }), {
    nameA: compare.a.name,
    nameB: compare.b.name,
  });
}

async function onDrop(files) {
  if (files.length === 0) return;
  if (files.length >= 2) {
    showView("compare");
    await loadCompareSide("a", files[0]);
    await loadCompareSide("b", files[1]);
    return;
  }
  if (view === "compare") {
    await loadCompareSide(compare.a && !compare.b ? "b" : "a", files[0]);
    return;
  }
  await openFile(files[0]);
}

// --- Filter -------------------------------------------------------------------

function readFilter() {
  filter = {
    text: $("filter").value,
    op: $("filter-op").value,
    type: $("filter-type").value,
    failed: $("filter-failed").checked,
    notes: $("filter-notes").checked,
    assertions: $("filter-assertions").checked,
  };
  setSearchTerm(filter.text);
  const before = selected;
  computeOrder();
  callList.show(source().summaries, order, sort);
  // The call shown stays if it passes, else the first that does.
  if (!order.includes(before)) select(order.length > 0 ? order[0] : -1);
  else select(before, { ref: selectedRef });
  showStatus();
}

function fillTypes() {
  const types = new Set();
  for (const summary of summariesOf(source())) for (const type of summary.types) types.add(type);
  const chooser = $("filter-type");
  const chosen = chooser.value;
  const known = [...types].sort().slice(0, 500);
  chooser.replaceChildren(h("option", { value: "" }, "any type"), ...known.map((type) => h("option", { value: type }, type.length > 60 ? `${type.slice(0, 60)}…` : type)));
  chooser.value = known.includes(chosen) ? chosen : "";
}

// --- Theme and panes ----------------------------------------------------------

const THEME_KEY = "vornelink-inspector-theme";
const THEMES = ["auto", "light", "dark"];

const systemDark = matchMedia("(prefers-color-scheme: dark)");

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme === "auto" ? (systemDark.matches ? "dark" : "light") : theme;
  $("theme").textContent = `Theme: ${theme}`;
  $("theme").dataset.theme = theme;
}
systemDark.addEventListener("change", () => applyTheme(storedTheme()));

function storedTheme() {
  const theme = localStorage.getItem(THEME_KEY);
  return THEMES.includes(theme) ? theme : "auto";
}

function makeSplitter(splitter, target, { key, property, min, max }) {
  const set = (px) => {
    const width = Math.max(min, Math.min(max(), px));
    target.style.setProperty(property, `${width}px`);
    splitter.setAttribute("aria-valuenow", String(Math.round(width)));
    localStorage.setItem(key, String(Math.round(width)));
  };
  const stored = Number(localStorage.getItem(key));
  if (stored > 0) set(stored);
  splitter.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    splitter.setPointerCapture(event.pointerId);
    const left = target.getBoundingClientRect().left;
    const move = (moved) => set(moved.clientX - left);
    const up = () => {
      splitter.removeEventListener("pointermove", move);
      splitter.removeEventListener("pointerup", up);
    };
    splitter.addEventListener("pointermove", move);
    splitter.addEventListener("pointerup", up);
  });
  splitter.addEventListener("keydown", (event) => {
    const step = { ArrowLeft: -24, ArrowRight: 24 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const now = Number(splitter.getAttribute("aria-valuenow")) || splitter.previousElementSibling.getBoundingClientRect().width;
    set(now + step);
  });
}

// --- Wiring -------------------------------------------------------------------

function wireFileButton(button, input, onFile) {
  button.addEventListener("click", () => input.click());
  input.addEventListener("change", (event) => {
    const [file] = event.target.files;
    if (file) onFile(file);
    event.target.value = "";
  });
}

wireFileButton($("open-file-button"), $("open-file"), openFile);
for (const side of ["a", "b"]) wireFileButton($(`compare-file-${side}-button`), $(`compare-file-${side}`), (file) => loadCompareSide(side, file));
$("show-live").addEventListener("click", () => {
  showView("calls");
  showSource("live");
  fillTypes();
});
$("export").addEventListener("click", onExport);
$("check-replay").addEventListener("click", onCheckReplay);
$("pause").addEventListener("click", onPause);
$("clear").addEventListener("click", onClear);
for (const tab of document.querySelectorAll("[data-view]")) tab.addEventListener("click", () => showView(tab.dataset.view));
$("compare-current").addEventListener("click", () => {
  const open = source();
  compare.a = { name: current === "live" ? "live calls" : open.name, lines: compared(open) };
  $("compare-name-a").textContent = compare.a.name;
  showCompare();
});
$("compare-ignore").addEventListener("change", showCompare);
$("next-difference").addEventListener("click", () => compare.view?.nextDifference(1));
for (const id of ["filter", "filter-op", "filter-type", "filter-failed", "filter-notes", "filter-assertions"]) {
  $(id).addEventListener(id === "filter" ? "input" : "change", readFilter);
}
$("filter-bar").addEventListener("submit", (event) => event.preventDefault());
for (const event of ["focus", "pointerdown"]) $("filter-type").addEventListener(event, fillTypes);
$("filter-op").append(...OPERATIONS.map((op) => h("option", { value: op }, op)));
$("theme").addEventListener("click", () => {
  const next = THEMES[(THEMES.indexOf(storedTheme()) + 1) % THEMES.length];
  localStorage.setItem(THEME_KEY, next);
  applyTheme(next);
});
makeSplitter($("splitter"), $("calls-view"), { key: "vornelink-inspector-list-width", property: "--list-width", min: 180, max: () => window.innerWidth - 320 });

document.addEventListener("keydown", (event) => {
  const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement || event.target instanceof HTMLTextAreaElement;
  if (typing || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === "/" && view === "calls") {
    event.preventDefault();
    $("filter").focus();
    $("filter").select();
  } else if ((event.key === "n" || event.key === "p") && view === "compare") {
    event.preventDefault();
    compare.view?.nextDifference(event.key === "n" ? 1 : -1);
  }
});

let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  if (!event.dataTransfer?.types.includes("Files")) return;
  ++dragDepth;
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    document.body.classList.remove("dragging");
  }
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove("dragging");
  onDrop([...(event.dataTransfer?.files ?? [])]);
});

applyTheme(storedTheme());
showView("calls");
showSource("live");
startLive();
