// Uses of the library as a TypeScript program writes them: what must
// compile does, and each @ts-expect-error line must be an error.

import {
  connect,
  HostError,
  NAMED_REF_KEYS,
  occurrence,
  occurrence2,
  uidObject,
  type ObjectRef,
  type Note,
  type OutputLine,
  type Session,
} from "../../../web/vornelink.js";

const item: ObjectRef<"UidObject"> = uidObject({ uid: "ITEM-1", type: "ItemRevision", extra: "x" });
const empty = uidObject({});
const part = occurrence({ occurrenceIds: ["occ-1"], product: { uid: "P" }, element: { uid: "E" } });
const part2 = occurrence2({ occurrenceIds: ["occ-2"], product: { uid: "P" }, productContext: {}, element: { uid: "E" } });
const key: "ProductContextInfo" = NAMED_REF_KEYS.productContext;

// @ts-expect-error a UID is a string
uidObject({ uid: 5 });
// @ts-expect-error no such member
uidObject({ uuid: "ITEM-1" });
// @ts-expect-error the older generation has no product context
occurrence({ productContext: { uid: "C" } });
// @ts-expect-error occurrence ids are a list
occurrence2({ occurrenceIds: "occ-1" });
// @ts-expect-error a reference's type is the builder's
const wrongType: ObjectRef<"Occurrence"> = uidObject({});

async function use(): Promise<void> {
  const host = connect({ url: "http://127.0.0.1:8765/", token: "t" });
  const line: OutputLine = await host.kindB([item, part, part2, { type: "UidObject", payload: { uid: "raw" } }], 7);
  const firstOp: string | undefined = line.host[0]?.op;
  const why: string | undefined = line.reads.find((read) => !read.ok)?.why;
  const closest: string | undefined = line.notes[0]?.closest;
  const where: "objects" | "first" | "second" | undefined = line.notes[0]?.refs[0]?.list;
  const took: number | undefined = line.durationMs;
  if (line.input?.op === "CreateKindBEvents") {
    const code: number = line.input.code;
  }
  // @ts-expect-error a note's kind is one of three
  const badKind: Note["kind"] = "misspelt-type";
  for (const call of line.host) {
    if (call.op === "ResolveObjects") {
      const uids: string[] = call.uids;
    } else if (call.op === "CreateContextKindBEvents") {
      const code: number = call.code;
      const context: string | undefined = call.objects[0]?.contextUids.productContext;
    }
  }
  await host.kindA([empty]);
  await host.kindC([]);
  await host.selectionChanged([part], [part2]);
  const session: Session = { $schema: "../schema/session.schema.json", calls: [{ op: "CreateKindBEvents", code: 1, objects: [item] }] };
  const lines: OutputLine[] = await host.run(session);
  await host.run(JSON.stringify(session));
  const stop: () => void = host.onTrace((traced) => traced.providers, { since: 0, onError: (error) => error.message });
  stop();
  try {
    await host.run({ calls: [] });
  } catch (error) {
    if (error instanceof HostError) {
      const status: number | undefined = error.status;
      const before: OutputLine[] | undefined = error.lines;
    }
  }
  // @ts-expect-error kind B needs its code
  await host.kindB([item]);
  // @ts-expect-error a session's kind B call needs its code
  const noCode: Session = { calls: [{ op: "CreateKindBEvents", objects: [] }] };
  // @ts-expect-error the lists are of references
  await host.kindA(["ITEM-1"]);
}
