// A line as JSON, pretty and collapsible: each object and list is a
// <details> whose members are made when it is first opened, a thousand at a
// time, so that a line of a million references opens at once.

import { h } from "./dom.js";
import { showText } from "./text.js";

const AT_ONCE = 1000;

function isContainer(value) {
  return value !== null && typeof value === "object";
}

function scalar(value) {
  const kind = value === null ? "null" : typeof value;
  return h("span", { class: `json-${kind}` }, kind === "string" ? ['"', showText(value), '"'] : String(value));
}

function keyLabel(key) {
  return typeof key === "number" ? h("span", { class: "json-index" }, `${key}: `) : h("span", { class: "json-key" }, '"', showText(key, { max: 120 }), '": ');
}

function node(key, value, open) {
  if (!isContainer(value)) return h("div", { class: "json-member" }, key !== undefined && keyLabel(key), scalar(value));
  const array = Array.isArray(value);
  const entries = array ? value : Object.keys(value);
  const count = entries.length;
  const summary = h(
    "summary",
    {},
    key !== undefined && keyLabel(key),
    array ? `[ ${count.toLocaleString("en")} item${count === 1 ? "" : "s"} ]` : `{ ${count.toLocaleString("en")} member${count === 1 ? "" : "s"} }`,
  );
  const body = h("div", { class: "json-body" });
  const details = h("details", { class: "json-node", dataset: { testid: "raw-node" } }, summary, body);
  let shown = 0;
  const more = () => {
    const end = Math.min(count, shown + AT_ONCE);
    const made = [];
    for (let i = shown; i < end; ++i) made.push(array ? node(i, value[i], false) : node(entries[i], value[entries[i]], false));
    shown = end;
    body.querySelector(":scope > .json-more")?.remove();
    body.append(...made);
    if (shown < count) {
      body.append(h("button", { type: "button", class: "json-more", onclick: more }, `${(count - shown).toLocaleString("en")} more`));
    }
  };
  details.addEventListener("toggle", () => {
    if (details.open && shown === 0 && count > 0) more();
  });
  if (open) details.open = true;
  return details;
}

/**
 * The line as a collapsible tree, its first level open. text, when given,
 * is the line as written, offered whole below the tree.
 */
export function renderRaw(line, { text } = {}) {
  const tree = node(undefined, line, true);
  // Opening it by hand fires toggle later; fill the first level now.
  tree.dispatchEvent(new Event("toggle"));
  return h("div", { class: "raw-view" }, tree, text !== undefined && h("p", { class: "hint" }, `${text.length.toLocaleString("en")} characters as written`));
}
