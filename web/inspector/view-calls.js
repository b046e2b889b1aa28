// The list of calls on the left: one row per output line, newest last, as a
// virtual list so that a long session stays quick to scroll.

import { h, plural, pressable } from "./dom.js";
import { VirtualList } from "./virtual-list.js";

const ROW_HEIGHT = 44;

const SHORT_OPS = {
  CreateKindAEvents: "kind A",
  CreateKindBEvents: "kind B",
  CreateKindCEvents: "kind C",
  CreateSelectionEvents: "selection",
};

export class CallList {
  /** onSelect(index) is called when a row is chosen. */
  constructor(viewport, { onSelect }) {
    this.summaries = [];
    this.selected = -1;
    this.onSelect = onSelect;
    this.list = new VirtualList(viewport, { rowHeight: ROW_HEIGHT, renderRow: (i) => this.row(i) });
    // Arrow keys walk the calls; the chosen row keeps the focus.
    viewport.addEventListener("keydown", (event) => {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
      const next = this.selected + (step ?? 0);
      if (step === undefined || next < 0 || next >= this.summaries.length) return;
      event.preventDefault();
      this.onSelect(next);
      viewport.querySelector(`[data-index="${next}"]`)?.focus({ preventScroll: true });
    });
  }

  setSummaries(summaries) {
    this.summaries = summaries;
    this.list.setCount(summaries.length);
  }

  append(summary) {
    this.summaries.push(summary);
    this.list.setCount(this.summaries.length);
  }

  select(index) {
    this.selected = index;
    this.list.refresh();
    if (index >= 0) this.list.scrollToIndex(index);
  }

  row(index) {
    const summary = this.summaries[index];
    const badges = [];
    if (summary.pending) badges.push(h("span", { class: "badge" }, "not run"));
    if (summary.refs !== undefined) badges.push(h("span", { class: "badge" }, plural(summary.refs, "ref")));
    if (summary.failed > 0) badges.push(h("span", { class: "badge bad", dataset: { testid: "call-failed" } }, `${summary.failed} failed`));
    if (summary.notes > 0) badges.push(h("span", { class: "badge note-badge" }, plural(summary.notes, "note")));
    if (summary.assertions > 0) badges.push(h("span", { class: "badge warn" }, plural(summary.assertions, "report")));
    if (summary.mark) badges.push(h("span", { class: `badge ${summary.mark.kind}` }, summary.mark.text));
    return h(
      "div",
      {
        class: `call-row${index === this.selected ? " selected" : ""}`,
        dataset: { testid: "call-row", call: summary.call, op: summary.op },
        "aria-pressed": index === this.selected ? "true" : "false",
        ...pressable(() => this.onSelect(index)),
      },
      h(
        "div",
        { class: "call-title" },
        h("span", { class: "call-number" }, `#${summary.call}`),
        " ",
        h("span", { class: "op", title: summary.op }, SHORT_OPS[summary.op] ?? summary.op),
        summary.code !== undefined && h("span", { class: "hint" }, ` code ${summary.code}`),
      ),
      h("div", { class: "badges" }, badges),
    );
  }
}
