#!/usr/bin/env python3
"""Every schema explains itself in an editor's tooltip: each schema file,
each definition and each member has a title and a description of its own
(beside a $ref too, since the referred schema says what the object is, not
what role it plays here); a member named again in a branch (allOf,
oneOf, then, ...) may lean on the description its object already gives.

    descriptions.py SCHEMA_FOLDER
"""

import json
import pathlib
import sys

BRANCHES = ("allOf", "anyOf", "oneOf")
CONDITIONALS = ("if", "then", "else")


def main():
    folder = pathlib.Path(sys.argv[1])
    schemas = {path.name: json.loads(path.read_text(encoding="utf-8")) for path in sorted(folder.glob("*.schema.json"))}
    if not schemas:
        print(f"descriptions: no schemas in {folder}")
        return 1
    problems = []
    members = 0

    def explained(schema):
        return isinstance(schema, dict) and "title" in schema and "description" in schema

    def walk(schema, where, file, described):
        nonlocal members
        if not isinstance(schema, dict):
            return
        properties = schema.get("properties", {})
        here = described | {name for name, sub in properties.items() if explained(sub)}
        for name, sub in properties.items():
            members += 1
            if not explained(sub) and name not in described:
                problems.append(f"{file}: {where}/properties/{name}: no title and description")
            walk(sub, f"{where}/properties/{name}", file, set())
        for key in BRANCHES:
            for index, sub in enumerate(schema.get(key, [])):
                walk(sub, f"{where}/{key}/{index}", file, here)
        for key in CONDITIONALS:
            walk(schema.get(key), f"{where}/{key}", file, here)
        for key in ("items", "additionalProperties", "not"):
            walk(schema.get(key), f"{where}/{key}", file, set())
        for name, sub in schema.get("$defs", {}).items():
            if not explained(sub):
                problems.append(f"{file}: {where}/$defs/{name}: no title and description")
            walk(sub, f"{where}/$defs/{name}", file, set())

    for file, schema in schemas.items():
        if not ("title" in schema and "description" in schema):
            problems.append(f"{file}: no title and description of its own")
        walk(schema, "#", file, set())

    for problem in problems:
        print(problem)
    print(f"{len(schemas)} schemas, {members} members: {len(problems)} without an explanation")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
