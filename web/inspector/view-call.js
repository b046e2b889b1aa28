// The view of one call: what describeCall() made of its line, as DOM. Long
// lists (references, UIDs, selection items) are virtual lists; everything
// else is plain markup. Stable hooks for tests and scripts are data-testid
// attributes.

import { brief, h, plural, pressable } from "./dom.js";
import { parseWhy, payloadText, utf16IndexOfByte } from "./model.js";
import { VirtualList } from "./virtual-list.js";

export const ROW_HEIGHT = 26;
// Lists up to this long show whole; longer ones scroll within this height.
const MAX_ROWS = 14;
const INLINE_ITEMS = 8;

const EVENT_TYPES = {
  1: "kind A",
  2: "kind B",
  3: "kind C",
  4: "selection changed",
  16: "occurrence selection changed",
};

const VERDICT_LABELS = {
  ok: "read",
  failed: "dropped",
  ignored: "ignored",
  "unknown-type": "unknown type",
  unread: "not read",
  unreported: "not reported",
};

const VERDICT_HELP = {
  ok: "The payload was read.",
  failed: "The payload did not read, and the plug-in dropped the reference.",
  ignored: "This operation ignores references of this type by design.",
  "unknown-type": "No type factory knows this type; nothing read the payload.",
  unread: "No read was made of this payload.",
  unreported: "The line lists only failed reads, and this is not one of them.",
};

const NOTE_KINDS = {
  "unknown-type": "Unknown type",
  "ignored-by-operation": "Ignored by the operation",
  "left-out-of-groups": "Left out of every group",
};

function eventTypeName(type) {
  return EVENT_TYPES[type] ? `event type ${type} (${EVENT_TYPES[type]})` : `event type ${type}`;
}

function refName(list, ref) {
  return `${list}[${ref}]`;
}

/**
 * Renders call (from describeCall) into container. Returns an object whose
 * dispose() stops its lists watching their size.
 */
export function renderCall(container, call) {
  const lists = [];
  const virtual = (viewport, options) => {
    const list = new VirtualList(viewport, { rowHeight: ROW_HEIGHT, maxRows: MAX_ROWS, ...options });
    lists.push(list);
    return list;
  };
  const detail = h("div", { class: "ref-detail", dataset: { testid: "ref-detail" }, hidden: true });
  let selected;
  const selectRef = (entry) => {
    selected = entry;
    for (const list of lists) list.refresh();
    renderRefDetail(detail, entry, call);
  };

  const article = h(
    "article",
    { class: "call", dataset: { testid: "call-detail", call: call.call, op: call.op } },
    header(call),
    notesSection(call, virtual),
    referencesSection(call, virtual, selectRef, () => selected, detail),
    hostSection(call, virtual),
    assertionsSection(call),
    providersSection(call),
    selectionSection(call, virtual, (at) => {
      const group = call.groups.find((g) => g.refs.some((r) => r.list === at.list && r.ref === at.ref));
      const entry = group?.refs.find((r) => r.list === at.list && r.ref === at.ref);
      if (entry) selectRef(entry);
      detail.scrollIntoView?.({ block: "nearest" });
    }),
  );
  container.replaceChildren(article);
  for (const list of lists) list.refresh();
  return {
    dispose() {
      for (const list of lists) list.dispose();
    },
  };
}

function header(call) {
  const facts = [];
  if (call.code !== undefined) facts.push(`code ${call.code}`);
  if (call.counts.refs !== undefined) facts.push(plural(call.counts.refs, "reference"));
  if (call.counts.failedReads > 0) facts.push(`${plural(call.counts.failedReads, "failed read")}`);
  facts.push(plural(call.counts.host, "host-service call"));
  if (call.counts.assertions > 0) facts.push(plural(call.counts.assertions, "assertion report"));
  let known;
  if (call.pending) known = "Not run: the session's call as given.";
  else if (call.readsKnown === "none") known = "This line has no reads: the host that wrote it predates them.";
  else if (call.readsKnown === "failed") known = "This line lists only the failed reads.";
  return h(
    "header",
    { class: "call-header" },
    h("h2", {}, `Call ${call.call} `, h("span", { class: "op" }, call.op)),
    h("p", { class: "facts" }, facts.join(" · ")),
    known && h("p", { class: "hint" }, known),
  );
}

function notesSection(call, virtual) {
  if (call.notes.length === 0) return null;
  const row = (note) =>
    h(
      "div",
      { class: "note", dataset: { testid: "note", kind: note.kind ?? "" }, title: note.text ?? "" },
      h("strong", {}, NOTE_KINDS[note.kind] ?? note.kind ?? "Note"),
      " ",
      h("span", { class: "note-text", dataset: { testid: "note-text" } }, note.text ?? ""),
      typeof note.closest === "string" && !(note.text ?? "").includes(note.closest) && ` (closest: ${note.closest})`,
      Array.isArray(note.refs) && note.refs.length > 0 &&
        h(
          "span",
          { class: "note-refs" },
          " — ",
          note.refs.slice(0, 6).map((at) => refName(at.list, at.ref)).join(", "),
          note.refs.length > 6 ? `, and ${note.refs.length - 6} more` : "",
        ),
    );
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
    { class: `verdict verdict-${verdict}`, dataset: { testid: "verdict" }, title: VERDICT_HELP[verdict] ?? "" },
    VERDICT_LABELS[verdict] ?? verdict,
  );
}

function referencesSection(call, virtual, selectRef, selected, detail) {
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
      .map(([verdict, n]) => `${n.toLocaleString("en")} ${VERDICT_LABELS[verdict]}`);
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
          h("span", { class: "type-name" }, group.type === "" ? "(no type)" : group.type),
          ` — ${plural(group.refs.length, "reference")}: ${counts.join(", ")}`,
        ),
        viewport,
      ),
    );
    virtual(viewport, {
      count: group.refs.length,
      renderRow: (i) => refRow(group.refs[i], selected() === group.refs[i], selectRef),
    });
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
    h("span", { class: "ref-name" }, refName(entry.list, entry.ref)),
    verdictBadge(entry.verdict),
    entry.pairsFailed > 0 && h("span", { class: "badge warn", title: "Pair values that did not read; nothing was dropped" }, `${plural(entry.pairsFailed, "pair")} failed`),
    entry.selection !== undefined &&
      h("span", { class: "badge product", dataset: { testid: "ref-product" }, title: "The product of its selection item" }, `→ ${entry.selection.product ?? "(default identifier)"}`),
    entry.leftOut && h("span", { class: "badge warn" }, "left out"),
    entry.notes.length > 0 && h("span", { class: "badge note-badge", title: entry.notes.map((n) => n.text).join("\n") }, "note"),
    entry.why !== undefined && h("span", { class: "why", dataset: { testid: "ref-why" } }, entry.why),
    h("code", { class: "payload" }, brief(text, 300)),
  );
}

function renderRefDetail(detail, entry, call) {
  detail.hidden = false;
  const text = entry.payload === undefined ? undefined : payloadText(entry.payload);
  const parts = [
    h("h4", {}, `${refName(entry.list, entry.ref)} `, h("span", { class: "type-name" }, entry.type), " ", verdictBadge(entry.verdict)),
    h("p", { class: "hint" }, VERDICT_HELP[entry.verdict] ?? ""),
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
        `Read as ${read.contract}: `,
        read.ok ? "read" : h("strong", {}, "failed"),
        read.why !== undefined && h("span", { class: "why" }, ` — ${read.why}`),
        Array.isArray(read.pairs) &&
          read.pairs.length > 0 &&
          h(
            "ul",
            { class: "pairs" },
            read.pairs.map((pair) =>
              h(
                "li",
                { class: pair.ok ? "ok" : "failed", dataset: { testid: "pair-read" } },
                `pair "${pair.key}": `,
                pair.ok ? "read" : h("strong", {}, "did not read"),
                pair.why !== undefined && ` — ${pair.why}`,
                !pair.ok && " (nothing dropped: the object stays empty)",
              ),
            ),
          ),
      ),
    );
  }
  for (const note of entry.notes) parts.push(h("div", { class: "note" }, h("strong", {}, NOTE_KINDS[note.kind] ?? "Note"), " ", note.text));
  if (entry.selection !== undefined) {
    const item = call.selection[entry.selection.event].items[entry.selection.item];
    parts.push(
      h(
        "p",
        {},
        `In the selection event's item ${item.index}: product ${item.product === null ? "(default identifier)" : item.product}, `,
        item.flag ? "first list" : "second list",
        entry.productUid !== undefined ? ` (resolved from ${entry.productUid})` : "",
      ),
    );
  }
  detail.replaceChildren(...parts);
}

// The payload text with the byte a reason names marked.
function payloadBlock(text, byte) {
  const shown = text.length > 20000 ? text.slice(0, 20000) : text;
  const block = h("pre", { class: "payload-text", dataset: { testid: "payload-text" } });
  if (byte === undefined) {
    block.append(shown);
  } else {
    const at = utf16IndexOfByte(text, byte);
    const end = Math.min(text.length, at + 1);
    block.append(
      shown.slice(0, at),
      h("mark", { dataset: { testid: "payload-byte" }, title: `byte ${byte}` }, at < text.length ? text.slice(at, end) : "⟂"),
      shown.slice(end),
    );
  }
  if (shown.length < text.length) block.append(h("span", { class: "hint" }, ` … (${(text.length - shown.length).toLocaleString("en")} more characters)`));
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
    h("summary", {}, `${plural(values.length, "item")}: `, values.slice(0, 3).map((v, i) => itemText(v, i)).join(", "), ", …"),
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
  if (object === null || typeof object !== "object") return brief(object);
  const context = object.contextUids && typeof object.contextUids === "object"
    ? Object.entries(object.contextUids).map(([key, value]) => `${key} ${JSON.stringify(value)}`).join(", ")
    : "";
  return `uid ${JSON.stringify(object.uid)}${context ? ` · ${context}` : ""}`;
}

function hostSection(call, virtual) {
  const section = h("section", { class: "host", dataset: { testid: "host-calls" } }, h("h3", {}, "Host-service calls, in the order made"));
  if (call.host.length === 0) {
    section.append(h("p", { class: "hint" }, "None: no host service was called."));
    return section;
  }
  const table = h("table", {}, h("thead", {}, h("tr", {}, h("th", {}, "#"), h("th", {}, "Service"), h("th", {}, "Operation"), h("th", {}, "Arguments"))));
  const body = h("tbody");
  for (const hostCall of call.host) {
    const args = hostCall.args.map(({ name, value }) => {
      let shown;
      if (Array.isArray(value)) {
        const itemText =
          name === "uids" && hostCall.resolved
            ? (uid, i) => `${JSON.stringify(uid)} → ${resolvedText(hostCall.resolved[i])}`
            : name === "objects"
              ? (object) => objectWithContext(object)
              : (item) => brief(JSON.stringify(item));
        shown = listArgument(name, value, itemText, virtual);
      } else shown = h("span", {}, brief(JSON.stringify(value)));
      return h("div", { class: "arg", dataset: { testid: "host-arg", name } }, h("span", { class: "arg-name" }, `${name}:`), " ", shown);
    });
    body.append(
      h(
        "tr",
        { dataset: { testid: "host-call", service: hostCall.service ?? "", op: hostCall.op ?? "" } },
        h("td", {}, hostCall.index),
        h("td", {}, hostCall.service === "webapp" ? "web application" : hostCall.service ?? ""),
        h("td", { class: "op" }, hostCall.op ?? ""),
        h("td", {}, args),
      ),
    );
  }
  table.append(body);
  section.append(table);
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
  return String(id);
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
  const rows = call.assertions.slice(0, 1000).map((report) =>
    h(
      "tr",
      { dataset: { testid: "assertion" } },
      h("td", {}, report?.file ?? ""),
      h("td", {}, report?.line ?? ""),
      h("td", {}, h("code", {}, report?.format ?? "")),
      h("td", {}, report?.text ?? ""),
    ),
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
  for (const aggregation of call.aggregations) {
    const items = aggregation.providers.slice(0, 1000).map((provider) => {
      const event = provider.event;
      let what;
      if (event === null) what = "no event";
      else if (provider.selectionEvent !== undefined) {
        const shown = call.selection[provider.selectionEvent];
        what = `occurrence-selection event, version ${event.version}, ${plural(shown.items.length, "item")}${shown.type ? ` (from ${shown.type} references)` : ""}`;
      } else what = `event type ${event.type}, version ${event.version}${event.op ? `, made for ${event.op}` : ""}`;
      return h("li", { dataset: { testid: "provider", eventType: provider.eventType ?? "" } }, `${eventTypeName(provider.eventType)}: ${what}`);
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
  return section;
}

function selectionSection(call, virtual, openRef) {
  if (call.selection.length === 0) return null;
  const section = h("section", { class: "selection", dataset: { testid: "selection" } }, h("h3", {}, "Occurrence-selection events"));
  for (const event of call.selection) {
    const viewport = h("div", { class: "list selection-list" });
    section.append(
      h(
        "div",
        { class: "selection-event", dataset: { testid: "selection-event" } },
        h(
          "h4",
          {},
          `Event ${event.index + 1}`,
          event.type ? ` (from ${event.type} references)` : "",
          `: ${plural(event.items.length, "item")}`,
        ),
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
            dataset: { testid: "selection-row", product: item.product ?? "", flag: String(item.flag) },
            onclick: item.refs.length > 0 ? () => openRef(item.refs[0]) : undefined,
          },
          h("span", { class: "index" }, i),
          h("span", { class: "product" }, item.product === null ? "(default identifier)" : brief(item.product)),
          h("span", { class: "from", dataset: { testid: "resolved-from" } }, item.from.join(", ")),
          h("span", { class: `flag flag-${item.flag}` }, item.flag ? "first (true)" : "second (false)"),
          h("span", { class: "occurrences" }, item.occurrences.map((ids) => `[${ids.join(", ")}]`).join(" ")),
        );
      },
    });
  }
  return section;
}
