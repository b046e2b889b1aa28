#!/usr/bin/env python3
"""The payload schemas and the contracts library's reader must agree.

One corpus of payload texts goes through the JSON Schema validator and
through the reader (FromJsonString, in the read-payloads program); each text
must get the same verdict from both, except where a rule in EXCEPTIONS says
why not. The corpus, one part per run:

  --table     the shared table of payloads (payloads.json), with the verdict
              it states, which the reader must give too; and payloads of
              every contract made at random from a seed, valid ones and ones
              with one member of the wrong type
  --builders  payloads made by the JavaScript builders, all of which must be
              valid
  --suite     the JSON parsing test suite's documents, each as the value of
              a member the contract does not know

and in every run the named-reference values of each Occurrence2 payload that
both accepted, read as the UidObject payloads they should be (a schema can
only annotate text inside a string).

Where both accept, the members the reader read must equal those of the
parsed document. Exit status: 0 agreed, 1 disagreed, 2 usage or set-up
failure, 77 skipped (the JSON test suite is not there, and
VORNELINK_REQUIRE_JSON_TEST_SUITE is not 1).
"""

import argparse
import json
import math
import os
import pathlib
import random
import re
import subprocess
import sys
import warnings

# The reader's nesting limit (the parser's default depth: the payload
# object counts as one level).
READER_DEPTH = 1024
# Documents at the reader's limit are parsed recursively here.
sys.setrecursionlimit(20000)

# The payloads' description: every member of every contract, from which the
# payloads made here take their shapes.
DESCRIPTION = json.loads((pathlib.Path(__file__).resolve().parents[2] / "payloads/payloads.json").read_text("utf-8"))
SHAPES = {c["kind"]: c for c in DESCRIPTION["contracts"]}
# Reference type -> its schema file, and the contract each is read as.
CONTRACTS = {t["name"]: t["schema"] for t in DESCRIPTION["types"]}
CONTRACT_OF = {t["name"]: SHAPES[t["contract"]] for t in DESCRIPTION["types"]}
SKIP = 77
# The keys under which the plug-in looks up an Occurrence2's objects.
NAMED_REF_KEYS = {r["key"] for r in DESCRIPTION["namedReferences"]}
# The validator of the named-reference values, the one the Occurrence2
# schema's contentSchema names.
VALUE_SCHEMA = "named-reference value"


# --- Reading JSON as the reader does -----------------------------------------

class NotRead(Exception):
    """The text is not a JSON document the reader can read at all."""


class Members(dict):
    """An object, the last value of a repeated name in place; the earlier
    values are kept, since the reader checks every one."""

    earlier = None


def _members(pairs):
    obj = Members()
    for key, value in pairs:
        if key in obj:
            if obj.earlier is None:
                obj.earlier = {}
            obj.earlier.setdefault(key, []).append(obj[key])
        obj[key] = value
    return obj


def nesting_depth(text):
    depth = deepest = 0
    in_string = escaped = False
    for ch in text:
        if in_string:
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
        elif ch in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif ch in "]}":
            depth -= 1
    return deepest


def has_lone_surrogate(value):
    if isinstance(value, str):
        return any("\ud800" <= ch <= "\udfff" for ch in value)
    if isinstance(value, dict):
        for key, item in value.items():
            if has_lone_surrogate(key) or has_lone_surrogate(item):
                return True
        for items in (getattr(value, "earlier", None) or {}).values():
            if any(has_lone_surrogate(item) for item in items):
                return True
        return False
    if isinstance(value, list):
        return any(has_lone_surrogate(item) for item in value)
    return False


class Document:
    """A text as read here: value (the last of each repeated name),
    repeated (whether any name was given twice) and big (whether a number
    is beyond what the reader takes)."""

    def __init__(self, value, repeated, big):
        self.value, self.repeated, self.big = value, repeated, big


def read_json(data):
    """Reads bytes the way the reader does, or raises NotRead: strict UTF-8
    without a byte-order mark, no NaN or Infinity, no lone surrogates, at
    most READER_DEPTH levels. Numbers out of the reader's range are read and
    marked, not refused: that the schema cannot see."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise NotRead(f"not UTF-8: {error.reason}")
    if nesting_depth(text) > READER_DEPTH:
        raise NotRead(f"nested deeper than {READER_DEPTH} levels")
    flags = {"repeated": False, "big": False}

    def members(pairs):
        obj = _members(pairs)
        flags["repeated"] |= obj.earlier is not None
        return obj

    def integer(token):
        digits = token.lstrip("-")
        value = int(token) if len(digits) <= 20 else None
        if value is None or not -(2**63) <= value < 2**64:
            flags["big"] = True
            return 0
        return value

    def real(token):
        value = float(token)
        if math.isinf(value):
            flags["big"] = True
        return value

    def constant(token):
        raise NotRead(f"{token} is not JSON")

    try:
        value = json.loads(text, object_pairs_hook=members, parse_int=integer, parse_float=real,
                           parse_constant=constant)
    except json.JSONDecodeError as error:
        raise NotRead(str(error))
    if has_lone_surrogate(value):
        raise NotRead("a lone surrogate")
    return Document(value, flags["repeated"], flags["big"])


def variants(value):
    """The plain values a document stands for: the one with the last value
    of each repeated name, then one for each earlier value. The reader
    accepts a document only when every one of them is valid."""
    if isinstance(value, dict):
        base = {}
        alternatives = []
        for key, item in value.items():
            first, *rest = variants(item)
            base[key] = first
            alternatives += [(key, alt) for alt in rest]
        for key, items in (getattr(value, "earlier", None) or {}).items():
            for item in items:
                alternatives += [(key, alt) for alt in variants(item)]
        result = [base]
        for key, alt in alternatives:
            result.append({**base, key: alt})
        return result
    if isinstance(value, list):
        base = []
        alternatives = []
        for index, item in enumerate(value):
            first, *rest = variants(item)
            base.append(first)
            alternatives += [(index, alt) for alt in rest]
        result = [base]
        for index, alt in alternatives:
            copy = list(base)
            copy[index] = alt
            result.append(copy)
        return result
    return [value]


def members_as_read(contract, value):
    """What the reader holds after reading value, a valid payload: every
    member, a missing one empty."""
    def read(shape, obj):
        held = {}
        for member in shape["members"]:
            name, kind = member["name"], member["kind"]
            if kind == "string":
                held[name] = obj.get(name, "")
            elif kind == "strings":
                held[name] = obj.get(name, [])
            elif kind == "object":
                held[name] = read(SHAPES[member["of"]], obj.get(name, {}))
            else:
                held[name] = [read(SHAPES[member["of"]], item) for item in obj.get(name, [])]
        return held

    return read(CONTRACT_OF[contract], value)


# --- The schemas --------------------------------------------------------------

def load_validators(schema_dir):
    from jsonschema import Draft202012Validator, FormatChecker

    schemas = {}
    for path in sorted(schema_dir.glob("*.schema.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        Draft202012Validator.check_schema(schema)
        # The files name each other by relative paths; the files' own
        # addresses are their base.
        schema["$id"] = path.resolve().as_uri()
        schemas[path.name] = schema

    try:
        from referencing import Registry, Resource

        registry = Registry().with_resources(
            (schema["$id"], Resource.from_contents(schema)) for schema in schemas.values())

        def validator(name):
            return Draft202012Validator(schemas[name], registry=registry, format_checker=FormatChecker())
    except ImportError:
        from jsonschema import RefResolver

        store = {schema["$id"]: schema for schema in schemas.values()}

        def validator(name):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                resolver = RefResolver.from_schema(schemas[name], store=store)
            return Draft202012Validator(schemas[name], resolver=resolver, format_checker=FormatChecker())

    validators = {contract: validator(name) for contract, name in CONTRACTS.items()}
    # A named reference's value is text; the schema names what that text
    # must be, and the values are checked against what it names.
    value = schemas["occurrence2.schema.json"]["properties"]["namedRefs"]["items"]["properties"]["value"]
    content = value.get("contentSchema", {}).get("$ref")
    if value.get("contentMediaType") != "application/json" or content not in schemas:
        raise SystemExit("agreement: the Occurrence2 schema does not say that a named reference's value is JSON text "
                         "of a schema in the folder (contentMediaType, contentSchema)")
    validators[VALUE_SCHEMA] = validator(content)
    return validators, validator


# --- The corpus ---------------------------------------------------------------

class Case:
    def __init__(self, source, name, contract, data, expect=None, schema=None):
        self.source, self.name, self.contract, self.data, self.expect = source, name, contract, data, expect
        self.schema_key = schema or contract
        self.schema = self.reader = self.members = self.document = self.why_not_read = None


def text_of(value):
    """Compact JSON text as UTF-8; strings with lone surrogates as escapes."""
    try:
        return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    except UnicodeEncodeError:
        return json.dumps(value, separators=(",", ":")).encode("ascii")


def table_cases(path):
    cases = []
    for entry in json.loads(path.read_text(encoding="utf-8"))["cases"]:
        if "payload" in entry:
            data = text_of(entry["payload"])
        elif "text" in entry:
            data = entry["text"].encode("utf-8")
        else:
            data = entry["bytes"].encode("latin-1")
        cases.append(Case("table", f"{entry['contract']}: {entry['name']}", entry["contract"], data, entry["valid"]))
    return cases


class Obj(list):
    """An object as a list of members, so that a name can be written twice."""


def write_json(value, rng):
    """Writes value with random white space and random escapes."""
    def space():
        return "".join(rng.choice(" \t\n\r") for _ in range(rng.choice((0, 0, 0, 1, 2))))

    def string(text):
        out = ['"']
        for ch in text:
            code = ord(ch)
            if ch in '"\\' or code < 0x20:
                short = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r", "\b": "\\b", "\f": "\\f"}
                out.append(short.get(ch) if ch in short and rng.random() < 0.5 else f"\\u{code:04x}")
            elif rng.random() < 0.1:
                if code > 0xFFFF:
                    code -= 0x10000
                    out.append(f"\\u{0xD800 + (code >> 10):04X}\\u{0xDC00 + (code & 0x3FF):04x}")
                else:
                    out.append(f"\\u{code:04x}")
            elif ch == "/" and rng.random() < 0.5:
                out.append("\\/")
            else:
                out.append(ch)
        out.append('"')
        return "".join(out)

    def write(v):
        if isinstance(v, Obj):
            return "{" + space() + ",".join(space() + string(k) + space() + ":" + space() + write(i) + space()
                                            for k, i in v) + "}"
        if isinstance(v, list):
            return "[" + space() + ",".join(space() + write(i) + space() for i in v) + "]"
        if isinstance(v, str):
            return string(v)
        return json.dumps(v)

    return (space() + write(value) + space()).encode("utf-8")


class Generator:
    """Payloads of every contract: valid ones, and ones with exactly one
    member of the wrong type (possibly an earlier or later value of a
    repeated name, possibly one level down)."""

    PIECES = ["ITEM-1", "", "a", "\u0000", '"', "\\", "/", "\n", "\t", "\u00e9", "\u20ac", "\U0001F600", "\u2028",
              "\u007f", "\u0001", "{}", "KTMASTER", " "]
    KEYS = [r["key"] for r in DESCRIPTION["namedReferences"]] + ["xel0element", "Product", ""]
    KNOWN = {m["name"] for c in DESCRIPTION["contracts"] for m in c["members"]}
    WRONG = {
        "string": [None, True, 0, 1.5, [], ["x"], "object"],
        "strings": [None, False, 0, "x", "object", "bad item"],
        "object": [None, True, -1, "x", [], ["x"]],
        "objects": [None, 0, "x", "object", "bad item"],
    }

    def __init__(self, rng):
        self.rng = rng

    def text(self):
        return "".join(self.rng.choice(self.PIECES) for _ in range(self.rng.randrange(5)))

    def unknown_name(self):
        while True:
            name = self.text() or "zz"
            if name not in self.KNOWN:
                return name

    def any_value(self, depth=0):
        r = self.rng
        kind = r.randrange(7 if depth < 3 else 5)
        if kind == 0:
            return None
        if kind == 1:
            return r.choice((True, False))
        if kind == 2:
            return r.choice((0, -1, 2**63 - 1, 2**64 - 1, -(2**63), 1.5, -0.0, 1e300, 5e-324))
        if kind in (3, 4):
            return self.text()
        if kind == 5:
            return [self.any_value(depth + 1) for _ in range(r.randrange(3))]
        return Obj((self.unknown_name(), self.any_value(depth + 1)) for _ in range(r.randrange(3)))

    def wrong(self, kind, make):
        """A value that is not of kind (make: a good one)."""
        value = self.rng.choice(self.WRONG[kind])
        if value == "object":
            return Obj()
        if value == "bad item":
            good = self.text() if kind == "strings" else (make() or [Obj()])[0]
            bad = self.rng.choice([None, 1, "x", []] if kind == "objects" else [None, 1, ["x"], Obj()])
            return [good, bad] if self.rng.random() < 0.5 else [bad, good]
        return value

    def members(self, slots, broken=None, spoil=None):
        """An object of the slots (name, kind, make), each there or not; the
        one named broken there with a wrong value (spoil's, or one of the
        wrong kind), alone or beside a good value of the same name; members
        of unknown names among them."""
        r = self.rng
        out = Obj()
        for name, kind, make in slots:
            if name == broken:
                bad = spoil() if spoil else self.wrong(kind, make)
                out += [[(name, bad)], [(name, bad), (name, make())], [(name, make()), (name, bad)]][r.randrange(3)]
            elif r.random() < 0.7:
                out += [(name, make()) for _ in range(2 if r.random() < 0.1 else 1)]
        for _ in range(r.choice((0, 0, 1, 2))):
            out.append((self.unknown_name(), self.any_value()))
        r.shuffle(out)
        return out

    def slots(self, shape):
        """(name, kind, make) of each member of a contract."""
        r = self.rng
        made = []
        for member in shape["members"]:
            name, kind = member["name"], member["kind"]
            if shape["kind"] == "Pair":
                make = (lambda: r.choice(self.KEYS)) if name == "key" else self.pair_value if "content" in member else self.text
            elif kind == "string":
                make = self.text
            elif kind == "strings":
                make = lambda: [self.text() for _ in range(r.randrange(4))]
            elif kind == "object":
                make = lambda of=SHAPES[member["of"]]: self.members(self.slots(of))
            else:
                make = lambda of=SHAPES[member["of"]]: [self.members(self.slots(of)) for _ in range(r.randrange(4))]
            made.append((name, kind, make))
        return made

    def ref(self, broken=None):
        return self.members(self.slots(SHAPES["ObjRef"]), broken)

    def pair_value(self):
        if self.rng.random() < 0.7:
            return write_json(self.ref(), self.rng).decode("utf-8")
        return self.rng.choice(["{broken", "", "[]", '"x"', '{"uid":5}', '{"uid":"a","uid":"b"}', "{} x"])

    def payload(self, contract, valid):
        r = self.rng
        slots = self.slots(CONTRACT_OF[contract])
        if valid:
            return self.members(slots)
        member = r.choice(CONTRACT_OF[contract]["members"])
        name, kind = member["name"], member["kind"]
        spoil = None
        # Half the time the wrong type lies one level down.
        if kind in ("object", "objects") and r.random() < 0.5:
            of = SHAPES[member["of"]]
            broken = lambda: self.members(self.slots(of), r.choice(of["members"])["name"])
            if kind == "object":
                spoil = broken
            else:
                def spoil():
                    make = dict((n, m) for n, _, m in slots)[name]
                    items = make() + [broken()]
                    r.shuffle(items)
                    return items
        return self.members(slots, name, spoil)


def generated_cases(seed, count):
    rng = random.Random(seed)
    gen = Generator(rng)
    cases = []
    for contract in CONTRACTS:
        for i in range(count):
            valid = i % 2 == 0
            data = write_json(gen.payload(contract, valid), rng)
            cases.append(Case("generated", f"{contract} #{i} ({'valid' if valid else 'one member wrong'})",
                              contract, data, valid))
    # The reader's nesting limit, reached and passed in an unknown member.
    for depth, valid in ((READER_DEPTH, True), (READER_DEPTH + 1, False)):
        inner = depth - 1
        for contract in CONTRACTS:
            data = b'{"zz":' + b"[" * inner + b"]" * inner + b"}"
            cases.append(Case("generated", f"{contract}: nested {depth} levels", contract, data, valid))
    return cases


def builder_cases(node, seed):
    script = pathlib.Path(__file__).with_name("build-payloads.mjs")
    result = subprocess.run([node, str(script), str(seed)], capture_output=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"agreement: the builders failed:\n{result.stderr.decode(errors='replace')}")
    cases = []
    for line in result.stdout.decode("utf-8").split("\n")[:-1]:
        made = json.loads(line)
        cases.append(Case("builders", made["name"], made["type"], made["payload"].encode("utf-8"), True))
    return cases


def suite_cases(folder):
    prefixes = {
        "UidObject": b'{"extra":"e","uid":"k","type":"t","zz":',
        "Occurrence": b'{"occurrenceIds":["k"],"product":{"uid":"p"},"element":{"uid":"e"},"zz":',
        "Occurrence2": b'{"occurrenceIds":["k"],"namedRefs":[{"key":"product","value":"{}"}],"zz":',
    }
    cases = []
    for path in sorted(folder.glob("*.json")):
        document = path.read_bytes()
        for contract, prefix in prefixes.items():
            cases.append(Case("suite", f"{path.name} in {contract}", contract, prefix + document + b"}"))
    return cases


def value_cases(cases):
    """The named-reference values of the Occurrence2 payloads both accepted,
    as the reader holds them; once each."""
    seen = set()
    values = []
    for case in cases:
        if case.contract != "Occurrence2" or not (case.reader and case.schema):
            continue
        for index, pair in enumerate(case.members["namedRefs"]):
            data = pair["value"].encode("utf-8")
            if data in seen:
                continue
            seen.add(data)
            # What a builder made must read.
            expect = True if case.source == "builders" else None
            values.append(Case("values", f"{case.name}: namedRefs[{index}].value", "UidObject", data, expect,
                               schema=VALUE_SCHEMA))
    return values


# --- Both readings ------------------------------------------------------------

def run_reader(program, cases):
    records = b"".join(b"%s %d\n" % (c.contract.encode(), len(c.data)) + c.data for c in cases)
    result = subprocess.run([program], input=records, capture_output=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"agreement: {program} failed: {result.stderr.decode(errors='replace')}")
    lines = result.stdout.decode("utf-8").split("\n")[:-1]
    if len(lines) != len(cases):
        raise SystemExit(f"agreement: {len(cases)} texts, {len(lines)} answers")
    for case, line in zip(cases, lines):
        answer = json.loads(line)
        case.reader = answer["ok"]
        case.members = answer.get("members")
        case.why = answer.get("why")


def run_schemas(validators, cases):
    for case in cases:
        try:
            case.document = read_json(case.data)
        except NotRead as why:
            case.schema, case.why_not_read = False, str(why)
            continue
        validator = validators[case.schema_key]
        case.schema = all(validator.is_valid(v) for v in variants(case.document.value))


# Where the validator and the reader may differ, and why. Each rule names
# the cases it covers by what they hold, and the direction of the
# difference.
EXCEPTIONS = [
    ("numbers beyond the reader's range",
     "the reader refuses integers beyond 64 bits and numbers beyond a double's range; JSON and the schemas set "
     "no limit, and the validator reads them as Python numbers",
     lambda case: case.schema and not case.reader and case.document is not None and case.document.big),
]


# A refusal's reason: the member's path, what was wrong, the byte.
REASON = re.compile(r"(?:.+: )?[^:]+(?:: .+)?, at byte (\d+)")


def compare(cases, failures):
    for case in cases:
        if not case.reader:
            match = REASON.fullmatch(case.why or "")
            if not match or "no reason found" in case.why or int(match.group(1)) > len(case.data):
                failures.append(f"{case.source}: {case.name}: the reader gives the reason {case.why!r}; text "
                                f"{shown(case.data)}")
        if case.expect is not None and case.reader != case.expect:
            failures.append(f"{case.source}: {case.name}: the reader says {verdict(case.reader)}, "
                            f"expected {verdict(case.expect)}; text {shown(case.data)}")
        if case.schema != case.reader:
            rule = next((rule for rule in EXCEPTIONS if rule[2](case)), None)
            if rule is not None:
                case.excepted = rule[0]
                continue
            why = f" ({case.why_not_read})" if case.why_not_read else ""
            failures.append(f"{case.source}: {case.name}: the schema says {verdict(case.schema)}{why}, the reader "
                            f"{verdict(case.reader)}; text {shown(case.data)}")
        elif case.reader:
            if case.source == "builders" and case.contract == "Occurrence2":
                keys = {pair["key"] for pair in case.members["namedRefs"]}
                if not keys <= NAMED_REF_KEYS:
                    failures.append(f"builders: {case.name}: keys the plug-in does not look up: {sorted(keys - NAMED_REF_KEYS)}")
            expected = members_as_read(case.contract, variants(case.document.value)[0])
            if expected != case.members:
                failures.append(f"{case.source}: {case.name}: read as {json.dumps(case.members)}, the document "
                                f"holds {json.dumps(expected)}")


def verdict(ok):
    return "valid" if ok else "invalid"


def shown(data):
    text = repr(data[:160])
    return text + ("…" if len(data) > 160 else "")


def report(cases):
    sources = {}
    for case in cases:
        counts = sources.setdefault(case.source, {"texts": 0, "agreed": 0, "excepted": 0, "valid": 0})
        counts["texts"] += 1
        excepted = getattr(case, "excepted", None)
        counts["excepted" if excepted else "agreed"] += case.schema == case.reader or bool(excepted)
        counts["valid"] += bool(case.reader)
    for source, counts in sources.items():
        print(f"{source}: {counts['texts']} texts, {counts['agreed']} agreed ({counts['valid']} valid to the reader), "
              f"{counts['excepted']} excepted")
    for name, reason, _ in EXCEPTIONS:
        covered = [c for c in cases if getattr(c, "excepted", None) == name]
        print(f"excepted, {name}: {len(covered)} ({reason})")
        for case in covered:
            print(f"  {case.source}: {case.name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reader", required=True, help="the read-payloads program")
    parser.add_argument("--schemas", required=True, type=pathlib.Path, help="the schema folder")
    corpus = parser.add_mutually_exclusive_group(required=True)
    corpus.add_argument("--table", type=pathlib.Path, help="the shared table of payloads, and generated payloads")
    corpus.add_argument("--builders", metavar="NODE", help="payloads of the JavaScript builders, run with NODE")
    corpus.add_argument("--suite", type=pathlib.Path, help="the JSON test suite's test_parsing folder")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("VORNELINK_AGREEMENT_SEED", "20240611")))
    parser.add_argument("--count", type=int, default=400, help="generated payloads per contract")
    args = parser.parse_args()

    try:
        validators, _ = load_validators(args.schemas)
    except ImportError as error:
        print(f"agreement: no JSON Schema validator ({error}); install python3-jsonschema", file=sys.stderr)
        return 2

    if args.suite is not None:
        folder = pathlib.Path(os.environ.get("VORNELINK_JSON_TEST_SUITE", "")) / "test_parsing" \
            if os.environ.get("VORNELINK_JSON_TEST_SUITE") else args.suite
        if not folder.is_dir():
            if os.environ.get("VORNELINK_REQUIRE_JSON_TEST_SUITE") == "1":
                print(f"agreement: VORNELINK_REQUIRE_JSON_TEST_SUITE is set, and the JSON test suite is not at {folder}")
                return 1
            print(f"agreement: the JSON test suite is not at {folder}: skipped")
            return SKIP
        cases = suite_cases(folder)
        if not cases:
            print(f"agreement: no documents in {folder}", file=sys.stderr)
            return 2
    else:
        print(f"seed {args.seed} (set VORNELINK_AGREEMENT_SEED to try another)")
        if args.table is not None:
            cases = table_cases(args.table) + generated_cases(args.seed, args.count)
        else:
            cases = builder_cases(args.builders, args.seed)

    run_reader(args.reader, cases)
    run_schemas(validators, cases)
    values = value_cases(cases)
    run_reader(args.reader, values)
    run_schemas(validators, values)
    cases += values

    failures = []
    compare(cases, failures)
    report(cases)
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
