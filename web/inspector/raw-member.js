// The text of a member of a line exactly as the host wrote it, so that an
// exported session carries a payload's numbers and escapes unchanged.

/**
 * The text of a top-level member of a JSON object's text, exactly as written,
 * or undefined. Export uses it so that a payload's numbers and escapes reach
 * the session as the host wrote them, not as JavaScript reads them.
 */
export function rawMember(text, member) {
  let depth = 0;
  let at = 0;
  const n = text.length;
  while (at < n) {
    const c = text.charCodeAt(at);
    if (c === 0x22 /* " */) {
      const start = at;
      at = skipString(text, at);
      if (depth !== 1) continue;
      // A key at the top level: followed by a colon.
      let colon = at;
      while (colon < n && isSpace(text.charCodeAt(colon))) ++colon;
      if (text[colon] !== ":") continue;
      const key = JSON.parse(text.slice(start, at));
      let valueStart = colon + 1;
      while (valueStart < n && isSpace(text.charCodeAt(valueStart))) ++valueStart;
      const valueEnd = skipValue(text, valueStart);
      if (key === member) return text.slice(valueStart, valueEnd);
      at = valueEnd;
      continue;
    }
    if (c === 0x7b || c === 0x5b) ++depth;
    else if (c === 0x7d || c === 0x5d) --depth;
    ++at;
  }
  return undefined;
}

function isSpace(c) {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function skipString(text, at) {
  for (let i = at + 1; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0x5c) ++i;
    else if (c === 0x22) return i + 1;
  }
  return text.length;
}

function skipValue(text, at) {
  const c = text.charCodeAt(at);
  if (c === 0x22) return skipString(text, at);
  if (c !== 0x7b && c !== 0x5b) {
    let end = at;
    while (end < text.length && !/[,}\]\s]/.test(text[end])) ++end;
    return end;
  }
  let depth = 0;
  for (let i = at; i < text.length; ++i) {
    const d = text.charCodeAt(i);
    if (d === 0x22) {
      i = skipString(text, i) - 1;
    } else if (d === 0x7b || d === 0x5b) ++depth;
    else if (d === 0x7d || d === 0x5d) {
      if (--depth === 0) return i + 1;
    }
  }
  return text.length;
}
