// Text from traces as the page shows it. Anyone can write a trace, so its
// strings go in as text nodes (never markup), characters that would hide or
// reorder what is around them are shown as escapes (\u202E, \u0000), each
// string is isolated from the direction of the text around it, and long
// strings are cut, with a button that shows them whole.

import { h } from "./dom.js";

// Control characters, bidi controls, zero-width and separator characters,
// the byte order mark, and surrogates that are not half of a pair.
const HIDDEN =
  /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufeff\ufff9-\ufffb]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** Where long strings are cut unless asked otherwise. */
export const SHOWN_CHARACTERS = 300;

/** text with every hidden character written as \uXXXX. */
export function escapeHidden(text) {
  return text.replace(HIDDEN, (c) => `\\u${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}`);
}

let searchTerm = "";

/** The text that shown strings mark where they hold it ("" for none). */
export function setSearchTerm(term) {
  searchTerm = term;
}

// The pieces of text: plain runs, escapes and marked matches.
function pieces(text, term) {
  const nodes = [];
  const plain = (part) => {
    let at = 0;
    for (const match of part.matchAll(HIDDEN)) {
      if (match.index > at) nodes.push(part.slice(at, match.index));
      nodes.push(h("span", { class: "escape", title: `U+${match[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}` }, escapeHidden(match[0])));
      at = match.index + match[0].length;
    }
    if (at < part.length) nodes.push(part.slice(at));
  };
  if (term === "") {
    plain(text);
    return nodes;
  }
  const lower = text.toLowerCase();
  const wanted = term.toLowerCase();
  let at = 0;
  for (let found = lower.indexOf(wanted); found >= 0 && wanted !== ""; found = lower.indexOf(wanted, found + wanted.length)) {
    plain(text.slice(at, found));
    const mark = h("mark", { dataset: { testid: "match" } });
    mark.append(...piecesWithout(text.slice(found, found + wanted.length)));
    nodes.push(mark);
    at = found + wanted.length;
  }
  plain(text.slice(at));
  return nodes;
}

function piecesWithout(text) {
  return pieces(text, "");
}

/**
 * A string of a trace as an element: isolated (<bdi>), hidden characters
 * as escapes, the search term marked, and cut at max characters with a
 * "show all" button (with cut, only "…": for rows of one height). Values
 * that are not strings are shown as JSON.
 */
export function showText(value, { max = SHOWN_CHARACTERS, cut = false, className = "" } = {}) {
  const text = typeof value === "string" ? value : value === undefined ? "" : JSON.stringify(value) ?? String(value);
  const element = h("bdi", { class: `text ${className}`.trim() });
  const fill = (whole) => {
    const shown = whole || text.length <= max ? text : text.slice(0, max);
    element.replaceChildren(...pieces(shown, searchTerm));
    if (shown.length < text.length && cut) element.append("…");
    else if (shown.length < text.length) {
      element.append(
        "…",
        h(
          "button",
          {
            type: "button",
            class: "show-all",
            dataset: { testid: "show-all" },
            onclick: (event) => {
              event.stopPropagation();
              fill(true);
            },
          },
          `show all (${(text.length - shown.length).toLocaleString("en")} more characters)`,
        ),
      );
    }
  };
  fill(false);
  return element;
}
