// What the page says of the server behind it: under `inspect`, the trace's
// name, its failure line, and no replay to check; a stream that drops and
// comes back goes green again; a server started again with a new token is
// named as the trouble; and the page's policy lets nothing else in.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { once } from "node:events";
import { createServer, connect as connectTcp } from "node:net";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { EXAMPLES, HOST, launchBrowser, missingPrerequisite, openInspector, startServer } from "./browser.mjs";

const missing = missingPrerequisite();
let launched;
let folder;

before(async () => {
  if (missing) return;
  folder = mkdtempSync(join(tmpdir(), "vornelink-inspector-server-"));
  launched = await launchBrowser();
});
after(async () => {
  await launched?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A loopback relay in front of a server, whose connections can be cut and
// sent on to another server: the page talks to the relay's port, which the
// relay names as the server's.
async function relay(target) {
  let port = new URL(target).port;
  const sockets = new Set();
  const server = createServer((client) => {
    const upstream = connectTcp(Number(port), "127.0.0.1");
    sockets.add(client).add(upstream);
    let own;
    client.on("data", (chunk) => upstream.write(chunk.toString("latin1").replaceAll(`127.0.0.1:${own}`, `127.0.0.1:${port}`), "latin1"));
    upstream.pipe(client);
    own = server.address().port;
    for (const socket of [client, upstream]) {
      socket.on("error", () => {});
      socket.on("close", () => {
        sockets.delete(socket);
        client.destroy();
        upstream.destroy();
      });
    }
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    cut() {
      for (const socket of sockets) socket.destroy();
    },
    sendTo(other) {
      port = new URL(other).port;
      this.cut();
    },
    close() {
      this.cut();
      server.close();
    },
  };
}

const status = (page) => page.$eval('[data-testid="status"]', (element) => ({ text: element.textContent, kind: element.dataset.kind }));

test("under inspect: the trace's name, the call that failed, and no replay to check", { skip: missing }, async () => {
  const ran = spawnSync(HOST, ["run", "--echo", join(EXAMPLES, "tour.json")], { encoding: "utf8" });
  assert.equal(ran.status, 0, ran.stderr);
  const trace = join(folder, "failed run.jsonl");
  writeFileSync(trace, `${ran.stdout}{"error":"call 4 (CreateKindAEvents) failed: boom"}\n`);
  const server = await startServer([trace], "inspect");
  try {
    const page = await openInspector(launched.browser, server);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="call-row"]').length === 4);
    await page.waitForFunction(() => /then a call failed/.test(document.querySelector('[data-testid="status"]').textContent));
    const { text } = await status(page);
    assert.match(text, /^trace failed run\.jsonl \(vornelink-host inspect at http:\/\/127\.0\.0\.1:\d+\/\) · 4 calls · then a call failed: call 4 \(CreateKindAEvents\) failed: boom$/);
    assert.match(await page.$eval('[data-testid="message"]', (message) => message.textContent), /A call failed: call 4/);
    // The calls before it show; nothing is offered that inspect cannot do.
    await page.waitForSelector('[data-testid="call-detail"][data-call="3"]');
    assert.equal(await page.$eval('[data-testid="check-replay"]', (button) => button.hidden), true);
    assert.equal(await page.$eval('[data-testid="live-controls"]', (controls) => controls.hidden), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await server.stop();
  }
});

test("the stream drops and comes back: the status follows; a new token is named as the trouble", { skip: missing }, async () => {
  const first = await startServer();
  const between = await relay(first.url);
  const page = await openInspector(launched.browser, { url: between.url, token: first.token });
  const send = (token) =>
    page.evaluate(async (token) => {
      const { connect, uidObject } = await import("/web/vornelink.js");
      return connect({ token }).kindA([uidObject({ uid: "AGAIN" })]);
    }, token);
  try {
    // Cut off, then back: red while away, green again, and calls arrive.
    await page.evaluate(() => {
      window.kinds = [];
      new MutationObserver(() => window.kinds.push(document.querySelector('[data-testid="status"]').dataset.kind)).observe(document.querySelector('[data-testid="status"]'), { attributes: true });
    });
    between.cut();
    await page.waitForFunction(() => window.kinds.includes("trouble") && window.kinds.at(-1) === "live", { timeout: 30000 });
    const line = await send(first.token);
    await page.waitForSelector(`[data-testid="call-row"][data-call="${line.call}"]`);
    assert.match((await status(page)).text, /^live from http:\/\/127\.0\.0\.1:\d+\/ · 1 call$/);
  } finally {
    await first.stop();
  }
  // Where the page's server was, another server, with another token.
  const second = await startServer();
  between.sendTo(second.url);
  try {
    await page.waitForFunction(() => document.querySelector('[data-testid="status"]').dataset.kind === "refused", { timeout: 30000 });
    assert.match((await status(page)).text, /no longer takes this page's token .*open the address serve printed/);
    // Nothing more is asked with the old token.
    const asked = [];
    page.on("request", (request) => asked.push(request.url()));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(asked.filter((url) => url.includes("/api/")), []);
  } finally {
    between.close();
    await second.stop();
    await page.close();
  }
});

test("the page's policy: nothing from elsewhere, no inline script", { skip: missing }, async () => {
  const server = await startServer();
  try {
    for (const path of ["web/index.html", "web/inspector/index.html", "web/inspector/main.js"]) {
      const response = await fetch(new URL(path, server.url));
      assert.equal(response.status, 200, path);
      assert.match(response.headers.get("content-security-policy"), /(^|;\s*)default-src 'self'(;|$)/, path);
    }
    // Opened through "/", whose redirect page runs its script from a file,
    // the page breaks no rule of it (a broken one is a console error).
    const page = await openInspector(launched.browser, server);
    await page.waitForSelector('[data-testid="empty"]');
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await server.stop();
  }
});
