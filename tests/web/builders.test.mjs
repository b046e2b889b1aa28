// The builders on the payload table they share with the schema agreement
// test, and on arguments that no payload text can hold.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";

import {
  NAMED_REF_KEYS,
  OCCURRENCE2_TYPE,
  OCCURRENCE_TYPE,
  UID_TYPE,
  connect,
  createEventParser,
  occurrence,
  occurrence2,
  uidObject,
} from "../../web/vornelink.js";

const builders = { UidObject: uidObject, Occurrence: occurrence, Occurrence2: occurrence2 };
const table = JSON.parse(readFileSync(new URL("../schema/payloads.json", import.meta.url), "utf8"));

// What the builder of a case is given: its args, else its payload, which
// for the first two contracts is the builder's argument as it stands.
function argsOf(c) {
  if ("args" in c) return { args: c.args };
  if (c.contract !== "Occurrence2" && "payload" in c) return { args: c.payload };
  return undefined;
}

function deepFreeze(value) {
  if (value !== null && typeof value === "object") {
    for (const item of Object.values(value)) deepFreeze(item);
    Object.freeze(value);
  }
  return value;
}

describe("the shared payload table", () => {
  const cases = table.cases.filter((c) => argsOf(c) !== undefined);

  test("gives the builders cases of every contract, good and bad", () => {
    for (const contract of Object.keys(builders)) {
      const mine = cases.filter((c) => c.contract === contract);
      assert.ok(mine.some((c) => c.error === undefined), `${contract}: no case that builds`);
      assert.ok(mine.some((c) => c.error !== undefined), `${contract}: no case that throws`);
    }
  });

  for (const c of cases) {
    test(`${c.contract}: ${c.name}`, () => {
      const { args } = argsOf(c);
      const build = () => builders[c.contract](deepFreeze(structuredClone(args)));
      if (c.error !== undefined) {
        assert.throws(build, (error) => error instanceof TypeError && error.message === c.error,
          `expected TypeError "${c.error}"`);
        // Refusing what the reader takes is a choice the table explains.
        if (c.valid) assert.equal(typeof c.stricter, "string", "the reader accepts this: say why the builder does not");
        return;
      }
      // A builder never makes what the reader refuses.
      assert.equal(c.valid, true, "the builder built a payload the reader refuses");
      const ref = build();
      assert.deepEqual(Object.keys(ref), ["type", "payload"]);
      assert.equal(ref.type, c.contract);
      assert.equal(typeof ref.payload, "string");
      if ("payload" in c) assert.deepEqual(JSON.parse(ref.payload), c.payload);
    });
  }
});

describe("arguments no payload text holds", () => {
  const rows = [
    [uidObject, undefined, "argument: expected an object, got undefined"],
    [uidObject, new Map([["uid", "a"]]), "argument: expected an object, got Map object"],
    [uidObject, { uid: new String("a") }, "uid: expected a string, got String object"],
    [uidObject, { uid: Symbol("a") }, "uid: expected a string, got symbol"],
    [uidObject, { uid: () => "a" }, "uid: expected a string, got function"],
    [occurrence, { occurrenceIds: new Set(["a"]) }, "occurrenceIds: expected a list of strings, got Set object"],
    // eslint-disable-next-line no-sparse-arrays
    [occurrence, { occurrenceIds: ["a", , "b"] }, "occurrenceIds[1]: expected a string, got undefined"],
    [occurrence, { product: new Date(0) }, "product: expected an object, got Date object"],
    [occurrence2, { element: null }, "element: expected an object, got null"],
    [occurrence2, { productContext: { uid: 1n } }, "productContext.uid: expected a string, got bigint"],
    [occurrence2, { namedRefs: [] }, "namedRefs: unknown member; expected occurrenceIds, product, productContext or element"],
    [occurrence2, { occurrenceIds: ["a"], product: { uid: "P", typ: "t" } }, "product.typ: unknown member; expected uid, type or extra"],
    [uidObject, { "a b": 1 }, '["a b"]: unknown member; expected uid, type or extra'],
    [occurrence, { product: { "": 1 } }, 'product[""]: unknown member; expected uid, type or extra'],
  ];
  for (const [builder, args, message] of rows) {
    test(`${builder.name}: ${message}`, () => {
      assert.throws(() => builder(args), (error) => error instanceof TypeError && error.message === message);
    });
  }

  test("members given as undefined are left out, and objects without a prototype are objects", () => {
    assert.equal(uidObject({ uid: undefined, type: "t" }).payload, '{"type":"t"}');
    const bare = Object.assign(Object.create(null), { uid: "a" });
    assert.equal(uidObject(bare).payload, '{"uid":"a"}');
    assert.equal(occurrence({ occurrenceIds: undefined, element: undefined }).payload, "{}");
  });

  test("objects of a class or with a prototype of their own are refused, not read half", () => {
    class Ref {
      constructor(uid) {
        this.uid = uid;
      }
    }
    assert.throws(() => uidObject(new Ref("a")), { name: "TypeError", message: "argument: expected an object, got Ref object" });
    assert.throws(() => occurrence({ product: Object.create({ uid: "inherited" }) }), {
      name: "TypeError",
      message: "product: expected an object, got object with a prototype of its own",
    });
  });
});

describe("the declarations", () => {
  test("declare exactly what the module exports", async () => {
    const declarations = readFileSync(new URL("../../web/vornelink.d.ts", import.meta.url), "utf8");
    const declared = [...declarations.matchAll(/^export (?:const|function|class) (\w+)/gm)].map((m) => m[1]).sort();
    const exported = Object.keys(await import("../../web/vornelink.js")).sort();
    assert.deepEqual(declared, exported);
  });
});

describe("the package", () => {
  test("installs from its folder and is imported by its name", (t) => {
    const npm = spawnSync("npm", ["--version"], { encoding: "utf8" });
    if (npm.status !== 0) {
      t.skip("no npm on the PATH");
      return;
    }
    const project = mkdtempSync(join(tmpdir(), "vornelink-package-"));
    t.after(() => rmSync(project, { recursive: true, force: true }));
    const web = fileURLToPath(new URL("../../web", import.meta.url));
    const install = spawnSync("npm", ["install", "--offline", "--no-audit", "--no-fund", web], { cwd: project, encoding: "utf8" });
    assert.equal(install.status, 0, install.stderr);
    const use = spawnSync(process.execPath, ["--input-type=module", "-e",
      'import { createRequire } from "node:module"; import { uidObject } from "vornelink";' +
      'const manifest = createRequire(process.cwd() + "/")("vornelink/package.json");' +
      'console.log(uidObject({ uid: "ITEM-1" }).payload, manifest.types);'], { cwd: project, encoding: "utf8" });
    assert.equal(use.status, 0, use.stderr);
    assert.equal(use.stdout.trim(), '{"uid":"ITEM-1"} ./vornelink.d.ts');
  });
});

describe("what the builders make", () => {
  test("the type names and the named-reference keys are the plug-in's", () => {
    assert.deepEqual([UID_TYPE, OCCURRENCE_TYPE, OCCURRENCE2_TYPE], ["UidObject", "Occurrence", "Occurrence2"]);
    assert.deepEqual({ ...NAMED_REF_KEYS }, { product: "product", productContext: "ProductContextInfo", element: "Xel0Element" });
    assert.ok(Object.isFrozen(NAMED_REF_KEYS));
  });

  test("each named-reference value is the payload uidObject makes of that object", () => {
    const product = { uid: "P\u0000", type: "Item" };
    const productContext = { extra: "\ud83d\ude00" };
    const element = { uid: 'E"\\' };
    const payload = JSON.parse(occurrence2({ product, productContext, element }).payload);
    assert.deepEqual(payload.namedRefs, [
      { key: "product", value: uidObject(product).payload },
      { key: "ProductContextInfo", value: uidObject(productContext).payload },
      { key: "Xel0Element", value: uidObject(element).payload },
    ]);
  });

  test("the lists of the argument are copied, not shared", () => {
    const ids = ["a"];
    const before = occurrence({ occurrenceIds: ids }).payload;
    ids.push("b");
    assert.equal(before, '{"occurrenceIds":["a"]}');
  });
});

describe("the client's own checks, before anything is sent", () => {
  const client = connect({ url: "http://127.0.0.1:9/", token: "t" });

  test("connect wants a URL and a token", () => {
    assert.throws(() => connect({ url: 5, token: "t" }), { name: "TypeError", message: "url: expected a string, got number" });
    assert.throws(() => connect({ url: "http://127.0.0.1:9/" }), { name: "TypeError", message: "token: not given: pass connect({ url, token }) with the token from the line serve printed" });
    assert.throws(() => connect({ url: "not a url", token: "t" }), TypeError);
  });

  const rejections = [
    ["kindA", () => client.kindA({}), "refs: expected a list of references, got object"],
    ["kindA", () => client.kindA([uidObject({}), null]), "refs[1]: expected an object, got null"],
    ["kindC", () => client.kindC([{ type: 1, payload: "{}" }]), "refs[0].type: expected a string, got number"],
    ["kindC", () => client.kindC([{ type: "UidObject", payload: 1 }]), "refs[0].payload: expected JSON text as a string, an object or a list, got number"],
    ["kindC", () => client.kindC([{ type: "UidObject", payload: "{}", extra: 1 }]), "refs[0].extra: unknown member; expected type or payload"],
    ["kindB", () => client.kindB([], -1), "code: expected an integer from 0 to 4294967295, got -1"],
    ["kindB", () => client.kindB([], 4294967296), "code: expected an integer from 0 to 4294967295, got 4294967296"],
    ["kindB", () => client.kindB([], 1.5), "code: expected an integer from 0 to 4294967295, got 1.5"],
    ["kindB", () => client.kindB([], "7"), "code: expected an integer from 0 to 4294967295, got string"],
    ["selectionChanged", () => client.selectionChanged([], undefined), "second: expected a list of references, got undefined"],
    ["run", () => client.run(null), "session: expected a session object or its JSON text, got null"],
  ];
  for (const [method, act, message] of rejections) {
    test(`${method} rejects: ${message}`, async () => {
      await assert.rejects(act, { name: "TypeError", message });
    });
  }

  test("onTrace wants a callback and a call number", () => {
    assert.throws(() => client.onTrace("x"), { name: "TypeError", message: "callback: expected a function, got string" });
    assert.throws(() => client.onTrace(() => {}, { since: -1 }), {
      name: "TypeError",
      message: "since: expected a call number (an integer from 0), got -1",
    });
  });
});

describe("the event-stream parser", () => {
  test("events arrive whole however the stream is cut", () => {
    const stream = ': comment\r\nid: 0\r\ndata: {"call":0}\r\n\r\nevent: line\ndata: {"call":\ndata: 1}\n\ndata\n\nretry: 10\n\ndata\rdata:\r\r';
    const expected = [{ data: '{"call":0}', id: "0" }, { data: '{"call":\n1}', id: undefined }, { data: "\n", id: undefined }];
    for (const size of [1, 2, 3, 7, stream.length]) {
      const events = [];
      const feed = createEventParser((event) => events.push(event));
      for (let i = 0; i < stream.length; i += size) feed(stream.slice(i, i + size));
      assert.deepEqual(events, expected, `chunks of ${size}`);
    }
  });
});

describe("in a browser", () => {
  // What a page has and Node has not; returns what puts things back.
  function install(globals) {
    const saved = Object.keys(globals).map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]);
    Object.assign(globalThis, globals);
    return () => {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(globalThis, name, descriptor);
        else delete globalThis[name];
      }
    };
  }

  class FakeEventSource {
    static opened = [];
    constructor(url) {
      this.url = new URL(url);
      this.closed = false;
      FakeEventSource.opened.push(this);
    }
    close() {
      this.closed = true;
    }
  }

  test("connect takes the page's origin and the token from the fragment", (t) => {
    t.after(install({ location: new URL("http://127.0.0.1:8765/inspector/?x=1#token=abc%2B1"), EventSource: FakeEventSource }));
    FakeEventSource.opened = [];
    const client = connect();
    assert.equal(client.url, "http://127.0.0.1:8765/");
    client.onTrace(() => {})();
    assert.equal(FakeEventSource.opened[0].url.origin, "http://127.0.0.1:8765");
    assert.equal(FakeEventSource.opened[0].url.searchParams.get("token"), "abc+1");
  });

  test("onTrace listens with EventSource, token in the address, each line once, closed on unsubscribe", async (t) => {
    t.after(install({ EventSource: FakeEventSource }));
    FakeEventSource.opened = [];
    const lines = [];
    const errors = [];
    const client = connect({ url: "http://127.0.0.1:8765", token: "t k" });
    const stop = client.onTrace((line) => lines.push(line), { since: 3, onError: (e) => errors.push(e) });
    const [first] = FakeEventSource.opened;
    assert.equal(first.url.pathname, "/api/trace");
    assert.equal(first.url.searchParams.get("token"), "t k");
    assert.equal(first.url.searchParams.get("since"), "3");
    for (const call of [3, 4, 4, 2, 5]) first.onmessage({ data: JSON.stringify({ call }) });
    assert.deepEqual(lines.map((line) => line.call), [3, 4, 5]);
    for (const data of ["null", "{broken"]) first.onmessage({ data });
    assert.equal(lines.length, 3);
    assert.deepEqual(errors.map((e) => e.message), [
      "the trace sent something that is not an output line: null",
      "the trace sent something that is not an output line: {broken",
    ]);
    errors.length = 0;

    // A failed connection is opened again from the next call.
    first.onerror();
    await new Promise((resolve) => setTimeout(resolve, 400));
    assert.equal(errors.length, 1);
    assert.ok(first.closed);
    const second = FakeEventSource.opened[1];
    assert.equal(second.url.searchParams.get("since"), "6");
    stop();
    assert.ok(second.closed);
  });
});
