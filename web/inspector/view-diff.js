// Two traces side by side: the calls paired, each pair's differences with
// their member paths and both values, and both lines as JSON with the
// members that differ marked. diffTraces() decides; this only shows.

import { h, plural, pressable } from "./dom.js";
import { differencePath, differencePathSet, flattenValue, formatPath, showValue } from "./model.js";
import { showText } from "./text.js";
import { VirtualList } from "./virtual-list.js";

const ROW_HEIGHT = 22;

const STATUS_TEXT = {
  same: "same",
  differ: "differs",
  "only-a": "only in A",
  "only-b": "only in B",
};

/**
 * Renders diff (from diffTraces) of traces named nameA and nameB into
 * container. Returns {dispose(), select(index), nextDifference(step)}:
 * the next (step 1) or previous (-1) difference, across calls.
 */
export function renderDiff(container, diff, { nameA, nameB }) {
  const lists = [];
  const callsViewport = h("div", { class: "list diff-calls", dataset: { testid: "diff-calls" } });
  const pairView = h("div", { class: "diff-pair", dataset: { testid: "diff-pair" } });
  let selected = -1;
  let pair = { lists: [], show: () => {} };
  let current = -1;

  const select = (index) => {
    selected = index;
    current = -1;
    callList.refresh();
    callList.scrollToIndex(index);
    for (const list of pair.lists) list.dispose();
    pair = renderPair(pairView, diff.calls[index], { nameA, nameB });
  };
  // Walks the differences of the call shown, then of the calls after it.
  const nextDifference = (step) => {
    if (selected < 0) return;
    const count = diff.calls[selected].differences.length;
    const at = current + step;
    if (at >= 0 && at < count) {
      current = at;
      pair.show(at);
      return;
    }
    for (let index = selected + step; index >= 0 && index < diff.calls.length; index += step) {
      if (diff.calls[index].status === "same") continue;
      select(index);
      const differences = diff.calls[index].differences.length;
      if (differences > 0) {
        current = step > 0 ? 0 : differences - 1;
        pair.show(current);
      }
      return;
    }
  };

  container.replaceChildren(
    h(
      "p",
      { class: `diff-summary ${diff.differing === 0 ? "agree" : "differ"}`, dataset: { testid: "diff-summary" } },
      `A: ${nameA} · B: ${nameB} — ${diff.summary}`,
    ),
    h("div", { class: "diff-layout" }, callsViewport, pairView),
  );
  const callList = new VirtualList(callsViewport, {
    rowHeight: 40,
    count: diff.calls.length,
    renderRow: (i) => {
      const call = diff.calls[i];
      return h(
        "div",
        {
          class: `call-row diff-${call.status}${i === selected ? " selected" : ""}`,
          dataset: { testid: "diff-call", call: call.call, status: call.status },
          ...pressable(() => select(i)),
        },
        h("div", { class: "call-title" }, h("span", { class: "call-number" }, `#${call.call}`), " ", h("span", { class: "op" }, showText(call.op ?? "", { max: 60, cut: true }))),
        h(
          "div",
          { class: "badges" },
          h("span", { class: `badge status-${call.status}` }, STATUS_TEXT[call.status]),
          call.status === "differ" && h("span", { class: "badge bad" }, plural(call.count, "difference")),
        ),
      );
    },
  });
  lists.push(callList);
  const first = diff.calls.findIndex((call) => call.status !== "same");
  if (diff.calls.length > 0) select(first >= 0 ? first : 0);
  return {
    select,
    nextDifference,
    dispose() {
      for (const list of [...lists, ...pair.lists]) list.dispose();
    },
  };
}

// The pair's differences and both lines; returns {lists, show(i)}, show
// marking difference i and scrolling both lines to it.
function renderPair(container, pair, { nameA, nameB }) {
  const lists = [];
  const paths = differencePathSet(pair.differences);
  const rowsA = pair.a === undefined ? [] : flattenValue(pair.a);
  const rowsB = pair.b === undefined ? [] : flattenValue(pair.b);
  const panes = [];
  const differencesViewport = h("div", { class: "list diff-differences", dataset: { testid: "diff-differences" } });
  const header = h(
    "div",
    { class: "row diff-head" },
    h("span", { class: "path" }, "Member"),
    h("span", { class: "value" }, "A"),
    h("span", { class: "value" }, "B"),
  );
  let syncing = false;
  const scrollTo = (path) => {
    const text = formatPath(path);
    syncing = true;
    for (const pane of panes) {
      const index = pane.rows.findIndex((row) => formatPath(row.path) === text && !row.close);
      if (index >= 0) pane.list.scrollToIndex(index);
    }
    requestAnimationFrame(() => {
      syncing = false;
    });
  };
  // The two lines scroll together.
  const follow = (from) => {
    if (syncing) return;
    syncing = true;
    for (const pane of panes) if (pane.viewport !== from) pane.viewport.scrollTop = from.scrollTop;
    requestAnimationFrame(() => {
      syncing = false;
    });
  };
  const makePane = (rows, side, name) => {
    const viewport = h("div", { class: "list json-pane", dataset: { testid: `diff-pane-${side}` } });
    const list = new VirtualList(viewport, {
      rowHeight: ROW_HEIGHT,
      count: rows.length,
      renderRow: (i) => {
        const row = rows[i];
        const marked = paths.has(formatPath(row.path));
        const element = h(
          "div",
          {
            class: `row json-row${marked ? " marked" : ""}`,
            dataset: { testid: "json-row", path: formatPath(row.path), marked: marked ? "true" : "false" },
          },
          row.key !== undefined && h("span", { class: "key" }, showText(`${JSON.stringify(row.key)}: `, { max: 120, cut: true })),
          h("span", { class: "json" }, showText(row.text, { max: 400, cut: true })),
        );
        // Through the style object: the page's policy refuses style attributes.
        element.style.paddingLeft = `${0.5 + row.depth * 1.2}em`;
        return element;
      },
    });
    lists.push(list);
    panes.push({ rows, list, viewport });
    viewport.addEventListener("scroll", () => follow(viewport), { passive: true });
    return h("div", { class: "pane" }, h("h4", {}, `${side.toUpperCase()}: ${name}`), rows.length === 0 ? h("p", { class: "hint" }, "No such call in this trace.") : viewport);
  };

  container.replaceChildren(
    h(
      "h3",
      {},
      `Call ${pair.call}: ${STATUS_TEXT[pair.status]}`,
      pair.status === "differ" ? ` — ${plural(pair.count, "difference")}` : "",
      pair.count > pair.differences.length ? ` (the first ${pair.differences.length.toLocaleString("en")} shown)` : "",
    ),
    pair.status === "same" ? h("p", { class: "hint" }, "The two lines agree.") : h("div", {}, header, differencesViewport),
    h("div", { class: "diff-panes" }, makePane(rowsA, "a", nameA), makePane(rowsB, "b", nameB)),
  );
  let differenceList;
  let current = -1;
  if (pair.status !== "same") {
    const list = new VirtualList(differencesViewport, {
      rowHeight: ROW_HEIGHT,
      maxRows: 12,
      count: pair.differences.length,
      renderRow: (i) => {
        const difference = pair.differences[i];
        return h(
          "div",
          {
            class: `row diff-row${i === current ? " current" : ""}`,
            dataset: { testid: "diff-row", path: formatPath(difference.path) },
            ...pressable(() => scrollTo(difference.path)),
          },
          h("span", { class: "path" }, showText(differencePath(difference), { max: 200, cut: true })),
          difference.remark && h("span", { class: "remark", dataset: { testid: "diff-remark" } }, difference.remark),
          h("span", { class: "value a" }, showText(showValue(difference.a), { max: 200, cut: true })),
          h("span", { class: "value b" }, showText(showValue(difference.b), { max: 200, cut: true })),
        );
      },
    });
    lists.push(list);
    differenceList = list;
  }
  const show = (i) => {
    current = i;
    differenceList?.refresh();
    differenceList?.scrollToIndex(i);
    scrollTo(pair.differences[i].path);
  };
  return { lists, show };
}
