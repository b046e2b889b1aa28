#!/usr/bin/env python3
"""Writes every file that knows a payload's shape from payloads.json.

    generate.py           write them
    generate.py --check   write nothing; exit 1 and show the difference when
                          any of them is not what payloads.json makes

Whole files are written where the file is only the description's; in a
hand-written file only the part between the two marker lines. The build
never runs this (the example set-up has no Python): the files it makes are
checked in, and the test payloads_generated runs --check.
"""

import argparse
import difflib
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
DESCRIPTION = HERE / "payloads.json"
MADE_BY = "Made by payloads/generate.py from payloads/payloads.json: do not edit"
BEGIN = "--- " + MADE_BY + ". ---"
END = "--- End of what payloads/generate.py made. ---"
KINDS = ("string", "strings", "object", "objects")


class DescriptionError(Exception):
    pass


def load():
    data = json.loads(DESCRIPTION.read_text(encoding="utf-8"))
    contracts = {c["kind"]: c for c in data["contracts"]}
    types = data["types"]
    for contract in data["contracts"]:
        names = [m["name"] for m in contract["members"]]
        if len(set(names)) != len(names):
            raise DescriptionError(f"{contract['kind']}: a member named twice")
        for member in contract["members"]:
            where = f"{contract['kind']}.{member['name']}"
            if member["kind"] not in KINDS:
                raise DescriptionError(f"{where}: kind {member['kind']} is none of {', '.join(KINDS)}")
            if member["kind"] in ("object", "objects") and member.get("of") not in contracts:
                raise DescriptionError(f"{where}: 'of' names no contract")
            if "content" in member and member["content"] not in contracts:
                raise DescriptionError(f"{where}: 'content' names no contract")
            if not isinstance(member.get("required"), bool):
                raise DescriptionError(f"{where}: 'required' is not true or false")
    for t in types:
        if t["contract"] not in contracts:
            raise DescriptionError(f"type {t['name']}: no contract {t['contract']}")
    known = {t["name"] for t in types}
    for op, ignored in data["ignoredByOperation"].items():
        if not set(ignored) <= known:
            raise DescriptionError(f"{op}: ignores a type that is not known")
    return data, contracts, types


def type_of_contract(types, kind):
    for t in types:
        if t["contract"] == kind:
            return t
    raise DescriptionError(f"no reference type has the contract {kind}")


def named_refs_member(contract):
    return next((m for m in contract["members"] if m.get("namedReferences")), None)


def builder_args(data, contract):
    """The builder's arguments: the members, the named references' list
    replaced by one argument per role."""
    args = []
    for member in contract["members"]:
        if member.get("namedReferences"):
            args += [r["role"] for r in data["namedReferences"]]
        else:
            args.append(member["name"])
    return args


# --- C++ -------------------------------------------------------------------

CPP_KINDS = {"string": "String", "strings": "Strings", "object": "Object", "objects": "Objects"}


def cpp_header(data, contracts, types):
    out = [f"// {MADE_BY}.", "#pragma once", ""]
    out += ["// The payload contracts' members, as X-macros over their C++ classes", "// (Payloads/Description.h turns them into tables).", ""]
    out += ["#include <array>", "#include <string_view>", ""]
    headers = sorted({c["header"] for c in contracts.values()})
    out += [f'#include "{h}"' for h in headers]
    out += ["", "namespace Vornelink::Payloads::Contracts {", "",
            "namespace BrowserInterop = Com::Morvane::Dravo::BrowserInterop;"]
    for c in contracts.values():
        out.append(f"using {c['kind']} = BrowserInterop::{c['class']};")
    out += ["// The contract of a member that holds no contract.", "struct None;", "",
            "}  // namespace Vornelink::Payloads::Contracts", ""]
    out += ["namespace Vornelink::Payloads {", "", "// A member's JSON kind.",
            "enum class Kind { String, Strings, Object, Objects };", "",
            "}  // namespace Vornelink::Payloads", ""]
    out += ["// The contracts, in the order of Standin::ContractKind.",
            "#define VORNELINK_PAYLOAD_CONTRACTS(X) " + " ".join(f"X({k})" for k in contracts), ""]
    out += ["// X(Contract, member, Kind, Of, required): Kind is String, Strings (a list",
            "// of strings), Object or Objects (a list of them) of the contract Of."]
    for c in contracts.values():
        out.append(f"#define VORNELINK_PAYLOAD_MEMBERS_{c['kind']}(X) \\")
        lines = []
        for m in c["members"]:
            of = m.get("of", "None")
            lines.append(f"  X({c['kind']}, {m['name']}, {CPP_KINDS[m['kind']]}, {of}, {str(m['required']).lower()})")
        out.append(" \\\n".join(lines))
    out += ["", "namespace Vornelink::Payloads {", ""]
    out += ["// The reference types in the order of the plug-in's type registry, each",
            "// with the contract its payload is read as: X(\"name\", Contract)."]
    out.append("#define VORNELINK_PAYLOAD_TYPES(X) " + " ".join(f"X(\"{t['name']}\", {t['contract']})" for t in types))
    out += ["", "inline constexpr std::array<std::string_view, %d> kTypeNames = {%s};" % (
        len(types), ", ".join(f"\"{t['name']}\"" for t in types))]
    keys = [r["key"] for r in data["namedReferences"]]
    out += ["", "// The keys under which an Occurrence2 payload names its objects.",
            "inline constexpr std::array<std::string_view, %d> kNamedReferenceKeys = {%s};" % (
                len(keys), ", ".join(f"\"{k}\"" for k in keys))]
    out += ["", "// The types whose references an operation ignores by design: X(\"operation\", \"type\")."]
    pairs = [(op, t) for op, ignored in data["ignoredByOperation"].items() for t in ignored]
    out.append("#define VORNELINK_PAYLOAD_IGNORED_BY_OPERATION(X) " + " ".join(f"X(\"{op}\", \"{t}\")" for op, t in pairs))
    out += ["", "}  // namespace Vornelink::Payloads", ""]
    return "\n".join(out)


# --- JSON Schemas ------------------------------------------------------------

def schema_of_member(member, contracts, types):
    schema = {"title": member["title"], "description": member["description"]}
    kind = member["kind"]
    if kind == "string":
        schema["type"] = "string"
        if "content" in member:
            schema["contentMediaType"] = "application/json"
            schema["contentSchema"] = {"$ref": type_of_contract(types, member["content"])["schema"]}
    elif kind == "strings":
        schema["type"] = "array"
        item = member["item"]
        schema["items"] = {"title": item["title"], "description": item["description"], "type": "string"}
    elif kind == "object":
        schema["$ref"] = type_of_contract(types, member["of"])["schema"]
    else:
        item = member["item"]
        schema["type"] = "array"
        schema["items"] = {"title": item["title"], "description": item["description"],
                           **object_schema(contracts[member["of"]], contracts, types)}
    if "examples" in member:
        schema["examples"] = member["examples"]
    return schema


def object_schema(contract, contracts, types):
    schema = {"type": "object",
              "properties": {m["name"]: schema_of_member(m, contracts, types) for m in contract["members"]}}
    required = [m["name"] for m in contract["members"] if m["required"]]
    if required:
        schema["required"] = required
    return schema


def payload_schema(t, contracts, types):
    schema = {"$schema": "https://json-schema.org/draft/2020-12/schema", "title": t["title"],
              "description": t["description"], **object_schema(contracts[t["contract"]], contracts, types)}
    return formatted(schema) + "\n"


def formatted(value, indent=""):
    """JSON with two-space indents, a list of plain values on one line."""
    inner = indent + "  "
    if isinstance(value, dict):
        items = [f"{inner}{json.dumps(k)}: {formatted(v, inner)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + f"\n{indent}}}" if items else "{}"
    if isinstance(value, list) and all(not isinstance(v, dict) for v in value):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list):
        return "[\n" + ",\n".join(inner + formatted(v, inner) for v in value) + f"\n{indent}]"
    return json.dumps(value, ensure_ascii=False)


# --- JavaScript --------------------------------------------------------------

def js_block(data, contracts, types):
    out = [f"// {BEGIN}", "", "/** The reference type names, as the contracts library defines them. */"]
    out += [f"export const {t['constant']} = \"{t['name']}\";" for t in types]
    out += ["", "/** The keys under which an Occurrence2 payload names its objects. */",
            "export const NAMED_REF_KEYS = Object.freeze({"]
    out += [f"  {r['role']}: \"{r['key']}\"," for r in data["namedReferences"]]
    out += ["});", "",
            "// Each type's payload members in the order built: [name, kind, type] with",
            "// kind \"string\", \"strings\", \"object\" (a payload of the type) or \"objects\".",
            "const CONTRACT_MEMBERS = Object.freeze({"]
    for t in types:
        c = contracts[t["contract"]]
        items = []
        for m in c["members"]:
            entry = [m["name"], m["kind"]] + ([type_of_contract(types, m["of"])["name"]] if m["kind"] == "object" else [])
            items.append("[" + ", ".join(json.dumps(e) for e in entry) + "]")
        out.append(f"  {t['name']}: [{', '.join(items)}],")
    out += ["});", "",
            "// The builders' arguments, in their order: the members, with one argument per",
            "// role in place of the named references.",
            "const BUILDER_ARGS = Object.freeze({"]
    for t in types:
        out.append(f"  {t['name']}: {json.dumps(builder_args(data, contracts[t['contract']]))},")
    out += ["});", "", f"// {END}"]
    return "\n".join(out)


def ts_type(member, data, contracts, types):
    kind = member["kind"]
    if kind == "string":
        return "string"
    if kind == "strings":
        return "readonly string[]"
    if kind == "object":
        return type_of_contract(types, member["of"])["args"]
    raise DescriptionError(f"{member['name']}: a list of objects has no builder argument")


def ts_block(data, contracts, types):
    out = [f"// {BEGIN}", ""]
    for t in types:
        out += [f"/** {t['summary']} */", f"export const {t['constant']}: \"{t['name']}\";"]
    out += ["", "/** The keys under which an Occurrence2 payload names its objects. */",
            "export const NAMED_REF_KEYS: Readonly<{"]
    for r in data["namedReferences"]:
        out += [f"  /** {r['summary']} */", f"  {r['role']}: \"{r['key']}\";"]
    out += ["}>;", ""]
    out += ["/** A browser-interop object reference: what the host's factory receives. */",
            "export interface ObjectRef<Type extends string = string> {"]
    typed = contracts["TypedRef"]
    for m in typed["members"]:
        shown = "Type" if m["name"] == "type" else "string"
        out += [f"  /** {m['summary']} */", f"  {m['name']}: {shown};"]
    out += ["}", ""]
    for t in types:
        c = contracts[t["contract"]]
        out += ["/**" if len(t["argsSummary"]) > 70 else f"/** {t['argsSummary']} */"]
        if len(t["argsSummary"]) > 70:
            out += [f" * {line}" for line in wrap(t["argsSummary"], 75)] + [" */"]
        out.append(f"export interface {t['args']} {{")
        for m in c["members"]:
            if m.get("namedReferences"):
                for r in data["namedReferences"]:
                    content = next(x["content"] for x in contracts[m["of"]]["members"] if "content" in x)
                    args = type_of_contract(types, content)["args"]
                    out += [f"  /** {r['summary'][:-1]}: the named reference \"{r['key']}\". */",
                            f"  {r['role']}?: {args};"]
                continue
            optional = "" if m["required"] else "?"
            out += [f"  /** {m['summary']} */", f"  {m['name']}{optional}: {ts_type(m, data, contracts, types)};"]
        out += ["}", ""]
    out.append(f"// {END}")
    return "\n".join(out)


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    return lines + ([line] if line else [])


# --- vornelink-host --help ----------------------------------------------------

HELP_WIDTH = 79


def help_kind(member, data, contracts, types):
    kind = member["kind"]
    if kind == "string":
        return "a string"
    if kind == "strings":
        return "a list of strings"
    if kind == "object":
        return f"a {type_of_contract(types, member['of'])['name']} payload"
    of = contracts[member["of"]]
    names = ", ".join(json.dumps(m["name"]) for m in of["members"])
    kind = f"a list of objects with {names}"
    if member.get("namedReferences"):
        content = next(m for m in of["members"] if "content" in m)
        keys = [json.dumps(r["key"]) for r in data["namedReferences"]]
        kind += (f", each {json.dumps(content['name'])} a {type_of_contract(types, content['content'])['name']}"
                 f" payload as JSON text; the keys read are {', '.join(keys[:-1])} and {keys[-1]}, spelt exactly so")
    return kind


def help_text(data, contracts, types):
    lines = ['Payloads, by TYPE (the plug-in skips other types; "notes" names them):']
    for t in types:
        lines.append(f"  {t['name']:<12} {t['help']}:")
        for m in contracts[t["contract"]]["members"]:
            summary = m["summary"]
            if len(summary) > 1 and summary[1].islower():
                summary = summary[0].lower() + summary[1:]
            text = f"{json.dumps(m['name'])}{'' if m['required'] else ' (optional)'}: {help_kind(m, data, contracts, types)}; {summary}"
            wrapped = wrap(text, HELP_WIDTH - 17)
            lines.append("               " + wrapped[0])
            lines += ["                 " + line for line in wrapped[1:]]
        example = json.dumps(t["helpExample"], ensure_ascii=False)
        lines += ["                 " + line for line in wrap_json(example, HELP_WIDTH - 17)]
    lines += wrap_indented(
        "Other members are ignored and missing ones stay empty. A payload that is not JSON, or whose members listed "
        "here have other JSON types, cannot be read and is skipped: \"reads\" says why and where, for example "
        "\"uid: expected a string, got a number, at byte 7\", and with a non-zero checkingLevel it also shows as an "
        "assertion report whose text is \"success\".", "  ", HELP_WIDTH)
    return "\n".join(lines) + "\n"


def wrap_indented(text, indent, width):
    return [indent + line for line in wrap(text, width - len(indent))]


def wrap_json(text, width):
    """Compact JSON broken after the commas between members, not in strings."""
    pieces, depth, start, in_string, escaped = [], 0, 0, False, False
    for i, ch in enumerate(text):
        if in_string:
            escaped, in_string = (False, in_string) if escaped else (ch == "\\", ch != '"')
            continue
        if ch == '"':
            in_string = True
        elif ch == "," and text[i + 1 : i + 2] == " ":
            pieces.append(text[start : i + 1])
            start = i + 2
    pieces.append(text[start:])
    lines, line = [], ""
    for piece in pieces:
        if line and len(line) + 1 + len(piece) > width:
            lines.append(line)
            line = piece
        else:
            line = f"{line} {piece}" if line else piece
    return lines + [line]


def help_header(data, contracts, types):
    text = help_text(data, contracts, types)
    out = [f"// {MADE_BY}.", "#pragma once", "", "#include <string_view>", "",
           "namespace Vornelink::Payloads {", "",
           "// The payloads as vornelink-host's --help describes them.",
           "inline constexpr std::string_view kHelp ="]
    body = text.split("\n")[:-1]
    out += [f"    {json.dumps(line + chr(10), ensure_ascii=False)}" for line in body]
    out[-1] += ";"
    out += ["", "}  // namespace Vornelink::Payloads", ""]
    return "\n".join(out)


# --- The plug-in's rules for the tool's side ------------------------------------

def plugin_rules_header(data, types):
    names = [t["name"] for t in types]
    reads_only = []
    for op, ignored in data["ignoredByOperation"].items():
        left = [n for n in names if n not in ignored]
        if len(left) != 1:
            raise DescriptionError(f"{op}: PluginRules.h can say only that an operation reads one type")
        reads_only.append((op, left[0]))
    product = next(r["key"] for r in data["namedReferences"] if r["role"] == "product")
    out = [f"// {MADE_BY}.", "#pragma once", "",
           "// What the plug-in does with what it is given, as the tool's side knows it:",
           "// which named references it reads and which payload types an operation",
           "// passes over. Plain data and small constexpr functions; the tool's reads and",
           "// notes follow it, and tests/payloads holds it to the built plug-in.", "",
           "#include <cstddef>", "#include <string_view>", "",
           "namespace VornelinkHost::PluginRules {", "",
           "// The payload types the plug-in reads, in the order of its type registry.",
           "enum class Payload : std::size_t { " + ", ".join(names) + " };",
           f"inline constexpr std::size_t kPayloadCount = {len(names)};", "",
           "// The keys of an Occurrence2 payload's named references that the plug-in",
           "// reads as references, spelt exactly so; it skips the others.",
           "inline constexpr std::string_view kNamedReferenceKeys[] = {"
           + ", ".join(json.dumps(r["key"]) for r in data["namedReferences"]) + "};",
           "// The one whose reference is the entry's product.",
           f"inline constexpr std::string_view kProductKey = {json.dumps(product)};", "",
           "// An operation that reads only one payload type and passes over the others",
           "// without a word.", "struct ReadsOnly {", "  std::string_view operation;", "  Payload payload;", "};",
           "inline constexpr ReadsOnly kReadsOnly[] = {"]
    out += [f"    {{{json.dumps(op)}, Payload::{t}}}," for op, t in reads_only]
    out += ["};", "",
            "constexpr bool IsNamedReferenceKey(std::string_view key) noexcept {",
            "  for (const std::string_view known : kNamedReferenceKeys)",
            "    if (key == known) return true;", "  return false;", "}", "",
            "constexpr bool ReadsPayload(std::string_view operation, Payload payload) noexcept {",
            "  for (const ReadsOnly& rule : kReadsOnly)",
            "    if (rule.operation == operation) return rule.payload == payload;", "  return true;", "}", "",
            "}  // namespace VornelinkHost::PluginRules", ""]
    return "\n".join(out)


# --- The plug-in's rules for the inspector -------------------------------------

def plugin_rules_js(data, types):
    frozen = lambda items: "Object.freeze([" + ", ".join(json.dumps(i) for i in items) + "])"
    out = [f"// {MADE_BY}.", "//",
           "// The plug-in's rules as the inspector needs them, plain data.", "",
           "/** The reference types the plug-in has a type factory for, in the order of its registry. */",
           f"export const KNOWN_TYPES = {frozen(t['name'] for t in types)};", "",
           "/** The keys under which an Occurrence2 payload names the objects the plug-in reads. */",
           f"export const NAMED_REFERENCE_KEYS = {frozen(r['key'] for r in data['namedReferences'])};", "",
           "/** Operation -> the types whose references it ignores by design. */",
           "export const IGNORED_BY_OPERATION = new Map(["]
    out += [f"  [{json.dumps(op)}, {frozen(ignored)}]," for op, ignored in data["ignoredByOperation"].items()]
    out += ["]);", ""]
    return "\n".join(out)


# --- Writing -----------------------------------------------------------------

def spliced(path, block):
    """The file at path with the part between the markers replaced."""
    text = path.read_text(encoding="utf-8")
    lines = text.split("\n")
    starts = [i for i, line in enumerate(lines) if line.endswith(BEGIN)]
    ends = [i for i, line in enumerate(lines) if line.endswith(END)]
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        raise DescriptionError(f"{path.relative_to(ROOT)}: expected one pair of marker lines")
    return "\n".join(lines[: starts[0]] + block.split("\n") + lines[ends[0] + 1 :])


def outputs():
    data, contracts, types = load()
    made = {ROOT / "payloads/include/Payloads/Members.h": cpp_header(data, contracts, types),
            ROOT / "payloads/include/Payloads/Help.h": help_header(data, contracts, types)}
    for t in types:
        made[ROOT / "schema" / t["schema"]] = payload_schema(t, contracts, types)
    made[ROOT / "web/vornelink.js"] = spliced(ROOT / "web/vornelink.js", js_block(data, contracts, types))
    made[ROOT / "web/vornelink.d.ts"] = spliced(ROOT / "web/vornelink.d.ts", ts_block(data, contracts, types))
    made[ROOT / "web/inspector/plugin-rules.js"] = plugin_rules_js(data, types)
    made[ROOT / "tools/vornelink-host/core/PluginRules.h"] = plugin_rules_header(data, types)
    return made


def disagreements():
    """Where the hand-written schemas speak of the payloads: the session's
    reference type and the output line's note of unknown types."""
    data, contracts, types = load()
    names = [t["name"] for t in types]
    found = []
    session = json.loads((ROOT / "schema/session.schema.json").read_text(encoding="utf-8"))
    type_schema = session["$defs"]["reference"]["properties"]["type"]
    if type_schema.get("examples") != names:
        found.append(f"schema/session.schema.json: the reference type's examples are not {names}")
    for t in types:
        if f"\"{t['name']}\" (" not in type_schema["description"] or t["schema"] not in type_schema["description"]:
            found.append(f"schema/session.schema.json: the reference type's description does not name {t['name']} and {t['schema']}")
    line = (ROOT / "schema/output-line.schema.json").read_text(encoding="utf-8")
    if "known types: " + ", ".join(names) + ";" not in line:
        found.append("schema/output-line.schema.json: the note's example does not list the known types " + ", ".join(names))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    try:
        made = outputs()
    except (DescriptionError, KeyError) as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 2
    stale = 0
    for path, text in made.items():
        old = path.read_text(encoding="utf-8") if path.exists() else ""
        if old == text:
            continue
        name = str(path.relative_to(ROOT))
        if args.check:
            stale += 1
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True), name, name + " (made)"))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            print(f"wrote {name}")
    found = disagreements()
    for problem in found:
        print(problem)
    if args.check:
        print(f"{len(made)} files, {stale} not what payloads/payloads.json makes"
              + ("; run payloads/generate.py" if stale else "")
              + f"; {len(found)} disagreements in hand-written files")
    return 1 if stale or found else 0


if __name__ == "__main__":
    sys.exit(main())
