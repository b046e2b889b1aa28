#!/usr/bin/env python3
"""Writes a session of one CreateKindAEvents call over N UidObject references,
for measuring `vornelink-host run` end to end.

  bench/make_session.py [--objects] [--count N] OUT

Payloads are JSON text in strings, or with --objects the same payloads as
JSON objects. 1,000,000 references make about 100 MB.
"""
import argparse
import json


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--objects", action="store_true", help="payloads as JSON objects rather than strings")
    args = parser.parse_args()
    with open(args.out, "w", encoding="utf-8") as out:
        out.write('{"calls": [{"op": "CreateKindAEvents", "objects": [\n')
        for i in range(args.count):
            payload = {"uid": f"ITEM-{i:07d}", "type": "ItemRevision"}
            text = json.dumps(payload) if args.objects else json.dumps(json.dumps(payload))
            out.write(f'{"," if i else ""}{{"type": "UidObject", "payload": {text}}}\n')
        out.write("]}]}\n")


if __name__ == "__main__":
    main()
