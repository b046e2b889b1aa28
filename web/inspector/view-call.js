// The view of one call: what describeCall() made of its line, as DOM. Long
// lists (references, UIDs, selection items) are virtual lists; everything
// else is plain markup. Stable hooks for tests and scripts are data-testid
// attributes.

import { h, plural, pressable } from "./dom.js";
import { parseWhy, payloadText, utf16IndexOfByte } from "./model.js";
import { renderRaw } from "./view-raw.js";
import { showText } from "./text.js";
import { VirtualList } from "./virtual-list.js";

export const ROW_HEIGHT = 26;
// Lists up to this long show whole; longer ones scroll within this height.
const MAX_ROWS = 14;
const INLINE_ITEMS = 8;

// Keys come from traces: Maps, so that "constructor" is no key of theirs.
const EVENT_TYPES = new Map([
  [1, "kind A"],
  [2, "kind B"],
  [3, "kind C"],
  [4, "selection changed"],
  [16, "occurrence selection changed"],
]);

const VERDICT_LABELS = new Map([
  ["ok", "read"],
  ["failed", "dropped"],
  ["ignored", "ignored"],
  ["unknown-type", "unknown type"],
  ["unread", "not read"],
  ["unreported", "not reported"],
]);

const VERDICT_HELP = new Map([
  ["ok", "The payload was read."],
  ["failed", "The payload did not read, and the plug-in dropped the reference."],
  ["ignored", "This operation ignores references of this type by design."],
  ["unknown-type", "No type factory knows this type; nothing read the payload."],
  ["unread", "No read was made of this payload."],
  ["unreported", "The line lists only failed reads, and this is not one of them."],
]);

const NOTE_KINDS = new Map([
  ["unknown-type", "Unknown type"],
  ["ignored-by-operation", "Ignored by the operation"],
  ["left-out-of-groups", "Left out of every group"],
]);

// How many of a note's references it names before "and N more".
const NOTE_REFS = 6;

function eventTypeName(type) {
  const known = typeof type === "number" ? EVENT_TYPES.get(type) : undefined;
  return showText(known ? `event type ${type} (${known})` : `event type ${JSON.stringify(type) ?? "(none)"}`, { max: 120 });
}

function noteKind(kind) {
  return NOTE_KINDS.get(kind) ?? (typeof kind === "string" ? showText(kind, { max: 60 }) : "Note");
}

/** A reference's name, objects[3]: what links and tests use. */
export function refName(list, ref) {
  return `${list}[${ref}]`;
}

/**
 * Renders call (from describeCall) into container. options: line and text
 * (the output line and its text, for the raw view and the copy buttons),
 * selectedRef ("objects[3]": the reference to open), onRef(name) when a
 * reference is opened, copy(what, text) for the copy buttons, and
 * actions(call): more buttons for the header. Returns {dispose(),
 * openRef(name)}.
 */
export function renderCall(container, call, options = {}) {
  const lists = [];
  const virtual = (viewport, listOptions) => {
    const list = new VirtualList(viewport, { rowHeight: ROW_HEIGHT, maxRows: MAX_ROWS, ...listOptions });
    lists.push(list);
    return list;
  };
  const detail = h("div", { class: "ref-detail", dataset: { testid: "ref-detail" }, hidden: true });
  // References by name, made when a name is first looked up: a million of
  // them take longer than the rest of the view.
  let names;
  const byName = {
    get(name) {
      if (names === undefined) {
        names = new Map();
        for (const group of call.groups) for (const entry of group.refs) names.set(refName(entry.list, entry.ref), { group, entry });
      }
      return names.get(name);
    },
  };
  let selected;
  const selectRef = (entry, { quiet = false } = {}) => {
    selected = entry;
    for (const list of lists) list.refresh();
    renderRefDetail(detail, entry, call, options);
    if (!quiet) options.onRef?.(refName(entry.list, entry.ref));
  };
  const groupLists = new Map();

  const article = h(
    "article",
    { class: "call", dataset: { testid: "call-detail", call: call.call, op: call.op } },
    header(call, options),
    notesSection(call, virtual),
    referencesSection(call, virtual, selectRef, () => selected, detail, groupLists),
    hostSection(call, virtual),
    assertionsSection(call),
    providersSection(call),
    selectionSection(call, virtual, (at) => {
      const found = byName.get(refName(at.list, at.ref));
      if (found) selectRef(found.entry);
      detail.scrollIntoView?.({ block: "nearest" });
    }),
    options.line !== undefined && rawSection(options.line, options.text),
  );
  container.replaceChildren(article);
  for (const list of lists) list.refresh();
  const openRef = (name) => {
    const found = byName.get(name);
    if (!found) return false;
    selectRef(found.entry, { quiet: true });
    groupLists.get(found.group)?.scrollToIndex(found.group.refs.indexOf(found.entry));
    return true;
  };
  if (options.selectedRef) openRef(options.selectedRef);
  return {
    openRef,
    dispose() {
      for (const list of lists) list.dispose();
    },
  };
}

function copyButton(what, label, text, copy) {
  return h(
    "button",
    {
      type: "button",
      class: "copy",
      dataset: { testid: `copy-${what}` },
      onclick: (event) => copy?.(what, typeof text === "function" ? text() : text, event.currentTarget),
    },
    label,
  );
}

function header(call, options) {
  const facts = [];
  if (call.code !== undefined) facts.push(`code ${JSON.stringify(call.code)}`.slice(0, 200));
  if (call.counts.refs !== undefined) facts.push(plural(call.counts.refs, "reference"));
  if (call.counts.failedReads > 0) facts.push(`${plural(call.counts.failedReads, "failed read")}`);
  facts.push(plural(call.counts.host, "host-service call"));
  if (call.counts.assertions > 0) facts.push(plural(call.counts.assertions, "assertion report"));
  if (call.durationMs !== undefined) facts.push(`took ${formatDuration(call.durationMs)}`);
  let known;
  if (call.pending) known = "Not run: the session's call as given.";
  else if (call.readsKnown === "none") known = "This line has no reads: the host that wrote it predates them.";
  else if (call.readsKnown === "failed") known = "This line lists only the failed reads.";
  return h(
    "header",
    { class: "call-header" },
    h("h2", {}, `Call ${call.call} `, h("span", { class: "op" }, showText(call.op, { max: 80 }))),
    h("p", { class: "facts", dataset: { testid: "call-facts" } }, showText(facts.join(" · "), { max: Infinity })),
    known && h("p", { class: "hint" }, known),
    options.copy && h("div", { class: "call-actions" }, options.actions?.(call) ?? []),
  );
}

/** A duration in milliseconds as people read it. */
export function formatDuration(ms) {
  if (ms < 1) return `${Math.round(ms * 1000)} µs`;
  if (ms < 1000) return `${ms < 10 ? ms.toFixed(1) : Math.round(ms)} ms`;
  return `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`;
}

function notesSection(call, virtual) {
  if (call.notes.length === 0) return null;
  const row = (note) => {
    const refs = Array.isArray(note.refs) ? note.refs : [];
    const named = refs.slice(0, NOTE_REFS).map((at) => refName(at?.list, at?.ref));
    return h(
      "div",
      { class: "note", dataset: { testid: "note", kind: typeof note.kind === "string" ? note.kind : "" } },
      h("strong", {}, noteKind(note.kind)),
      " ",
      h("span", { class: "note-text", dataset: { testid: "note-text" } }, showText(note.text ?? "")),
      typeof note.closest === "string" && !(typeof note.text === "string" && note.text.includes(note.closest)) && [" (closest: ", showText(note.closest, { max: 60 }), ")"],
      refs.length > 0 &&
        h(
          "span",
          { class: "note-refs", dataset: { testid: "note-refs" } },
          " — ",
          showText(named.join(", ")),
          refs.length > named.length ? `, and ${(refs.length - named.length).toLocaleString("en")} more` : "",
        ),
    );
  };
  const section = h("section", { class: "notes", dataset: { testid: "notes" } }, h("h3", {}, plural(call.notes.length, "note")));
  if (call.notes.length <= MAX_ROWS) {
    section.append(...call.notes.map(row));
  } else {
    const viewport = h("div", { class: "list" });
    section.append(viewport);
    virtual(viewport, { count: call.notes.length, renderRow: (i) => row(call.notes[i]) });
  }
  return section;
}

function verdictBadge(verdict) {
  return h(
    "span",
    { class: `verdict verdict-${verdict}`, dataset: { testid: "verdict" }, title: VERDICT_HELP.get(verdict) ?? "" },
    VERDICT_LABELS.get(verdict) ?? verdict,
  );
}

function referencesSection(call, virtual, selectRef, selected, detail, groupLists) {
  const section = h("section", { class: "references", dataset: { testid: "references" } });
  section.append(h("h3", {}, "References by type, in dispatch order"));
  if (!call.hasInput) {
    section.append(
      h(
        "p",
        { class: "hint" },
        "The line does not carry the call's input, so its references are not known",
        call.groups.length > 0
          ? "; the reads it lists are below."
          : [". Record with ", h("code", {}, "vornelink-host run --echo"), " or watch serve's event stream to see them."],
      ),
    );
  }
  for (const group of call.groups) {
    const counts = Object.entries(group.counts)
      .filter(([, n]) => n > 0)
      .map(([verdict, n]) => `${n.toLocaleString("en")} ${VERDICT_LABELS.get(verdict)}`);
    const viewport = h("div", { class: "list ref-list" });
    section.append(
      h(
        "div",
        { class: "group", dataset: { testid: "ref-group", type: group.type } },
        h(
          "h4",
          {},
          group.dispatched ? h("span", { class: "position", title: "Dispatch position" }, `#${group.position}`) : h("span", { class: "position none", title: "Not dispatched" }, "—"),
          " ",
          h("span", { class: "type-name" }, group.type === "" ? "(no type)" : showText(group.type, { max: 80 })),
          ` — ${plural(group.refs.length, "reference")}: ${counts.join(", ")}`,
        ),
        viewport,
      ),
    );
    groupLists.set(
      group,
      virtual(viewport, {
        count: group.refs.length,
        renderRow: (i) => refRow(group.refs[i], selected() === group.refs[i], selectRef),
      }),
    );
  }
  section.append(detail);
  return section;
}

function refRow(entry, isSelected, selectRef) {
  const text = entry.payload === undefined ? "" : payloadText(entry.payload);
  return h(
    "div",
    {
      class: `row ref-row${isSelected ? " selected" : ""}${entry.notes.length > 0 ? " has-note" : ""}`,
      dataset: { testid: "ref-row", list: entry.list, ref: entry.ref, type: entry.type, verdict: entry.verdict },
      ...pressable(() => selectRef(entry)),
    },
    h("span", { class: "ref-name" }, showText(refName(entry.list, entry.ref), { max: 60, cut: true })),
    verdictBadge(entry.verdict),
    entry.pairsFailed > 0 && h("span", { class: "badge warn", title: "Pair values that did not read; nothing was dropped" }, `${plural(entry.pairsFailed, "pair")} failed`),
    entry.selection !== undefined &&
      h(
        "span",
        { class: "badge product", dataset: { testid: "ref-product" }, title: "The product of its selection item" },
        "→ ",
        entry.selection.product === null ? "(default identifier)" : showText(entry.selection.product, { max: 60 }),
      ),
    entry.leftOut && h("span", { class: "badge warn" }, "left out"),
    entry.notes.length > 0 && h("span", { class: "badge note-badge", title: entry.notes.map((n) => String(n.text)).join("\n").slice(0, 2000) }, "note"),
    entry.why !== undefined && h("span", { class: "why", dataset: { testid: "ref-why" } }, showText(entry.why, { max: 200, cut: true })),
    h("code", { class: "payload" }, showText(text, { max: 300, cut: true })),
  );
}

function renderRefDetail(detail, entry, call, options) {
  detail.hidden = false;
  const text = entry.payload === undefined ? undefined : payloadText(entry.payload);
  const parts = [
    h(
      "h4",
      {},
      showText(refName(entry.list, entry.ref), { max: 80 }),
      " ",
      h("span", { class: "type-name" }, showText(entry.type, { max: 80 })),
      " ",
      verdictBadge(entry.verdict),
      text !== undefined && options.copy && [" ", copyButton("payload", "Copy payload", text, options.copy)],
    ),
    h("p", { class: "hint" }, VERDICT_HELP.get(entry.verdict) ?? ""),
  ];
  if (text !== undefined) {
    const why = parseWhy(entry.why);
    parts.push(h("div", { class: "label" }, "Payload as the plug-in got it"), payloadBlock(text, why.byte));
  }
  for (const read of entry.reads) {
    parts.push(
      h(
        "div",
        { class: `read ${read.ok ? "ok" : "failed"}`, dataset: { testid: "read" } },
        "Read as ",
        showText(read.contract, { max: 80 }),
        ": ",
        read.ok ? "read" : h("strong", {}, "failed"),
        read.why !== undefined && [" — ", h("span", { class: "why" }, showText(read.why))],
        Array.isArray(read.pairs) &&
          read.pairs.length > 0 &&
          h(
            "ul",
            { class: "pairs" },
            read.pairs.slice(0, 1000).map((pair) =>
              h(
                "li",
                { class: pair?.ok ? "ok" : "failed", dataset: { testid: "pair-read" } },
                "pair ",
                showText(JSON.stringify(pair?.key) ?? "", { max: 80 }),
                ": ",
                pair?.ok ? "read" : h("strong", {}, "did not read"),
                pair?.why !== undefined && [" — ", showText(pair.why)],
                !pair?.ok && " (nothing dropped: the object stays empty)",
              ),
            ),
          ),
      ),
    );
  }
  for (const note of entry.notes) parts.push(h("div", { class: "note" }, h("strong", {}, noteKind(note.kind)), " ", showText(note.text ?? "")));
  if (entry.selection !== undefined) {
    const item = call.selection[entry.selection.event].items[entry.selection.item];
    parts.push(
      h(
        "p",
        {},
        `In the selection event's item ${item.index}: product `,
        item.product === null ? "(default identifier)" : showText(item.product, { max: 80 }),
        ", ",
        item.flag ? "first list" : "second list",
        entry.productUid !== undefined && [" (resolved from ", showText(entry.productUid, { max: 80 }), ")"],
      ),
    );
  }
  detail.replaceChildren(...parts);
}

// The payload text with the byte a reason names marked; long ones cut.
const PAYLOAD_SHOWN = 20000;

function payloadBlock(text, byte) {
  const block = h("pre", { class: "payload-text", dataset: { testid: "payload-text" } });
  const fill = (whole) => {
    const end = whole ? text.length : Math.min(text.length, PAYLOAD_SHOWN);
    const parts = [];
    if (byte === undefined) parts.push(showText(text.slice(0, end), { max: Infinity }));
    else {
      const at = Math.min(utf16IndexOfByte(text, byte), end);
      const after = Math.min(end, at + 1);
      parts.push(
        showText(text.slice(0, at), { max: Infinity }),
        h("mark", { dataset: { testid: "payload-byte" }, title: `byte ${byte}` }, at < text.length ? showText(text.slice(at, after), { max: Infinity }) : "⟂"),
        showText(text.slice(after, end), { max: Infinity }),
      );
    }
    if (end < text.length) {
      parts.push(
        h(
          "button",
          { type: "button", class: "show-all", dataset: { testid: "show-all" }, onclick: () => fill(true) },
          `show all (${(text.length - end).toLocaleString("en")} more characters)`,
        ),
      );
    }
    block.replaceChildren(...parts);
  };
  fill(false);
  return block;
}

// A list argument: inline when short, else a count that opens a virtual list.
function listArgument(name, values, itemText, virtual) {
  if (values.length <= INLINE_ITEMS) {
    return h(
      "span",
      { class: "arg-list" },
      values.length === 0
        ? h("span", { class: "hint" }, "(empty)")
        : values.flatMap((value, i) => [i > 0 ? ", " : null, h("span", { class: "arg-item" }, itemText(value, i))]),
    );
  }
  const viewport = h("div", { class: "list" });
  const details = h(
    "details",
    { class: "arg-details" },
    h("summary", {}, `${plural(values.length, "item")}: `, values.slice(0, 3).map((v, i) => [i > 0 ? ", " : null, itemText(v, i)]), ", …"),
    viewport,
  );
  let list;
  details.addEventListener("toggle", () => {
    if (details.open && !list) {
      list = virtual(viewport, { count: values.length, renderRow: (i) => h("div", { class: "row" }, h("span", { class: "index" }, i), " ", itemText(values[i], i)) });
    }
  });
  return details;
}

function objectWithContext(object) {
  if (object === null || typeof object !== "object") return showText(JSON.stringify(object) ?? "", { max: 160 });
  const context =
    object.contextUids && typeof object.contextUids === "object"
      ? Object.entries(object.contextUids)
          .map(([key, value]) => `${key} ${JSON.stringify(value)}`)
          .join(", ")
      : "";
  return showText(`uid ${JSON.stringify(object.uid)}${context ? ` · ${context}` : ""}`, { max: 160 });
}

function hostSection(call, virtual) {
  const section = h("section", { class: "host", dataset: { testid: "host-calls" } }, h("h3", {}, "Host-service calls, in the order made"));
  if (call.host.length === 0) {
    section.append(h("p", { class: "hint" }, "None: no host service was called."));
    return section;
  }
  const table = h("table", {}, h("thead", {}, h("tr", {}, h("th", {}, "#"), h("th", {}, "Service"), h("th", {}, "Operation"), h("th", {}, "Arguments"))));
  const body = h("tbody");
  for (const hostCall of call.host.slice(0, 1000)) {
    const args = hostCall.args.map(({ name, value }) => {
      let shown;
      if (Array.isArray(value)) {
        const itemText =
          name === "uids" && hostCall.resolved
            ? (uid, i) => [showText(JSON.stringify(uid) ?? "", { max: 160 }), ` → `, resolvedText(hostCall.resolved[i])]
            : name === "objects"
              ? (object) => objectWithContext(object)
              : (item) => showText(JSON.stringify(item) ?? "", { max: 160 });
        shown = listArgument(name, value, itemText, virtual);
      } else shown = h("span", {}, showText(JSON.stringify(value) ?? "", { max: 160 }));
      return h("div", { class: "arg", dataset: { testid: "host-arg", name } }, h("span", { class: "arg-name" }, showText(name, { max: 60 }), ":"), " ", shown);
    });
    body.append(
      h(
        "tr",
        { dataset: { testid: "host-call", service: typeof hostCall.service === "string" ? hostCall.service : "", op: typeof hostCall.op === "string" ? hostCall.op : "" } },
        h("td", {}, hostCall.index),
        h("td", {}, hostCall.service === "webapp" ? "web application" : showText(hostCall.service ?? "", { max: 60 })),
        h("td", { class: "op" }, showText(hostCall.op ?? "", { max: 80 })),
        h("td", {}, args),
      ),
    );
  }
  table.append(body);
  section.append(table);
  if (call.host.length > 1000) section.append(h("p", { class: "hint" }, `and ${(call.host.length - 1000).toLocaleString("en")} more`));
  if (call.host.some((hostCall) => hostCall.resolved)) {
    section.append(
      h("p", { class: "hint" }, "→ what a UID resolved to, as its selection item shows; — where no item shows it (a UID named by an element only, or one whose payload did not reach a group)."),
    );
  }
  return section;
}

function resolvedText(id) {
  if (id === undefined) return "—";
  if (id === null) return "(default identifier)";
  return showText(String(id), { max: 80 });
}

function assertionsSection(call) {
  const section = h("section", { class: "assertions", dataset: { testid: "assertions" } }, h("h3", {}, "Assertion reports"));
  if (call.assertions.length === 0) {
    section.append(h("p", { class: "hint" }, "None."));
    return section;
  }
  section.append(
    h(
      "p",
      { class: "hint" },
      'The plug-in reports a payload that did not read with the text "success"; ',
      call.readsKnown === "none" ? "this line has no reads to say which one and why." : "which one and why is in the references above.",
    ),
  );
  const cell = (value) => h("td", {}, value === undefined ? "" : showText(value, { max: 200 }));
  const rows = call.assertions.slice(0, 1000).map((report) =>
    h("tr", { dataset: { testid: "assertion" } }, cell(report?.file), cell(report?.line), h("td", {}, h("code", {}, showText(report?.format ?? "", { max: 200 }))), cell(report?.text)),
  );
  section.append(
    h("table", {}, h("thead", {}, h("tr", {}, h("th", {}, "Source unit"), h("th", {}, "Line"), h("th", {}, "Format"), h("th", {}, "Text"))), h("tbody", {}, rows)),
  );
  if (call.assertions.length > 1000) section.append(h("p", { class: "hint" }, `and ${call.assertions.length - 1000} more`));
  return section;
}

function providersSection(call) {
  const section = h("section", { class: "providers", dataset: { testid: "providers" } }, h("h3", {}, "Providers, in their final order"));
  if (call.aggregations.length === 0) {
    section.append(h("p", { class: "hint" }, "None came back."));
    return section;
  }
  for (const aggregation of call.aggregations.slice(0, 1000)) {
    const items = aggregation.providers.slice(0, 1000).map((provider) => {
      const event = provider.event;
      let what;
      if (event === null || typeof event !== "object") what = "no event";
      else if (provider.selectionEvent !== undefined) {
        const shown = call.selection[provider.selectionEvent];
        what = [showText(`occurrence-selection event, version ${JSON.stringify(event.version)}, ${plural(shown.items.length, "item")}`), shown.type && [" (from ", showText(shown.type, { max: 80 }), " references)"]];
      } else what = [showText(`event type ${JSON.stringify(event.type)}, version ${JSON.stringify(event.version)}`), event.op !== undefined && [", made for ", showText(event.op, { max: 80 })]];
      return h("li", { dataset: { testid: "provider", eventType: provider.eventType ?? "" } }, eventTypeName(provider.eventType), ": ", what);
    });
    section.append(
      h(
        "details",
        { class: "aggregation", open: true, dataset: { testid: "aggregation", eventType: aggregation.eventType ?? "" } },
        h(
          "summary",
          {},
          aggregation.merged ? `Aggregation ${aggregation.index + 1}: ` : `Provider ${aggregation.index + 1}: `,
          eventTypeName(aggregation.eventType),
          aggregation.merged ? `, ${plural(aggregation.providers.length, "provider")}` : "",
        ),
        h("ol", {}, items),
        aggregation.providers.length > 1000 && h("p", { class: "hint" }, `and ${aggregation.providers.length - 1000} more`),
      ),
    );
  }
  if (call.aggregations.length > 1000) section.append(h("p", { class: "hint" }, `and ${call.aggregations.length - 1000} more`));
  return section;
}

function selectionSection(call, virtual, openRef) {
  if (call.selectionPending) {
    return h(
      "section",
      { class: "selection", dataset: { testid: "selection" } },
      h("h3", {}, "Occurrence-selection events"),
      h("p", { class: "hint", dataset: { testid: "selection-pending" } }, "Matching the selection's items with the references…"),
    );
  }
  if (call.selection.length === 0) return null;
  const section = h("section", { class: "selection", dataset: { testid: "selection" } }, h("h3", {}, "Occurrence-selection events"));
  for (const event of call.selection) {
    const viewport = h("div", { class: "list selection-list" });
    section.append(
      h(
        "div",
        { class: "selection-event", dataset: { testid: "selection-event" } },
        h("h4", {}, `Event ${event.index + 1}`, event.type ? [" (from ", showText(event.type, { max: 80 }), " references)"] : "", `: ${plural(event.items.length, "item")}`),
        h(
          "div",
          { class: "row selection-head" },
          h("span", { class: "index" }, "#"),
          h("span", { class: "product" }, "Product"),
          h("span", { class: "from" }, "Resolved from"),
          h("span", { class: "flag" }, "List"),
          h("span", { class: "occurrences" }, "Occurrences"),
        ),
        event.items.length === 0 ? h("p", { class: "hint" }, "No items: no entry named a product.") : viewport,
      ),
    );
    if (event.items.length === 0) continue;
    virtual(viewport, {
      count: event.items.length,
      renderRow: (i) => {
        const item = event.items[i];
        return h(
          "div",
          {
            class: "row selection-row",
            dataset: { testid: "selection-row", product: typeof item.product === "string" ? item.product : "", flag: String(item.flag) },
            onclick: item.refs.length > 0 ? () => openRef(item.refs[0]) : undefined,
          },
          h("span", { class: "index" }, i),
          h("span", { class: "product" }, item.product === null || item.product === undefined ? "(default identifier)" : showText(item.product, { max: 160, cut: true })),
          h("span", { class: "from", dataset: { testid: "resolved-from" } }, showText(item.from.join(", "), { max: 200, cut: true })),
          h("span", { class: `flag flag-${item.flag === true}` }, item.flag ? "first (true)" : "second (false)"),
          h("span", { class: "occurrences" }, showText(item.occurrences.map((ids) => `[${Array.isArray(ids) ? ids.join(", ") : JSON.stringify(ids)}]`).join(" "), { max: 200, cut: true })),
        );
      },
    });
  }
  return section;
}

function rawSection(line, text) {
  return h(
    "section",
    { class: "raw", dataset: { testid: "raw" } },
    h("h3", {}, "The line as the host wrote it"),
    renderRaw(line, { text }),
  );
}
