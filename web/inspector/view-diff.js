// Two traces side by side: the calls paired, each pair's differences with
// their member paths and both values, and both lines as JSON with the
// members that differ marked. diffTraces() decides; this only shows.

import { h, plural, pressable } from "./dom.js";
import { differencePathSet, flattenValue, formatPath, showValue } from "./model.js";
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
 * container. Returns {dispose(), select(index)}.
 */
export function renderDiff(container, diff, { nameA, nameB }) {
  const lists = [];
  const callsViewport = h("div", { class: "list diff-calls", dataset: { testid: "diff-calls" } });
  const pairView = h("div", { class: "diff-pair", dataset: { testid: "diff-pair" } });
  let selected = -1;
  let pairLists = [];

  const select = (index) => {
    selected = index;
    callList.refresh();
    for (const list of pairLists) list.dispose();
    pairLists = renderPair(pairView, diff.calls[index], { nameA, nameB });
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
        h("div", { class: "call-title" }, h("span", { class: "call-number" }, `#${call.call}`), " ", h("span", { class: "op" }, call.op ?? "")),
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
    dispose() {
      for (const list of [...lists, ...pairLists]) list.dispose();
    },
  };
}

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
  const scrollTo = (path) => {
    const text = formatPath(path);
    for (const pane of panes) {
      const index = pane.rows.findIndex((row) => formatPath(row.path) === text && !row.close);
      if (index >= 0) pane.list.scrollToIndex(index);
    }
  };
  const makePane = (rows, side, name) => {
    const viewport = h("div", { class: "list json-pane", dataset: { testid: `diff-pane-${side}` } });
    const list = new VirtualList(viewport, {
      rowHeight: ROW_HEIGHT,
      count: rows.length,
      renderRow: (i) => {
        const row = rows[i];
        const marked = paths.has(formatPath(row.path));
        return h(
          "div",
          {
            class: `row json-row${marked ? " marked" : ""}`,
            dataset: { testid: "json-row", path: formatPath(row.path), marked: marked ? "true" : "false" },
            style: `padding-left: ${0.5 + row.depth * 1.2}em`,
          },
          row.key !== undefined && h("span", { class: "key" }, `${JSON.stringify(row.key)}: `),
          h("span", { class: "json" }, row.text),
        );
      },
    });
    lists.push(list);
    panes.push({ rows, list });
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
  if (pair.status !== "same") {
    const list = new VirtualList(differencesViewport, {
      rowHeight: ROW_HEIGHT,
      maxRows: 12,
      count: pair.differences.length,
      renderRow: (i) => {
        const difference = pair.differences[i];
        const path = formatPath(difference.path);
        return h(
          "div",
          {
            class: "row diff-row",
            dataset: { testid: "diff-row", path },
            ...pressable(() => scrollTo(difference.path)),
          },
          h("span", { class: "path" }, path === "" ? "(the whole call)" : path),
          h("span", { class: "value a", title: showValue(difference.a, 4000) }, showValue(difference.a)),
          h("span", { class: "value b", title: showValue(difference.b, 4000) }, showValue(difference.b)),
        );
      },
    });
    lists.push(list);
  }
  return lists;
}
