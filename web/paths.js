// Member paths, as the host program writes them in reasons and in `diff`
// and takes them in `--ignore`: host[0].uids[3], a plain name after a dot,
// any other name quoted, a["b c"], with only `"`, `\` and control
// characters escaped, as the host's reasons escape them.

/** The segment "any index or member" of a pattern such as host[*].uids. */
export const ANY = Object.freeze({ any: true });

/** A member path that cannot be read; the message says where. */
export class PathError extends Error {
  constructor(message) {
    super(message);
    this.name = "PathError";
  }
}

const PLAIN = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

function quote(name) {
  let text = '["';
  for (const c of name) {
    const code = c.charCodeAt(0);
    if (c === '"' || c === "\\") text += `\\${c}`;
    else if (code < 0x20) text += `\\u00${code.toString(16).padStart(2, "0")}`;
    else text += c;
  }
  return `${text}"]`;
}

/** path with the member name appended: "a" + "b" is "a.b", + "b c" is 'a["b c"]'. */
export function appendMember(path, name) {
  if (!PLAIN.test(name)) return path + quote(name);
  return path === "" ? name : `${path}.${name}`;
}

/** path with the index appended: "a" + 2 is "a[2]". */
export function appendIndex(path, index) {
  return `${path}[${index}]`;
}

/**
 * A path as text from its segments: member names (strings), indexes
 * (numbers) and ANY, written "*" ("[*]" after a segment).
 */
export function formatPath(segments) {
  let text = "";
  for (const segment of segments) {
    if (segment === ANY) text += text === "" ? "*" : "[*]";
    else if (typeof segment === "number") text = appendIndex(text, segment);
    else text = appendMember(text, segment);
  }
  return text;
}

/**
 * The segments of a path such as `reads`, `host[*].uids`, `host.*.uids` or
 * `a["b c"][2]`: a name runs to the next "." or "["; "*" and "[*]" are ANY,
 * `["*"]` the name "*". Throws PathError.
 */
export function parsePath(text) {
  const fail = (what) => new PathError(`the member path ${JSON.stringify(text)} ${what}; write it as reads, host[*].uids or a["b c"][2]`);
  const segments = [];
  let at = 0;
  while (at < text.length) {
    if (text[at] === "[") {
      if (text[at + 1] === '"') {
        // A quoted name: JSON string syntax up to its closing quote.
        let end = at + 2;
        while (end < text.length && text[end] !== '"') end += text[end] === "\\" ? 2 : 1;
        if (end + 1 >= text.length || text[end + 1] !== "]") throw fail('has a quoted name without its closing "]');
        let name;
        try {
          name = JSON.parse(text.slice(at + 1, end + 1));
        } catch {
          throw fail("has a quoted name that is not a JSON string");
        }
        segments.push(name);
        at = end + 2;
        continue;
      }
      const close = text.indexOf("]", at);
      if (close < 0) throw fail("has a '[' without its ']'");
      const inside = text.slice(at + 1, close);
      if (inside === "*") segments.push(ANY);
      else if (/^[0-9]+$/.test(inside) && Number.isSafeInteger(Number(inside))) segments.push(Number(inside));
      else throw fail("has an index that is not a number or *");
      at = close + 1;
      continue;
    }
    if (text[at] === ".") {
      if (segments.length === 0) throw fail("starts with '.'");
      ++at;
    } else if (segments.length > 0) {
      throw fail("needs '.' or '[' between its steps");
    }
    let end = at;
    while (end < text.length && text[end] !== "." && text[end] !== "[") ++end;
    const name = text.slice(at, end);
    if (name === "") throw fail("has an empty name");
    segments.push(name === "*" ? ANY : name);
    at = end;
  }
  if (segments.length === 0) throw fail("is empty");
  return segments;
}
