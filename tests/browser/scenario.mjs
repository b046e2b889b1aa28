// One scene the browser tests share: serve running with a checking level, a
// resolution table and a record; the inspector open; and a page that sends,
// through the client library, reports of all three types, a misspelt type,
// payloads that do not read and a selection entry that names no product.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launchBrowser, openInspector, startServer } from "./browser.mjs";

export const RESOLVE = { "PRODUCT-1": "db:1", "PRODUCT-2": "db:2" };

// Runs in the page: each call as a web developer writes it. Resolves with
// the lines the calls answered. The token is given: the inspector takes it
// out of the address once read.
async function sendReports(token) {
  const { connect, occurrence, occurrence2, uidObject } = await import("/web/vornelink.js");
  const host = connect({ token });
  const item = uidObject({ uid: "ITEM-1", type: "ItemRevision" });
  const misspelt = { type: "UIDObject", payload: uidObject({ uid: "ITEM-2" }).payload };
  const wrongMember = { type: "UidObject", payload: '{"uid": 3}' };
  const notJson = { type: "Occurrence", payload: "not JSON" };
  const occ = occurrence({ occurrenceIds: ["occ-1"], product: { uid: "PRODUCT-1" }, element: { uid: "ELEMENT-1" } });
  const occ2 = occurrence2({
    occurrenceIds: ["occ-2"],
    product: { uid: "PRODUCT-2" },
    productContext: { uid: "CONTEXT-2" },
    element: { uid: "ELEMENT-2" },
  });
  const elementOnly = occurrence({ occurrenceIds: ["occ-3"], element: { uid: "ELEMENT-3" } });
  return [
    await host.kindA([item, misspelt, wrongMember, occ]),
    await host.kindB([item, occ, occ2, wrongMember], 7),
    await host.kindC([occ2, notJson]),
    await host.selectionChanged([occ, occ2, item, elementOnly], [occ]),
  ];
}

/**
 * Starts the scene. Resolves with {server, browser, page, lines, record,
 * folder, close}: lines are the calls' answers, record the session file
 * serve wrote, folder a scratch folder (downloads land in it).
 */
export async function startScene() {
  const folder = mkdtempSync(join(tmpdir(), "vornelink-inspector-"));
  const resolveFile = join(folder, "resolve.json");
  const record = join(folder, "record.json");
  writeFileSync(resolveFile, JSON.stringify(RESOLVE));
  const server = await startServer(["--checking-level", "1", "--resolve", resolveFile, "--record", record]);
  let launched;
  try {
    launched = await launchBrowser();
    const context = await launched.browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: folder } });
    const page = await openInspector(context, server);
    const lines = await page.evaluate(sendReports, server.token);
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="call-row"]').length === n, { timeout: 20000 }, lines.length);
    return {
      server,
      browser: launched.browser,
      page,
      lines,
      record,
      folder,
      async close() {
        try {
          await launched.close();
        } finally {
          await server.stop();
          rmSync(folder, { recursive: true, force: true });
        }
      },
    };
  } catch (error) {
    await launched?.close();
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
}

/** Shows call number call in the inspector and waits until it is shown. */
export async function showCall(page, call) {
  await page.click(`[data-testid="call-row"][data-call="${call}"]`);
  await page.waitForSelector(`[data-testid="call-detail"][data-call="${call}"]`);
}

/**
 * What the detail of the shown call says, section by section, as text: the
 * same call from two sources must read the same.
 */
export function digestOfShownCall(page) {
  return page.$eval('[data-testid="call-detail"]', (detail) => {
    const textsOf = (selector) => [...detail.querySelectorAll(selector)].map((element) => element.textContent.replace(/\s+/g, " ").trim());
    return {
      header: textsOf(".call-header h2"),
      notes: textsOf('[data-testid="note"]'),
      groups: textsOf('[data-testid="ref-group"] h4'),
      refs: textsOf('[data-testid="ref-row"]'),
      host: textsOf('[data-testid="host-call"]'),
      assertions: textsOf('[data-testid="assertion"]'),
      aggregations: textsOf('[data-testid="aggregation"]'),
      selection: textsOf('[data-testid="selection-row"]'),
    };
  });
}

// What `run` prints for a line of the stream; `run` itself is the judge of
// whether this is right, in every test that compares with it.
export { asPlainRun as asRunPrints } from "../../web/inspector/model.js";
