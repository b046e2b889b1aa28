// A Node program of a web developer, in a project that installed the npm
// tarball: it imports the client by the package's name (an .mjs file, so an
// ES module), starts vornelink-host serve and passes the url and token that
// serve printed, as web/README.md says.

import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { test } from "node:test";

import { connect, occurrence2, uidObject } from "vornelink";

const { startServer } = await import(pathToFileURL(process.env.VORNELINK_HOST_HELPER).href);

test("the installed package's client makes a call on serve and sees its line", async () => {
  const server = await startServer();
  assert.equal(server.missing, undefined, server.missing);
  const host = connect({ url: server.url, token: server.token });
  const traced = [];
  const stop = host.onTrace((line) => traced.push(line));
  try {
    const item = uidObject({ uid: "ITEM-1", type: "ItemRevision" });
    const part = occurrence2({ occurrenceIds: ["occ-1"], productContext: { uid: "CONTEXT-1" }, element: { uid: "ELEMENT-1" } });
    const line = await host.kindB([item, part], 7);
    assert.equal(line.op, "CreateKindBEvents");
    const received = Object.fromEntries(line.host.map((call) => [call.op, call]));
    assert.deepEqual(received.CreateUidKindBEvents?.uids, ["ITEM-1"]);
    assert.equal(received.CreateContextKindBEvents?.objects?.[0]?.uid, "ELEMENT-1");
    const deadline = Date.now() + 20000;
    while (traced.length === 0 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.equal(traced[0]?.call, line.call, "the trace brought the call's line");
  } finally {
    stop();
    assert.equal(await server.stop(), 0);
  }
});
