#!/usr/bin/env python3
"""The recording build through vornelink-host, with the stand-in as the host.

Every example and a few hundred generated sessions give the same lines
through libvornelink-recording.so as through the plug-in alone, with and
without VORNELINK_RECORD; the session it records, replayed on the plug-in
alone, gives the same lines again, up to the made-up identifier texts.
Recordings that cannot be written, a throwing call and kill -9 leave the host's
lines as they were and the file a session that replays.

  recording_test.py [-v] [Lines|Faults|Killed]

The environment names the programs: VORNELINK_HOST, VORNELINK_PLUGIN,
VORNELINK_RECORDING_PLUGIN, VORNELINK_SOURCE_DIR.
"""

import json
import os
import pathlib
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HOST = os.environ.get("VORNELINK_HOST", "")
PLUGIN = os.environ.get("VORNELINK_PLUGIN", "")
RECORDING = os.environ.get("VORNELINK_RECORDING_PLUGIN", "")
SOURCE = pathlib.Path(os.environ.get("VORNELINK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

sys.path.insert(0, str(SOURCE / "tests" / "schema"))
from sessions import generated_sessions  # noqa: E402

# Where the made-up identifiers show in a line: the products of the
# plug-in's own selection events.
PRODUCT_PATH = "providers[*].providers[*].event.data[*].product"
GENERATED = 300
GROUPING = 100


def run(session, plugin, record=None, resolve=True, extra_env=None, preexec=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VORNELINK_RECORD")}
    if record is not None:
        env["VORNELINK_RECORD"] = str(record)
        if not resolve:
            env["VORNELINK_RECORD_RESOLVE"] = "0"
    env.update(extra_env or {})
    args = [HOST, "run", "--plugin", plugin, "-"] if isinstance(session, bytes) else [HOST, "run", "--plugin",
                                                                                      plugin, str(session)]
    return subprocess.run(args, input=session if isinstance(session, bytes) else None, capture_output=True,
                          env=env, preexec_fn=preexec, timeout=300)


def lines(result):
    return [json.loads(line) for line in result.stdout.decode("utf-8").split("\n") if line.strip()]


def grouping_sessions(seed, count):
    """Selection changes over a few products of both generations that the
    table resolves to fewer identifiers, some products left unresolved, and
    UIDs that differ only after a zero byte."""
    rng = random.Random(seed)
    for index in range(count):
        products = [f"P{k}" for k in range(rng.randrange(2, 8))] + ["P\u0000cut", "P\u0000other"]
        resolve = {uid: f"db:{rng.randrange(3)}" for uid in products if rng.random() < 0.7}

        def refs():
            out = []
            for k in range(rng.randrange(6)):
                product, ids = rng.choice(products + [""]), [f"o{index}-{k}"]
                if rng.random() < 0.5:
                    payload = {"occurrenceIds": ids, "product": {"uid": product}, "element": {"uid": f"E{k}"}}
                    out.append({"type": "Occurrence", "payload": payload})
                else:
                    pairs = [{"key": "product", "value": json.dumps({"uid": product})},
                             {"key": "Xel0Element", "value": json.dumps({"uid": f"E{k}"})}]
                    out.append({"type": "Occurrence2", "payload": {"occurrenceIds": ids, "namedRefs": pairs}})
            return out

        calls = [{"op": "CreateSelectionEvents", "first": refs(), "second": refs()} for _ in range(rng.randrange(1, 4))]
        yield f"grouping #{index}", json.dumps({"resolve": resolve, "calls": calls}).encode()


def sessions():
    """(name, session text) for every example and the generated ones."""
    cases = [(path.name, path.read_bytes()) for path in sorted((SOURCE / "examples").glob("*.json"))]
    cases += [(case.name, case.data) for case in generated_sessions(23, GENERATED)]
    cases += list(grouping_sessions(23, GROUPING))
    return cases


def products(lines_):
    """The product of every data item of the plug-in's selection events."""
    return [item["product"] for line in lines_ for aggregation in line["providers"]
            for provider in aggregation["providers"] for item in provider["event"].get("data", [])]


def without_extra_resolution(line, plain):
    """A line of a recording run with resolution on, as the plug-in alone
    gave it: the recorder's own ResolveObjects comes last in "host", and its
    reads of the call's occurrence payloads after the plug-in's."""
    line = dict(line)
    host = line["host"]
    if line["op"] == "CreateSelectionEvents" and len(host) == len(plain["host"]) + 1:
        assert host[-1]["op"] == "ResolveObjects", host[-1]
        line["host"] = host[:-1]
    return line


class Lines(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.record = pathlib.Path(self.dir.name) / "recorded.json"

    def diff(self, a, b, *ignore):
        pa, pb = pathlib.Path(self.dir.name) / "a.jsonl", pathlib.Path(self.dir.name) / "b.jsonl"
        pa.write_bytes(a)
        pb.write_bytes(b)
        return subprocess.run([HOST, "diff", *[f"--ignore={path}" for path in ignore], str(pa), str(pb)],
                              capture_output=True, text=True)

    def test_same_lines_as_the_plugin_alone_and_the_recording_replays(self):
        resolved_several = unresolved = 0
        for name, text in sessions():
            with self.subTest(session=name):
                plain = run(text, PLUGIN)
                self.assertEqual(plain.returncode, 0, plain.stderr)
                unset = run(text, RECORDING)
                self.assertEqual((unset.returncode, unset.stdout, unset.stderr),
                                 (0, plain.stdout, plain.stderr), "VORNELINK_RECORD unset")
                quiet = run(text, RECORDING, record=self.record, resolve=False)
                self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr),
                                 (0, plain.stdout, plain.stderr), "VORNELINK_RECORD_RESOLVE=0")

                recorded = run(text, RECORDING, record=self.record)
                self.assertEqual(recorded.returncode, 0, recorded.stderr)
                self.assertEqual(recorded.stderr, plain.stderr)
                expected = lines(plain)
                got = lines(recorded)
                self.assertEqual(len(got), len(expected))
                for mine, theirs in zip(got, expected):
                    mine, theirs = without_extra_resolution(mine, theirs), dict(theirs)
                    reads, plain_reads = mine.pop("reads"), theirs.pop("reads")
                    if mine["op"] != "CreateSelectionEvents":
                        self.assertEqual(reads, plain_reads)
                    self.assertEqual(reads[:len(plain_reads)], plain_reads)
                    self.assertEqual(mine, theirs)

                session = json.loads(self.record.read_text(encoding="utf-8"))
                self.assertFalse(pathlib.Path(f"{self.record}.spare").exists(), "the twin outlived the recording")
                self.assertEqual(session["checkingLevel"], json.loads(text).get("checkingLevel", 0))
                trace_text = pathlib.Path(f"{self.record}.trace").read_text()
                trace = [json.loads(line) for line in trace_text.split("\n") if line]
                self.assertEqual([entry["call"] for entry in trace], list(range(len(expected))))
                for entry, line in zip(trace, expected):
                    self.assertEqual(entry["op"], line["op"])
                    self.assertEqual([(p["eventType"], p["count"]) for p in entry["providers"]],
                                     [(p["eventType"], len(p["providers"])) for p in line["providers"]])
                    self.assertGreaterEqual(entry["nanoseconds"], 0)

                replayed = run(self.record, PLUGIN)
                self.assertEqual(replayed.returncode, 0, replayed.stderr)
                compared = self.diff(plain.stdout, replayed.stdout, PRODUCT_PATH)
                self.assertEqual(compared.returncode, 0, compared.stdout)
                # The ignored texts correspond one to one: equal products stay
                # equal, unequal ones unequal, and unresolved ones (null) null.
                pairs = {(a, b) for a, b in zip(products(expected), products(lines(replayed)))}
                self.assertEqual(len(products(expected)), len(products(lines(replayed))))
                self.assertEqual(len({a for a, _ in pairs}), len(pairs), pairs)
                self.assertEqual(len({b for _, b in pairs}), len(pairs), pairs)
                self.assertTrue(all((a is None) == (b is None) for a, b in pairs), pairs)

                identifiers = list(session["resolve"].values())
                resolved_several += len(identifiers) > len(set(identifiers))
                unresolved += bool(identifiers) and None in products(expected)
        # The sessions must show what the table is for.
        self.assertGreater(resolved_several, GROUPING // 3)
        self.assertGreater(unresolved, GROUPING // 3)

    def test_identifier_texts_are_all_that_differs(self):
        """Without --ignore the replay of a grouping session differs only
        in the products' texts."""
        text = (SOURCE / "examples" / "selection-resolve.json").read_bytes()
        plain = run(text, PLUGIN)
        run(text, RECORDING, record=self.record)
        table = json.loads(self.record.read_text())["resolve"]
        self.assertEqual(table, {"PRODUCT-1": "id-1", "PRODUCT-1-COPY": "id-1", "PRODUCT-2": "id-2"})
        replayed = run(self.record, PLUGIN)
        compared = self.diff(plain.stdout, replayed.stdout)
        self.assertEqual(compared.returncode, 1)
        paths = [line for line in compared.stdout.splitlines() if line.startswith("call ")]
        self.assertTrue(paths)
        self.assertTrue(all(path.endswith(".product:") for path in paths), paths)


class Faults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.tour = SOURCE / "examples" / "tour.json"
        self.plain = run(self.tour, PLUGIN)

    def link(self):
        """A symbolic link to a file of its own, which the recording leaves alone."""
        target, link = pathlib.Path(self.dir.name) / "target.json", pathlib.Path(self.dir.name) / "link.json"
        target.write_text("kept")
        link.symlink_to(target)
        return link

    def assert_host_unchanged(self, result):
        self.assertEqual((result.returncode, result.stdout), (self.plain.returncode, self.plain.stdout))

    def test_a_file_that_cannot_be_recorded_to_is_reported_once(self):
        cases = [
            ("/dev/full", "/dev/full", "is not a regular file"),
            ("read-only file system", "/sys/vornelink-recording-test.json", "cannot create"),
            ("no such folder", pathlib.Path(self.dir.name) / "missing" / "s.json", "No such file or directory"),
            ("a folder", pathlib.Path(self.dir.name), "cannot create"),
            ("a symbolic link", self.link(), "Too many levels of symbolic links"),
        ]
        for name, path, why in cases:
            with self.subTest(case=name):
                result = run(self.tour, RECORDING, record=path)
                self.assert_host_unchanged(result)
                messages = result.stderr.decode().splitlines()
                self.assertEqual(len(messages), 1, messages)
                self.assertIn("not recording", messages[0])
                self.assertIn(why, messages[0])
        self.assertEqual((pathlib.Path(self.dir.name) / "target.json").read_text(), "kept")

    def test_a_full_disk_stops_the_recording_and_keeps_the_calls_before(self):
        record = pathlib.Path(self.dir.name) / "full.json"
        whole = pathlib.Path(self.dir.name) / "whole.json"
        run(self.tour, RECORDING, record=whole)
        # A limit on file size fails the write of the third call as a full
        # disk does (EFBIG rather than ENOSPC), part of it written.
        size = len(whole.read_bytes().split(b"\n{\"op\"")[0]) + 2 * 200

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

        result = run(self.tour, RECORDING, record=record, preexec=limit)
        self.assert_host_unchanged(result)
        messages = result.stderr.decode().splitlines()
        self.assertEqual(len(messages), 1, messages)
        self.assertIn("stopped after", messages[0])
        session = json.loads(record.read_text())
        kept = len(session["calls"])
        self.assertIn(f"stopped after {kept} calls", messages[0])
        self.assertTrue(0 < kept < 4, kept)
        self.assertEqual(session["calls"], json.loads(whole.read_text())["calls"][:kept])
        replayed = run(record, PLUGIN)
        self.assertEqual(replayed.returncode, 0)
        self.assertEqual(len(lines(replayed)), kept)

    def test_a_call_that_throws_is_recorded_with_its_exception(self):
        session = json.loads(self.tour.read_text())
        session["failServicePointAt"] = 4
        text = json.dumps(session).encode()
        record = pathlib.Path(self.dir.name) / "throws.json"
        plain = run(text, PLUGIN)
        self.assertEqual(plain.returncode, 4)
        result = run(text, RECORDING, record=record, resolve=False)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (4, plain.stdout, plain.stderr))
        trace = [json.loads(line) for line in pathlib.Path(f"{record}.trace").read_text().splitlines()]
        failed = trace[-1]
        self.assertEqual(failed["exception"]["type"], "Orvik::Error::Exception")
        self.assertIn(failed["exception"]["message"], plain.stderr.decode())
        self.assertNotIn("providers", failed)
        recorded = json.loads(record.read_text())
        self.assertEqual(len(recorded["calls"]), failed["call"] + 1)
        self.assertNotIn("failServicePointAt", recorded)

    def test_a_second_writer_is_refused_and_the_first_file_kept(self):
        record = pathlib.Path(self.dir.name) / "locked.json"
        import fcntl
        with open(record, "w") as held:
            held.write("first writer's")
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            result = run(self.tour, RECORDING, record=record)
        self.assert_host_unchanged(result)
        self.assertIn("being written by another process", result.stderr.decode())
        self.assertEqual(record.read_text(), "first writer's")


class Killed(unittest.TestCase):
    def test_kill_9_mid_session_leaves_a_session_that_replays(self):
        """Calls of many references of a type without a type factory: the
        plug-in passes over them at once, so the process spends most of its
        time writing calls of many pages, where a kill can cut a write."""
        with tempfile.TemporaryDirectory() as folder:
            session = pathlib.Path(folder) / "long.json"
            record = pathlib.Path(folder) / "recorded.json"
            calls = []
            for i in range(400):
                refs = [{"type": "Folder", "payload": f'{{"uid": "F{i}-{k}"}}'} for k in range(2000)]
                refs.append({"type": "Occurrence", "payload": {"occurrenceIds": [f"o{i}"],
                                                               "product": {"uid": f"P{i % 7}"}}})
                calls.append({"op": "CreateSelectionEvents", "first": refs, "second": []})
            session.write_text(json.dumps({"resolve": {f"P{k}": f"db:{k % 3}" for k in range(6)}, "calls": calls}))
            env = {k: v for k, v in os.environ.items() if not k.startswith("VORNELINK_RECORD")}
            env["VORNELINK_RECORD"] = str(record)
            for size in (1_500_000, 3_000_000, 5_000_000, 7_500_000, 10_000_000, 14_000_000):
                with self.subTest(killed_at=size):
                    process = subprocess.Popen([HOST, "run", "--plugin", RECORDING, str(session)],
                                               stdout=subprocess.DEVNULL, env=env)
                    deadline = time.monotonic() + 120
                    while time.monotonic() < deadline and (not record.exists() or record.stat().st_size < size):
                        time.sleep(0.001)
                    process.send_signal(signal.SIGKILL)
                    process.wait()
                    recorded = json.loads(record.read_text())
                    kept = len(recorded["calls"])
                    self.assertTrue(0 < kept < len(calls), kept)
                    # P6 is never resolved and stays out.
                    self.assertLessEqual(set(recorded["resolve"]), {f"P{k}" for k in range(6)})
                    replayed = subprocess.run([HOST, "run", "--plugin", PLUGIN, str(record)], capture_output=True)
                    self.assertEqual(replayed.returncode, 0, replayed.stderr)
                    self.assertEqual(len(replayed.stdout.split(b"\n")) - 1, kept)
                    # Every whole line of the trace reads.
                    for line in pathlib.Path(f"{record}.trace").read_text().split("\n")[:-1]:
                        json.loads(line)


if __name__ == "__main__":
    if not (HOST and PLUGIN and RECORDING):
        sys.exit("set VORNELINK_HOST, VORNELINK_PLUGIN and VORNELINK_RECORDING_PLUGIN")
    unittest.main()
