// Small DOM helpers shared by the views. Text goes in as text nodes, never
// as markup: everything shown comes from traces, which anyone can write.

/**
 * An element: h("td", {class: "x", dataset: {testid: "y"}}, "text", child).
 * Attributes named on... are listeners; false, null and undefined are left
 * out, as are children that are false, null or undefined.
 */
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) {
    if (value === false || value === null || value === undefined) continue;
    if (name === "dataset") Object.assign(element.dataset, value);
    else if (name.startsWith("on") && typeof value === "function") element.addEventListener(name.slice(2), value);
    else if (name === "class") element.className = value;
    else element.setAttribute(name, value === true ? "" : String(value));
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children) {
    if (child === false || child === null || child === undefined) continue;
    if (Array.isArray(child)) append(element, child);
    else element.append(child instanceof Node ? child : String(child));
  }
}

/** Empties element and fills it with children. */
export function replaceChildren(element, ...children) {
  element.replaceChildren();
  append(element, children);
}

/** A value as short text for a table cell. */
export function brief(value, max = 160) {
  const text = typeof value === "string" ? value : JSON.stringify(value);
  if (text === undefined) return "";
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

/** "1 reference", "3 references". */
export function plural(count, word, many = `${word}s`) {
  return `${count.toLocaleString("en")} ${count === 1 ? word : many}`;
}

/**
 * The attributes of an element that acts as a button: clicked, or Enter or
 * Space while focused, calls handler.
 */
export function pressable(handler) {
  return {
    tabindex: 0,
    role: "button",
    onclick: handler,
    onkeydown: (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        handler();
      }
    },
  };
}
