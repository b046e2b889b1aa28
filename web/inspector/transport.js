// Where the inspector's lines come from: the server's event stream (through
// the client library), files dropped or chosen, and the session a page
// exports. Nothing here knows how lines are shown.

import { connect } from "../vornelink.js";

/** The token in the page address's fragment (#token=...), or undefined. */
export function tokenFromLocation(where = location) {
  return new URLSearchParams(where.hash.replace(/^#/, "")).get("token") ?? undefined;
}

/**
 * Follows the event stream of the server that serves the page, from its
 * oldest kept call. onLine(line, text) gets each line (text, the line as
 * sent, when the library passes it on); onStatus(text, kind) what the
 * connection does. Returns {client, stop} or undefined when the address
 * carries no token.
 */
export async function followServer({ onLine, onStatus }) {
  const token = tokenFromLocation();
  if (token === undefined) return undefined;
  const client = connect({ url: new URL("/", location.href).href, token });
  const since = await oldestKept(client.url, token);
  onStatus(since > 0 ? `live; calls before ${since} are no longer kept by the server` : "live", "live");
  const stop = client.onTrace((line, text) => onLine(line, typeof text === "string" ? text : undefined), {
    since,
    onError: (error) => onStatus(`live: ${error.message}`, "trouble"),
  });
  return { client, stop };
}

// The server keeps a bounded backlog: asking for call 0 once it is gone is
// answered 410 with the first call kept, which the stream must start from.
async function oldestKept(base, token) {
  const address = new URL("api/trace", base);
  address.searchParams.set("token", token);
  address.searchParams.set("since", "0");
  const controller = new AbortController();
  // A stream that does not answer soon is left to report itself.
  const timer = setTimeout(() => controller.abort(), 5000);
  try {
    const response = await fetch(address, { headers: { Accept: "text/event-stream" }, signal: controller.signal });
    if (response.status === 410) {
      const text = await response.text();
      const match = /before call (\d+)/.exec(text);
      return match ? Number(match[1]) : 0;
    }
    return 0;
  } catch {
    // The stream itself reports what is wrong.
    return 0;
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
}

/** The text of a dropped or chosen file. */
export function readFile(file) {
  return file.text();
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
