// Where the inspector's lines come from: the server's event stream, files
// dropped or chosen, and what the page hands out (downloads, the
// clipboard). Nothing here knows how lines are shown.

import { connect } from "../vornelink.js";

const TOKEN_KEY = "vornelink-inspector-token";

/**
 * The token of the server that serves the page: from the address's fragment
 * (#token=...), which is then taken out of the address and the history and
 * kept for this tab only, so that a reload still has it; or undefined.
 */
export function takeToken(where = location, storage = sessionStorage) {
  const fragment = new URLSearchParams(where.hash.replace(/^#/, ""));
  const given = fragment.get("token");
  if (given !== null) {
    storage.setItem(TOKEN_KEY, given);
    fragment.delete("token");
    const rest = fragment.toString();
    history.replaceState(history.state, "", `${where.pathname}${where.search}${rest === "" ? "" : `#${rest}`}`);
    return given;
  }
  return storage.getItem(TOKEN_KEY) ?? undefined;
}

// Asks for address and reads only the answer's head: the status and its
// fields. A network failure resolves with status 0.
async function head(address, token) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 5000);
  try {
    const response = await fetch(address, {
      headers: { Accept: "text/event-stream", Authorization: `Bearer ${token}` },
      signal: controller.signal,
    });
    const body = response.status === 410 ? await response.text() : "";
    return { status: response.status, headers: response.headers, body };
  } catch {
    return { status: 0, headers: new Headers(), body: "" };
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
}

// The file name of a Content-Disposition field (filename*=UTF-8''...).
function fileNameOf(disposition) {
  const match = /filename\*=UTF-8''([^;]+)/i.exec(disposition ?? "");
  if (!match) return undefined;
  try {
    return decodeURIComponent(match[1]);
  } catch {
    return undefined;
  }
}

/**
 * What serves the page: {kind: "serve"} or, under `vornelink-host
 * inspect`, {kind: "inspect", file: the trace's name}; {kind: "refused"}
 * when the server does not take the token, {kind: "unreachable"} when it
 * does not answer.
 */
export async function serverKind(base, token) {
  const answer = await head(new URL("api/trace-file", base), token);
  if (answer.status === 0) return { kind: "unreachable" };
  if (answer.status === 401 || answer.status === 403) return { kind: "refused" };
  if (answer.status === 200) return { kind: "inspect", file: fileNameOf(answer.headers.get("Content-Disposition")) ?? "the trace" };
  return { kind: "serve" };
}

/**
 * Follows the event stream of the server at base from call since: onLine(
 * value, text) gets each line as sent, onStatus(kind, text) what the
 * connection does: "live" once it is open (again), "trouble" while it is
 * opened again, "refused" when the server no longer takes the token (a new
 * server: nothing is retried). Returns stop().
 */
export function followStream(base, token, since, { onLine, onStatus }) {
  let next = since;
  let source;
  let stopped = false;
  let delay = 250;
  let timer;
  const open = () => {
    const address = new URL("api/trace", base);
    address.searchParams.set("token", token);
    address.searchParams.set("since", String(next));
    source = new EventSource(address);
    source.onopen = () => {
      delay = 250;
      onStatus("live", "");
    };
    source.onmessage = (event) => {
      let value;
      try {
        value = JSON.parse(event.data);
      } catch {
        onStatus("trouble", `the stream sent something that is not an output line: ${event.data.slice(0, 200)}`);
        return;
      }
      if (Number.isInteger(value?.call)) {
        if (value.call < next) return;
        next = value.call + 1;
      }
      onLine(value, event.data);
    };
    source.onerror = async () => {
      // Opened again by hand, from the next call, after asking whether the
      // server still takes the token.
      source.close();
      if (stopped) return;
      const kind = await serverKind(base, token);
      if (stopped) return;
      if (kind.kind === "refused") {
        onStatus("refused", "the server no longer takes this page's token (it was started again?): open the address serve printed");
        return;
      }
      onStatus("trouble", kind.kind === "unreachable" ? "the server does not answer; trying again" : "the stream broke off; opening it again");
      timer = setTimeout(() => {
        if (!stopped) open();
      }, delay);
      delay = Math.min(delay * 2, 10000);
    };
  };
  open();
  return () => {
    stopped = true;
    clearTimeout(timer);
    source?.close();
  };
}

/**
 * The first call the server still keeps: asking for call 0 once it is gone
 * is answered 410 with the first call kept.
 */
export async function oldestKept(base, token) {
  const address = new URL("api/trace", base);
  address.searchParams.set("token", token);
  address.searchParams.set("since", "0");
  const answer = await head(address, token);
  if (answer.status !== 410) return 0;
  const match = /before call (\d+)/.exec(answer.body);
  return match ? Number(match[1]) : 0;
}

/** A client of the server at base (the client library's). */
export function clientOf(base, token) {
  return connect({ url: base, token });
}

/**
 * The text of a dropped or chosen file, read a piece at a time;
 * onProgress(bytesRead, size) after each.
 */
export async function readFile(file, onProgress) {
  if (typeof file.stream !== "function") return file.text();
  const reader = file.stream().getReader();
  const decoder = new TextDecoder();
  const parts = [];
  let read = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    read += value.byteLength;
    parts.push(decoder.decode(value, { stream: true }));
    onProgress?.(read, file.size);
  }
  parts.push(decoder.decode());
  return parts.join("");
}

/** Offers text to the person as a file named name. */
export function download(name, text, type = "application/json") {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** Puts text on the clipboard; resolves once it is there. */
export async function copyText(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Not allowed here: the old way below.
    }
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.append(area);
  area.select();
  const copied = document.execCommand("copy");
  area.remove();
  if (!copied) throw new Error("the browser did not let the page copy");
}
