// The inspector page: wires the transport to the model and the model to the
// views. State is the lines of each source (the live stream, an opened
// file) and which call is shown; every change goes lines → model → view.

import { h, plural, replaceChildren } from "./dom.js";
import {
  TraceFormatError,
  asPlainRun,
  describeCall,
  diffTraces,
  exportSession,
  parsePath,
  readTraceText,
  sessionLines,
  summarizeLine,
} from "./model.js";
import { download, followServer, readFile } from "./transport.js";
import { CallList } from "./view-calls.js";
import { renderCall } from "./view-call.js";
import { renderDiff } from "./view-diff.js";

const $ = (testid) => document.querySelector(`[data-testid="${testid}"]`);

const sources = {
  live: { name: "live calls", lines: [], texts: [], live: true },
  file: undefined,
};
let current = "live";
let selected = -1;
let shownCall;
let client;
let liveStatus = { text: "not connected: open the address serve printed (it carries #token=…), or drop a trace", kind: "idle" };
const compare = { a: undefined, b: undefined, view: undefined };

const callList = new CallList($("call-list"), { onSelect: (index) => select(index) });

function source() {
  return sources[current];
}

function say(text, kind = "error") {
  const message = $("message");
  message.hidden = text === "";
  message.className = `message ${kind}`;
  message.textContent = text;
}

function showStatus() {
  const open = source();
  const parts = [];
  if (current === "live") parts.push(liveStatus.text);
  else parts.push(`${open.kind === "session" ? "session" : "trace"} ${open.name}`);
  parts.push(plural(open.lines.length, "call"));
  if (open.failure !== undefined) parts.push(`then a call failed: ${open.failure}`);
  const status = $("status");
  status.textContent = parts.join(" · ");
  status.dataset.source = current;
  status.dataset.kind = current === "live" ? liveStatus.kind : "file";
  $("show-live").hidden = current === "live";
  $("export").disabled = open.lines.length === 0;
  $("check-replay").hidden = client === undefined;
  $("check-replay").disabled = open.lines.length === 0;
}

function showSource(name) {
  current = name;
  selected = -1;
  callList.setSummaries(source().lines.map(summarizeLine));
  const count = source().lines.length;
  select(count > 0 ? (name === "live" ? count - 1 : 0) : -1);
  showStatus();
}

function select(index) {
  selected = index;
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
    return;
  }
  const call = describeCall(source().lines[index]);
  performance.mark("inspector:call-described");
  shownCall = renderCall(detail, call);
  performance.mark("inspector:call-rendered");
}

// --- Live ---------------------------------------------------------------------

let pendingLive = false;
function onLiveLine(line, text) {
  const live = sources.live;
  live.lines.push(line);
  live.texts.push(text);
  if (current !== "live") return showStatus();
  const follow = selected === live.lines.length - 2 || selected < 0;
  callList.append(summarizeLine(line));
  // Calls may come faster than frames: show the newest once per frame.
  if (follow && !pendingLive) {
    pendingLive = true;
    requestAnimationFrame(() => {
      pendingLive = false;
      if (current === "live") select(sources.live.lines.length - 1);
    });
  }
  showStatus();
}

async function startLive() {
  try {
    const followed = await followServer({
      onLine: onLiveLine,
      onStatus: (text, kind) => {
        liveStatus = { text, kind };
        showStatus();
      },
    });
    if (followed) client = followed.client;
  } catch (error) {
    liveStatus = { text: `not connected: ${error.message}`, kind: "trouble" };
  }
  showStatus();
}

// --- Files --------------------------------------------------------------------

async function openFile(file) {
  say("");
  let read;
  try {
    const text = await readFile(file);
    performance.mark("inspector:file-read");
    read = readTraceText(text, file.name);
    performance.mark("inspector:file-parsed");
  } catch (error) {
    say(error instanceof TraceFormatError ? error.message : `${file.name}: ${error.message}`);
    return;
  }
  showView("calls");
  if (read.kind === "trace") {
    sources.file = { name: file.name, kind: "trace", lines: read.lines, texts: read.texts, failure: read.failure };
    showSource("file");
    return;
  }
  sources.file = { name: file.name, kind: "session", lines: sessionLines(read.session), texts: [], session: read.session };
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
  if (diff.differing === 0 && failure === undefined) {
    say(`The exported session replays to the same ${plural(lines.length, "line")}.`, "good");
    return;
  }
  say(`The exported session does not replay to the same lines${failure ? ` (${failure})` : ""}: see Compare.`);
  compare.a = { name: current === "live" ? "live calls" : open.name, lines: expected };
  compare.b = { name: "replay of the export", lines };
  showView("compare");
  showCompare();
}

// --- Compare ------------------------------------------------------------------

function showView(name) {
  $("calls-view").hidden = name !== "calls";
  $("compare-view").hidden = name !== "compare";
  for (const tab of document.querySelectorAll("[data-view]")) tab.setAttribute("aria-selected", String(tab.dataset.view === name));
}

async function loadCompareSide(side, file) {
  say("");
  try {
    const read = readTraceText(await readFile(file), file.name);
    if (read.kind !== "trace") throw new TraceFormatError(`${file.name}: a session, not a trace; run it to get its trace`);
    compare[side] = { name: file.name, lines: read.lines };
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
  if (!$("compare-view").hidden) {
    await loadCompareSide(compare.a && !compare.b ? "b" : "a", files[0]);
    return;
  }
  await openFile(files[0]);
}

// --- Wiring -------------------------------------------------------------------

$("open-file").addEventListener("change", (event) => {
  const [file] = event.target.files;
  if (file) openFile(file);
  event.target.value = "";
});
$("show-live").addEventListener("click", () => {
  showView("calls");
  showSource("live");
});
$("export").addEventListener("click", onExport);
$("check-replay").addEventListener("click", onCheckReplay);
for (const tab of document.querySelectorAll("[data-view]")) {
  tab.addEventListener("click", () => {
    showView(tab.dataset.view);
    if (tab.dataset.view === "compare") showCompare();
  });
}
for (const side of ["a", "b"]) {
  $(`compare-file-${side}`).addEventListener("change", (event) => {
    const [file] = event.target.files;
    if (file) loadCompareSide(side, file);
    event.target.value = "";
  });
}
$("compare-current").addEventListener("click", () => {
  const open = source();
  compare.a = { name: current === "live" ? "live calls" : open.name, lines: open.lines };
  $("compare-name-a").textContent = compare.a.name;
  showCompare();
});
$("compare-ignore").addEventListener("change", showCompare);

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

showView("calls");
showSource("live");
startLive();
