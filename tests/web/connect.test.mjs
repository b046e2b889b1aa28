// What connect() says when it has not been told enough, and what a call says
// when nothing answers at the address: each message says what to do.

import assert from "node:assert/strict";
import { createServer } from "node:net";
import { afterEach, test } from "node:test";

import { connect } from "../../web/vornelink.js";

afterEach(() => {
  delete globalThis.location;
});

test("outside a page, a missing url or token asks for what serve printed", () => {
  for (const [options, message] of [
    [undefined, /^url: not given: outside a page that vornelink-host serve serves, pass connect\(\{ url, token \}\) with the url and token from the line serve printed$/],
    [{}, /^url: not given/],
    [{ url: "http://127.0.0.1:8765/" }, /^token: not given: pass connect\(\{ url, token \}\) with the token from the line serve printed$/],
    // A value of the wrong kind is still told as such.
    [{ url: 8765, token: "t" }, /^url: expected a string, got number$/],
    [{ url: "http://127.0.0.1:8765/", token: null }, /^token: expected a string, got null$/],
  ]) {
    assert.throws(() => connect(options), (error) => error instanceof TypeError && message.test(error.message));
  }
});

test("in a page whose address has no token, the message names the fragment", () => {
  globalThis.location = { href: "http://127.0.0.1:8765/", hash: "" };
  assert.throws(() => connect(), /^TypeError: token: not given, and the page's address has no #token=\.\.\.: open the address serve printed/);
  globalThis.location = { href: "http://127.0.0.1:8765/#token=abc", hash: "#token=abc" };
  assert.equal(connect().url, "http://127.0.0.1:8765/");
});

// A port that was free a moment ago: nothing listens there.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test("a refused connection says that no serve answers at that address", async () => {
  const port = await closedPort();
  const url = `http://127.0.0.1:${port}/`;
  const client = connect({ url, token: "secret-token" });
  const expected = `no vornelink-host serve answers at ${url} (connection refused): start it, and pass the url it printed`;
  for (const call of [() => client.kindA([]), () => client.run({ calls: [] })]) {
    await assert.rejects(call, (error) => {
      assert.equal(error.message, expected);
      assert.equal(error.cause?.cause?.code, "ECONNREFUSED");
      return true;
    });
  }

  // The event stream tells the same, and never the token.
  const errors = [];
  const stop = client.onTrace(() => {}, { onError: (error) => errors.push(error) });
  const deadline = Date.now() + 20000;
  while (errors.length === 0 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  stop();
  assert.ok(errors.length > 0, "onError was told");
  assert.equal(errors[0].message, expected);
  assert.ok(!errors[0].message.includes("secret-token"));
});

test("a connection that is dropped says which server could not be reached, and why", async () => {
  // Accepts, then closes at once: not a refusal, yet no answer.
  const server = createServer((socket) => socket.destroy());
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const client = connect({ url, token: "secret-token" });
    await assert.rejects(client.kindA([]), (error) => {
      assert.equal(error.message, `cannot reach vornelink-host serve at ${url} (UND_ERR_SOCKET)`);
      assert.equal(error.cause?.cause?.code, "UND_ERR_SOCKET");
      return true;
    });
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
});
