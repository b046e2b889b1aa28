#!/usr/bin/env python3
"""The session schema must agree with vornelink-host's session reader, and
every line `vornelink-host run` prints must be valid to the output-line
schema.

Session texts (a table of cases, the examples, and sessions made at random
from a seed) go through the validator and through `vornelink-host run -`;
each must get the same verdict from both (exit status 1 is the reader's
"rejected"), except where a rule below says why not. The lines of every
session that ran are validated against the output-line schema.

Exit status: 0 agreed, 1 disagreed, 2 usage or set-up failure.
"""

import argparse
import json
import math
import os
import pathlib
import random
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from agreement import Generator, has_lone_surrogate, load_validators, nesting_depth, write_json  # noqa: E402

# The session reader refuses documents nested deeper than this.
SESSION_DEPTH = 1000
# Levels above a payload object's own: the session, "calls", the call,
# "objects" and the reference.
ABOVE_PAYLOAD = 5


class NotRead(Exception):
    pass


def read_session(data):
    """Reads bytes the way the session reader does, or raises NotRead:
    UTF-8 (a leading byte-order mark skipped), every member once, at most
    SESSION_DEPTH levels, no NaN, no lone surrogates. Returns the value and
    what the schema cannot see: whether a number overflows a double and
    whether an integer is written with a fraction or an exponent."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise NotRead(f"not UTF-8: {error.reason}")
    text = text.removeprefix("\ufeff")
    marks = set()

    def members(pairs):
        obj = {}
        for key, value in pairs:
            if key in obj:
                raise NotRead(f"member {key!r} given twice")
            obj[key] = value
        return obj

    def real(token):
        value = float(token)
        if math.isinf(value):
            marks.add("overflow")
        elif value.is_integer():
            marks.add("integral real")
        return value

    def constant(token):
        raise NotRead(f"{token} is not JSON")

    if nesting_depth(text) > SESSION_DEPTH:
        raise NotRead(f"nested deeper than {SESSION_DEPTH} levels")
    try:
        value = json.loads(text, object_pairs_hook=members, parse_float=real, parse_constant=constant)
    except json.JSONDecodeError as error:
        raise NotRead(str(error))
    if has_lone_surrogate(value):
        raise NotRead("a lone surrogate")
    return value, marks


# Where the validator and the session reader may differ, and why.
EXCEPTIONS = [
    ("integers written as reals",
     "JSON Schema counts 1.0 and 1e0 as integers; the session reader wants an integer written as one",
     lambda case: case.schema and not case.reader and "integral real" in case.marks),
    ("numbers beyond a double's range",
     "the session reader refuses them; JSON and the schema set no limit",
     lambda case: case.schema and not case.reader and "overflow" in case.marks),
]


def payload_of(depth):
    return "[" * depth + "]" * depth


def call(op, **members):
    return {"op": op, **members}


REF = {"type": "UidObject", "payload": {"uid": "ITEM-1"}}

# name, session (a value, or text as str), valid to the reader (None: either)
TABLE = [
    ("calls only", {"calls": []}, True),
    ("every member", {"$schema": "../schema/session.schema.json", "checkingLevel": 1, "resolve": {"P": "db:1"},
                      "failServicePointAt": 1000, "calls": [call("CreateKindAEvents", objects=[REF])]}, True),
    ("each operation", {"calls": [call("CreateKindAEvents", objects=[REF]), call("CreateKindBEvents", code=7, objects=[]),
                                  call("CreateKindCEvents", objects=[REF]),
                                  call("CreateSelectionEvents", first=[REF], second=[])]}, True),
    ("payload as text, object and list", {"calls": [call("CreateKindCEvents", objects=[
        {"type": "UidObject", "payload": "{broken"}, {"type": "UidObject", "payload": {"uid": 1}},
        {"type": "Occurrence", "payload": []}])]}, True),
    ("type without a factory", {"calls": [call("CreateKindAEvents", objects=[{"type": "Folder", "payload": "{}"}])]}, True),
    ("type close to a known one", {"calls": [call("CreateKindAEvents", objects=[{"type": "UIDObject", "payload": "{}"}])]},
     True),
    ("smallest and largest checking level", '{"checkingLevel":-2147483648,"calls":[]}', True),
    ("largest checking level", '{"checkingLevel":2147483647,"calls":[]}', True),
    ("smallest and largest code", {"calls": [call("CreateKindBEvents", code=0, objects=[]),
                                             call("CreateKindBEvents", code=4294967295, objects=[])]}, True),
    ("code as minus zero", '{"calls":[{"op":"CreateKindBEvents","code":-0,"objects":[]}]}', True),
    ("byte-order mark", "\ufeff{\"calls\":[]}", True),
    ("white space around", " \r\n{\"calls\" : [ ]}\n\t", True),
    ("big integer inside a payload", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":{"a":99999999999999999999999}}]}]}', True),
    ("payload at the depth limit", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":'
     + payload_of(SESSION_DEPTH - ABOVE_PAYLOAD) + "}]}]}", True),
    ("payload past the depth limit", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":'
     + payload_of(SESSION_DEPTH - ABOVE_PAYLOAD + 1) + "}]}]}", False),
    ("zero byte escaped in a payload", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"UidObject","payload":"{\\"uid\\":\\"a\\u0000b\\"}"}]}]}', True),
    ("empty text", "", False),
    ("not an object", [], False),
    ("no calls", {"checkingLevel": 1}, False),
    ("calls as an object", {"calls": {}}, False),
    ("unknown member", {"calls": [], "comment": "x"}, False),
    ("$schema as a number", {"$schema": 5, "calls": []}, False),
    ("checking level too large", '{"checkingLevel":2147483648,"calls":[]}', False),
    ("checking level as text", {"checkingLevel": "1", "calls": []}, False),
    ("checking level as a real", '{"checkingLevel":1.0,"calls":[]}', False),
    ("checking level with an exponent", '{"checkingLevel":1e0,"calls":[]}', False),
    ("failing point 0", {"failServicePointAt": 0, "calls": []}, False),
    ("resolve as a list", {"resolve": [], "calls": []}, False),
    ("identifier as a number", {"resolve": {"P": 1}, "calls": []}, False),
    ("call as a string", {"calls": ["CreateKindAEvents"]}, False),
    ("call without op", {"calls": [{"objects": []}]}, False),
    ("unknown operation", {"calls": [call("CreateKindDEvents", objects=[])]}, False),
    ("operation as a number", {"calls": [call(1, objects=[])]}, False),
    ("kind A with a code", {"calls": [call("CreateKindAEvents", code=1, objects=[])]}, False),
    ("kind C with two lists", {"calls": [call("CreateKindCEvents", first=[], second=[])]}, False),
    ("kind B without a code", {"calls": [call("CreateKindBEvents", objects=[])]}, False),
    ("negative code", {"calls": [call("CreateKindBEvents", code=-1, objects=[])]}, False),
    ("code beyond 32 bits", {"calls": [call("CreateKindBEvents", code=4294967296, objects=[])]}, False),
    ("code with a fraction", '{"calls":[{"op":"CreateKindBEvents","code":1.5,"objects":[]}]}', False),
    ("code as a real", '{"calls":[{"op":"CreateKindBEvents","code":7.0,"objects":[]}]}', False),
    ("selection without a second list", {"calls": [call("CreateSelectionEvents", first=[])]}, False),
    ("objects as an object", {"calls": [call("CreateKindAEvents", objects={})]}, False),
    ("reference as a string", {"calls": [call("CreateKindAEvents", objects=["UidObject"])]}, False),
    ("reference without a payload", {"calls": [call("CreateKindAEvents", objects=[{"type": "UidObject"}])]}, False),
    ("reference without a type", {"calls": [call("CreateKindAEvents", objects=[{"payload": "{}"}])]}, False),
    ("type as a number", {"calls": [call("CreateKindAEvents", objects=[{"type": 1, "payload": "{}"}])]}, False),
    ("payload as a number", {"calls": [call("CreateKindAEvents", objects=[{"type": "UidObject", "payload": 1}])]}, False),
    ("payload as null", {"calls": [call("CreateKindAEvents", objects=[{"type": "UidObject", "payload": None}])]}, False),
    ("payload as a boolean", {"calls": [call("CreateKindAEvents", objects=[{"type": "UidObject", "payload": True}])]}, False),
    ("reference with an unknown member", {"calls": [call("CreateKindAEvents", objects=[{**REF, "extra": "x"}])]}, False),
    ("repeated member", '{"calls":[],"calls":[]}', False),
    ("repeated member inside a payload", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":{"uid":"a","uid":"b"}}]}]}', False),
    ("NaN in a payload", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":[NaN]}]}]}', False),
    # JSON sets no limit; whether the session reader does is its own choice,
    # and the schema must agree with it either way.
    ("number beyond a double in a payload", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":[1e400]}]}]}', None),
    ("lone surrogate", '{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"x","payload":"\\ud800"}]}]}', False),
    ("invalid UTF-8", b'{"calls":[{"op":"CreateKindAEvents","objects":[{"type":"\xff","payload":"{}"}]}]}', False),
    ("raw zero byte", b'{"calls":[]}\x00', False),
    ("text after the document", '{"calls":[]} x', False),
    ("trailing comma", '{"calls":[],}', False),
]


class Case:
    def __init__(self, source, name, data, expect=None):
        self.source, self.name, self.data, self.expect = source, name, data, expect
        self.schema = self.reader = None
        self.marks = set()
        self.lines = []
        self.message = self.why_not_read = ""
        self.excepted = None


def as_bytes(session):
    if isinstance(session, bytes):
        return session
    if isinstance(session, str):
        return session.encode("utf-8")
    return json.dumps(session, ensure_ascii=False).encode("utf-8")


def generated_sessions(seed, count):
    """Valid sessions of random calls whose payloads are valid and invalid
    payloads of every contract, with resolution tables that resolve some
    products: their lines show every kind of host call and event."""
    rng = random.Random(seed)
    gen = Generator(rng)
    cases = []
    for index in range(count):
        uids = set()

        def refs():
            out = []
            for _ in range(rng.randrange(4)):
                contract = rng.choice(["UidObject", "Occurrence", "Occurrence2", "Folder"])
                payload = gen.payload(contract if contract != "Folder" else "UidObject", rng.random() < 0.8)
                uids.update(uids_in(payload))
                out.append('{"type":' + json.dumps(contract) + ',"payload":'
                           + json.dumps(write_json(payload, rng).decode("utf-8")) + "}")
            return "[" + ",".join(out) + "]"

        calls = []
        for _ in range(rng.randrange(1, 5)):
            op = rng.choice(["CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents", "CreateSelectionEvents"])
            if op == "CreateSelectionEvents":
                calls.append(f'{{"op":"{op}","first":{refs()},"second":{refs()}}}')
            elif op == "CreateKindBEvents":
                calls.append(f'{{"op":"{op}","code":{rng.randrange(2**32)},"objects":{refs()}}}')
            else:
                calls.append(f'{{"op":"{op}","objects":{refs()}}}')
        # Some of the UIDs resolve, so that selection events name products.
        resolve = json.dumps({uid: f"db:{rng.randrange(3)}" for uid in sorted(uids) if rng.random() < 0.7})
        text = f'{{"checkingLevel":{rng.choice([0, 1])},"resolve":{resolve},"calls":[{",".join(calls)}]}}'
        cases.append(Case("generated", f"session #{index}", text.encode("utf-8"), True))
    return cases


def uids_in(value):
    """The strings of the uid members of a generated payload."""
    if isinstance(value, list):
        for item in value:
            if isinstance(item, tuple):
                key, member = item
                if key == "uid" and isinstance(member, str):
                    yield member
                yield from uids_in(member)
            else:
                yield from uids_in(item)


def shapes(line):
    """The kinds of host call and event a line shows."""
    for call in line["host"]:
        yield call["op"]
    for provider in line["providers"]:
        for inner in provider.get("providers", [provider]):
            event = inner["event"]
            if event is not None and "data" in event:
                for item in event["data"]:
                    yield "selection item of a resolved product" if item["product"] else "selection item of no product"
            elif event is not None:
                yield "event of the event service"
    if line["assertions"]:
        yield "assertion report"
    for read in line["reads"]:
        yield "read" if read["ok"] else "failed read"
        for pair in read.get("pairs", []):
            yield "read of a named reference" if pair["ok"] else "failed read of a named reference"
    for note in line["notes"]:
        yield f"{note['kind']} note"
        if "closest" in note:
            yield "note naming the closest known type"
    if "input" in line:
        yield "input"


# Every kind of line the output-line schema describes must have been seen.
SHAPES = {"CreateUidKindAEvents", "CreateUidKindBEvents", "CreateUidKindCEvents", "CreateContextKindBEvents",
          "CreateContextKindCEvents", "CreateUidSelectionEvents", "ResolveObjects",
          "selection item of a resolved product", "selection item of no product", "event of the event service",
          "assertion report", "read", "failed read", "read of a named reference", "failed read of a named reference",
          "unknown-type note", "note naming the closest known type", "ignored-by-operation note",
          "left-out-of-groups note", "input"}


def run_host(host, case):
    result = subprocess.run([host, "run", "-"], input=case.data, capture_output=True, check=False, timeout=120)
    case.message = result.stderr.decode("utf-8", errors="replace").strip()
    if result.returncode == 0:
        case.reader = True
        case.lines = result.stdout.decode("utf-8").split("\n")[:-1]
        # Echoed too, so that every read and the input are checked.
        echoed = subprocess.run([host, "run", "--echo", "-"], input=case.data, capture_output=True, check=True,
                                timeout=120)
        case.lines += echoed.stdout.decode("utf-8").split("\n")[:-1]
    elif result.returncode == 1:
        case.reader = False
    else:
        raise SystemExit(f"sessions: {case.name}: vornelink-host exited with {result.returncode}: {case.message}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="vornelink-host")
    parser.add_argument("--schemas", required=True, type=pathlib.Path)
    parser.add_argument("--examples", required=True, type=pathlib.Path)
    parser.add_argument("--seed", type=int, default=int(os.environ.get("VORNELINK_AGREEMENT_SEED", "20240611")))
    parser.add_argument("--count", type=int, default=40, help="generated sessions")
    args = parser.parse_args()

    _, validator_of = load_validators(args.schemas)
    session_schema = validator_of("session.schema.json")
    line_schema = validator_of("output-line.schema.json")

    print(f"seed {args.seed} (set VORNELINK_AGREEMENT_SEED to try another)")
    cases = [Case("table", name, as_bytes(session), valid) for name, session, valid in TABLE]
    examples = sorted(args.examples.glob("*.json"))
    cases += [Case("examples", path.name, path.read_bytes(), True) for path in examples]
    cases += generated_sessions(args.seed, args.count)

    failures = []
    lines = 0
    seen = set()
    # An editor finds the schema of an example by its "$schema".
    for path in examples:
        named = json.loads(path.read_bytes()).get("$schema")
        if named is None or (path.parent / named).resolve() != (args.schemas / "session.schema.json").resolve():
            failures.append(f"examples: {path.name}: \"$schema\" is {named!r}, not the session schema's path")
    for case in cases:
        run_host(args.host, case)
        try:
            value, case.marks = read_session(case.data)
            case.schema = session_schema.is_valid(value)
        except NotRead as why:
            case.schema, case.why_not_read = False, str(why)
        if case.expect is not None and case.reader != case.expect:
            failures.append(f"{case.source}: {case.name}: vornelink-host says {verdict(case.reader)}, expected "
                            f"{verdict(case.expect)} ({case.message})")
        if case.schema != case.reader:
            case.excepted = next((name for name, _, applies in EXCEPTIONS if applies(case)), None)
            if case.excepted is None:
                why = f" ({case.why_not_read})" if case.why_not_read else ""
                failures.append(f"{case.source}: {case.name}: the schema says {verdict(case.schema)}{why}, "
                                f"vornelink-host {verdict(case.reader)} ({case.message or 'no message'})")
        for number, text in enumerate(case.lines):
            lines += 1
            line = json.loads(text)
            seen.update(shapes(line))
            for error in line_schema.iter_errors(line):
                failures.append(f"{case.source}: {case.name}: line {number}: {error.json_path}: {error.message[:200]}")

    for source in dict.fromkeys(c.source for c in cases):
        mine = [c for c in cases if c.source == source]
        print(f"{source}: {len(mine)} sessions, {sum(c.schema == c.reader for c in mine)} agreed "
              f"({sum(bool(c.reader) for c in mine)} valid to vornelink-host), "
              f"{sum(c.excepted is not None for c in mine)} excepted")
    for name, reason, _ in EXCEPTIONS:
        covered = [c for c in cases if c.excepted == name]
        print(f"excepted, {name}: {len(covered)} ({reason})")
        for case in covered:
            print(f"  {case.source}: {case.name}")
    print(f"output lines checked against the output-line schema: {lines}, showing {len(seen & SHAPES)} of the "
          f"{len(SHAPES)} kinds of content")
    for missing in sorted(SHAPES - seen):
        failures.append(f"no output line showed: {missing}")
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def verdict(ok):
    return "valid" if ok else "invalid"


if __name__ == "__main__":
    sys.exit(main())
