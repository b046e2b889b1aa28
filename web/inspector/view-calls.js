// The calls as a table on the left: one row per output line, with columns
// that sort, over the rows the filter lets through. A virtual list, so that
// a long session stays quick to scroll.

import { h, pressable } from "./dom.js";
import { showText } from "./text.js";
import { formatDuration } from "./view-call.js";
import { VirtualList } from "./virtual-list.js";

const ROW_HEIGHT = 30;

// Keys come from traces: a Map, so that an op "constructor" is shown as is.
const SHORT_OPS = new Map([
  ["CreateKindAEvents", "kind A"],
  ["CreateKindBEvents", "kind B"],
  ["CreateKindCEvents", "kind C"],
  ["CreateSelectionEvents", "selection"],
]);

/** The columns, in order: key (of a summary), heading, and how to show it. */
export const COLUMNS = Object.freeze([
  { key: "call", title: "#", help: "The call's number" },
  { key: "op", title: "Op", help: "The operation" },
  { key: "refs", title: "Refs", help: "References in the call" },
  { key: "failed", title: "Failed", help: "Reads that failed" },
  { key: "notes", title: "Notes", help: "Notes on the call" },
  { key: "host", title: "Host", help: "Host-service calls" },
  { key: "providers", title: "Prov.", help: "Providers that came back" },
  { key: "durationMs", title: "Time", help: "How long the call took" },
]);

function compareBy(key) {
  return (a, b) => {
    const x = a[key];
    const y = b[key];
    // Missing values go last whichever way the column sorts.
    if (x === undefined || y === undefined) return x === y ? 0 : x === undefined ? 1 : -1;
    if (typeof x === "string" || typeof y === "string") return String(x) < String(y) ? -1 : String(x) > String(y) ? 1 : 0;
    return x - y;
  };
}

/**
 * The order to show summaries in: indexes of those for which keep(summary,
 * index) holds, sorted by sort = {key, descending} (stable: equal rows
 * keep the trace's order).
 */
export function orderOf(summaries, keep, sort) {
  const order = [];
  for (let i = 0; i < summaries.length; ++i) if (keep(summaries[i], i)) order.push(i);
  if (sort && sort.key !== "call") {
    const by = compareBy(sort.key);
    order.sort((i, j) => by(summaries[i], summaries[j]) * (sort.descending ? -1 : 1) || i - j);
  } else if (sort?.descending) order.reverse();
  return order;
}

export class CallList {
  /**
   * head: the element for the column headings; viewport: the scrolling
   * element. onSelect(index) is called when a row is chosen, onSort(key)
   * when a heading is.
   */
  constructor(head, viewport, { onSelect, onSort }) {
    this.summaries = [];
    this.order = [];
    this.selected = -1;
    this.sort = { key: "call", descending: false };
    this.onSelect = onSelect;
    this.head = head;
    this.onSort = onSort;
    this.list = new VirtualList(viewport, { rowHeight: ROW_HEIGHT, renderRow: (i) => this.row(i) });
    // Arrow keys walk the calls shown; the chosen row keeps the focus.
    viewport.addEventListener("keydown", (event) => {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
      if (step === undefined) return;
      const at = this.order.indexOf(this.selected);
      const next = at + step;
      if (next < 0 || next >= this.order.length) return;
      event.preventDefault();
      this.onSelect(this.order[next]);
      viewport.querySelector(`[data-index="${next}"]`)?.focus({ preventScroll: true });
    });
    this.renderHead();
  }

  renderHead() {
    this.head.replaceChildren(
      ...COLUMNS.map((column) => {
        const sorted = this.sort.key === column.key;
        return h(
          "button",
          {
            type: "button",
            class: `col col-${column.key}${sorted ? " sorted" : ""}`,
            title: `${column.help}: sort by it`,
            "aria-sort": sorted ? (this.sort.descending ? "descending" : "ascending") : "none",
            dataset: { testid: "sort", key: column.key },
            onclick: () => this.onSort(column.key),
          },
          column.title,
          sorted ? (this.sort.descending ? " ▼" : " ▲") : "",
        );
      }),
    );
  }

  /** Shows the summaries in order (indexes into summaries), sorted by sort. */
  show(summaries, order, sort) {
    this.summaries = summaries;
    this.order = order;
    if (sort) this.sort = sort;
    this.renderHead();
    this.list.setCount(order.length);
  }

  select(index) {
    this.selected = index;
    this.list.refresh();
    const at = this.order.indexOf(index);
    if (at >= 0) this.list.scrollToIndex(at);
  }

  row(position) {
    const index = this.order[position];
    const summary = this.summaries[index];
    const cell = (key, content, title) => h("span", { class: `col col-${key}`, title }, content);
    const count = (key, n, kind) => cell(key, n === undefined ? "" : n === 0 ? h("span", { class: "zero" }, "0") : h("span", { class: kind ?? "" }, n.toLocaleString("en")));
    const selected = index === this.selected;
    return h(
      "div",
      {
        class: `call-row${selected ? " selected" : ""}${summary.pending ? " pending" : ""}`,
        dataset: { testid: "call-row", call: summary.call, op: summary.op },
        "aria-pressed": selected ? "true" : "false",
        ...pressable(() => this.onSelect(index)),
      },
      cell("call", `#${summary.call}`),
      cell("op", [showText(SHORT_OPS.get(summary.op) ?? summary.op, { max: 40, cut: true }), summary.pending ? h("span", { class: "badge" }, "not run") : null], summary.op.slice(0, 200)),
      count("refs", summary.refs),
      summary.failed > 0 ? cell("failed", h("span", { class: "badge bad", dataset: { testid: "call-failed" } }, summary.failed.toLocaleString("en"))) : count("failed", 0),
      summary.notes > 0 ? cell("notes", h("span", { class: "badge note-badge" }, summary.notes.toLocaleString("en"))) : count("notes", 0),
      count("host", summary.host),
      count("providers", summary.providers),
      cell("durationMs", summary.durationMs === undefined ? "" : formatDuration(summary.durationMs)),
    );
  }
}
