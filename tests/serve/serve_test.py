"""vornelink-host serve as a process, driven over HTTP.

Each class is one CTest test (its name is the argument). The server is
started with --port 0 and found through the JSON line it prints first. What
`run` prints is the reference: the same session is replayed by the real
`vornelink-host run` and the bytes are compared.

Timeouts are generous: only a server that stopped answering reaches them.
"""

import http.client
import io
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HOST = os.environ["VORNELINK_HOST"]
PLUGIN = os.environ["VORNELINK_PLUGIN"]
TEST_PLUGIN = os.environ["VORNELINK_TEST_PLUGIN"]
EXAMPLES = os.environ["VORNELINK_EXAMPLES_DIR"]
SOURCE = os.environ["VORNELINK_SOURCE_DIR"]
STANDIN_DIR = os.environ["VORNELINK_STANDIN_DIR"]
DATADIR_FROM_BINDIR = os.environ["VORNELINK_DATADIR_FROM_BINDIR"]

TIMEOUT = 60  # seconds; only a hung server reaches it
BODY_NAME = "request body"  # how serve names a body in messages


def event_keeping():
    """What --trace-backlog counts for an event beyond its size on the
    stream, as the help says."""
    done = subprocess.run([HOST, "serve", "--help"], capture_output=True, timeout=TIMEOUT, check=True)
    found = re.search(r"--trace-backlog=BYTES.*?counting its size on the stream\s+and\s+(\d+)\s+bytes more",
                      done.stdout.decode(), re.DOTALL)
    if not found:
        raise AssertionError("the help of --trace-backlog does not say what an event counts")
    return int(found.group(1))


class KeptReader(io.BufferedReader):
    """A socket's input that outlives the responses read from it."""

    def close(self):
        pass


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = {name.lower(): value for name, value in headers}
        self.body = body

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Reply({self.status}, {self.headers}, {self.body[:300]!r})"


def dumps(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


class Server:
    """One `vornelink-host serve` process (or, given a command, one that
    prints the same first line, such as inspect)."""

    def __init__(self, *options, plugin=PLUGIN, program=HOST, env=None, preexec_fn=None, command=None):
        self.proc = subprocess.Popen(
            [program, *(command or ["serve", "--port", "0", "--plugin", plugin]), *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, preexec_fn=preexec_fn)
        self._stderr = []
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        line = self._first_line()
        self.info = json.loads(line)
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", self.info["url"])
        if not match:
            raise AssertionError(f"unexpected url in {line!r}")
        self.port = int(match.group(1))
        self.token = self.info["token"]

    def _read_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(65536), b""):
            self._stderr.append(chunk)

    def _first_line(self):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(TIMEOUT)
        if not result or not result[0]:
            self.proc.kill()
            self.proc.wait()
            self._stderr_reader.join(TIMEOUT)
            raise AssertionError(f"serve printed no first line; stderr: {self.stderr()!r}")
        return result[0]

    def stderr(self):
        return b"".join(self._stderr).decode("utf-8", "replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self._stderr_reader.join(TIMEOUT)
        self.proc.stderr.close()

    def stop(self, signum=signal.SIGTERM):
        self.proc.send_signal(signum)
        code = self.proc.wait(TIMEOUT)
        self._stderr_reader.join(TIMEOUT)
        return code

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)

    def auth(self):
        return {"Authorization": f"Bearer {self.token}"}

    def request(self, method, path, body=None, headers=None, auth=True, connection=None):
        """headers: added to the defaults; a value of None removes one, a
        list gives the field once per value."""
        fields = {}
        if body is not None:
            fields["Content-Type"] = "application/json"
        if auth:
            fields.update(self.auth())
        fields.update(headers or {})
        fields = {name: value for name, value in fields.items() if value is not None}
        own = connection is None
        connection = connection or self.connection()
        try:
            connection.putrequest(method, path, skip_host="Host" in fields, skip_accept_encoding=True)
            for name, value in fields.items():
                for each in value if isinstance(value, list) else [value]:
                    connection.putheader(name, each)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return Reply(response.status, response.getheaders(), response.read())
        finally:
            if own:
                connection.close()

    def call(self, call, **options):
        return self.request("POST", "/api/calls", call if isinstance(call, bytes) else dumps(call), **options)

    def run(self, session, **options):
        return self.request("POST", "/api/run", session if isinstance(session, bytes) else dumps(session), **options)

    def raw(self, data, shut_write=False, method="POST"):
        """Sends bytes as they are; the reply, or None when the server closed
        the connection without one."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as sock:
            try:
                sock.sendall(data)
                if shut_write:
                    sock.shutdown(socket.SHUT_WR)
            except (BrokenPipeError, ConnectionResetError):
                pass
            response = http.client.HTTPResponse(sock, method=method)
            try:
                response.begin()
            except (http.client.RemoteDisconnected, ConnectionResetError):
                return None
            return Reply(response.status, response.getheaders(), response.read())


def run_cli(session, plugin=PLUGIN, stdin=False):
    """What `vornelink-host run` prints: exit code, stdout, stderr."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "session.json")
        with open(path, "wb") as file:
            file.write(session)
        args = [HOST, "run", "-" if stdin else path, "--plugin", plugin]
        done = subprocess.run(args, input=session if stdin else None, capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr.decode("utf-8")


def run_file(path, plugin=PLUGIN):
    done = subprocess.run([HOST, "run", path, "--plugin", plugin], capture_output=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr.decode("utf-8")


def error_line(message):
    return json.dumps({"error": message}, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


class EventStream:
    """Events of a text/event-stream taken as an EventSource takes them: a
    line ends at CR LF, CR or LF; data lines join with LF; a blank line ends
    the event. Fed bytes as they come; keeps each event's size on the wire."""

    def __init__(self):
        self.pending = b""
        self.after_cr = False  # an LF that starts the next chunk ends no line
        self.fields = {}
        self.data = []
        self.size = 0

    def feed(self, chunk):
        """The events that chunk completes, as (id, type, data, size)."""
        if self.after_cr and chunk.startswith(b"\n"):
            chunk = chunk[1:]
            self.size += 1
        self.after_cr = False
        self.pending += chunk
        events = []
        while True:
            end = min((i for i in (self.pending.find(b"\r"), self.pending.find(b"\n")) if i >= 0), default=-1)
            if end < 0:
                return events
            line, ending = self.pending[:end], self.pending[end:end + 2]
            taken = 2 if ending == b"\r\n" else 1
            if ending == b"\r" and end + 1 == len(self.pending):
                self.after_cr = True
            self.pending = self.pending[end + taken:]
            self.size += len(line) + taken
            if line == b"":
                if self.data:
                    events.append((int(self.fields["id"]), self.fields.get("event", "message"),
                                   "\n".join(self.data), self.size))
                self.fields, self.data, self.size = {}, [], 0
                continue
            name, _, value = line.decode("utf-8").partition(":")
            value = value[1:] if value.startswith(" ") else value
            if name == "data":
                self.data.append(value)
            elif name:
                self.fields[name] = value


class TraceReader(threading.Thread):
    """A client of /api/trace, collecting events as (id, type, data), and
    the size of each on the wire."""

    def __init__(self, server, query="", receive_buffer=None, read=True):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(("127.0.0.1", server.port))
        separator = "&" if query else ""
        request = (f"GET /api/trace?{query}{separator}token={server.token} HTTP/1.1\r\n"
                   f"Host: 127.0.0.1:{server.port}\r\nAccept: text/event-stream\r\n\r\n")
        self.sock.sendall(request.encode())
        self.response = http.client.HTTPResponse(self.sock)
        self.response.begin()
        self.events = []
        self.sizes = []
        self.ended = False
        self.changed = threading.Condition()
        if read:
            self.start()

    def run(self):
        stream = EventStream()
        try:
            while True:
                chunk = self.response.read1(65536)
                if not chunk:
                    break
                for number, kind, data, size in stream.feed(chunk):
                    with self.changed:
                        self.events.append((number, kind, data))
                        self.sizes.append(size)
                        self.changed.notify_all()
        except (OSError, http.client.HTTPException):
            pass
        finally:
            with self.changed:
                self.ended = True
                self.changed.notify_all()

    def wait_for(self, count):
        with self.changed:
            self.changed.wait_for(lambda: len(self.events) >= count or self.ended, TIMEOUT)
            return list(self.events)

    def wait_for_end(self):
        with self.changed:
            self.changed.wait_for(lambda: self.ended, TIMEOUT)
            return self.ended

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def without_durations(events):
    """Events with each line's duration blanked, its width kept."""
    return [(n, kind, re.sub(r'"durationMs":[^,}]*', lambda m: '"durationMs":' + "0" * (len(m[0]) - 13), data))
            for n, kind, data in events]


def as_answered(data):
    """The line /api/calls answered for an event of the stream, which also
    carries the reads that did not fail, how long the call took and the call
    itself ("input")."""
    line = json.loads(data)
    line.pop("input")
    assert isinstance(line.pop("durationMs"), (int, float))
    reads = []
    for read in line["reads"]:
        pairs = [pair for pair in read.pop("pairs", []) if not pair["ok"]]
        if pairs:
            read["pairs"] = pairs
        if not read["ok"] or pairs:
            reads.append(read)
    line["reads"] = reads
    return line


def uid_call(uid, op="CreateKindAEvents"):
    call = {"op": op, "objects": [{"type": "UidObject", "payload": {"uid": uid}}]}
    if op == "CreateKindBEvents":
        call["code"] = 7
    return call


class ServedTestCase(unittest.TestCase):
    def start_waiting_call(self, server, marker, kind="Wait"):
        """Sends a call that the test plug-in is seen making (marker appears):
        it takes half a second more, or with kind "Hold" lasts until marker
        is removed. Returns its connection."""
        call = {"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "A"}},
                                                       {"type": kind, "payload": marker}]}
        connection = server.connection()
        connection.request("POST", "/api/calls", body=dumps(call),
                           headers={**server.auth(), "Content-Type": "application/json"})
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(marker):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        return connection

    def assertServing(self, server):
        """The server answers a session of no calls, and a call."""
        reply = server.run({"calls": []})
        self.assertEqual((reply.status, reply.body), (200, b""), reply)
        reply = server.call(uid_call("STILL-SERVING"))
        self.assertEqual(reply.status, 200, reply)

    def assertRefused(self, reply, status, fragment=None):
        self.assertIsNotNone(reply, "closed without an answer")
        self.assertEqual(reply.status, status, reply)
        if status != 204:
            self.assertEqual(reply.headers.get("content-type"), "application/json", reply)
            message = reply.json()["error"]
            if fragment is not None:
                self.assertIn(fragment, message)


# ---------------------------------------------------------------------------
# Generated sessions: random mixes of the three reference types and others,
# payloads valid and not, as objects and as text.

TEXTS = ["ITEM-1", "", "P-1", "ünïcødé", "zero\u0000byte", "quote\" back\\slash", "emoji \U0001F600", "tab\tnew\nline"]


def random_text(rng):
    return rng.choice(TEXTS) if rng.random() < 0.8 else "x" * rng.randint(0, 40)


def uid_payload(rng):
    payload = {"uid": random_text(rng)}
    if rng.random() < 0.5:
        payload["type"] = rng.choice(["ItemRevision", "Folder", ""])
    if rng.random() < 0.2:
        payload["extra"] = random_text(rng)
    if rng.random() < 0.1:
        payload["uid"] = rng.choice([3, None, [], {"uid": "x"}])  # not a string: unreadable
    return payload


def occurrence_payload(rng):
    payload = {"occurrenceIds": [random_text(rng) for _ in range(rng.randint(0, 3))]}
    for member in ("product", "element"):
        if rng.random() < 0.7:
            payload[member] = uid_payload(rng)
    if rng.random() < 0.1:
        payload["occurrenceIds"] = "occ-1"  # not a list
    return payload


def occurrence2_payload(rng):
    refs = []
    for _ in range(rng.randint(0, 4)):
        key = rng.choice(["product", "ProductContextInfo", "Xel0Element", "xel0element", "other"])
        value = json.dumps(uid_payload(rng)) if rng.random() < 0.85 else rng.choice(["{broken", "", "[]"])
        refs.append({"key": key, "value": value})
    return {"occurrenceIds": [random_text(rng) for _ in range(rng.randint(0, 3))], "namedRefs": refs}


def reference(rng):
    kind = rng.choice(["UidObject", "UidObject", "Occurrence", "Occurrence2", "Folder"])
    payload = {"UidObject": uid_payload, "Folder": uid_payload, "Occurrence": occurrence_payload,
               "Occurrence2": occurrence2_payload}[kind](rng)
    form = rng.random()
    if form < 0.3:
        payload = json.dumps(payload, ensure_ascii=rng.random() < 0.5)
    elif form < 0.4:
        payload = rng.choice(["not JSON", "{\"uid\": \"A\"} trailing", "", "{\"uid\": \"A\""])
    elif form < 0.45:
        payload = [payload]
    return {"type": kind, "payload": payload}


def references(rng):
    return [reference(rng) for _ in range(rng.randint(0, 6))]


def random_call(rng):
    op = rng.choice(["CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents", "CreateSelectionEvents"])
    if op == "CreateSelectionEvents":
        return {"op": op, "first": references(rng), "second": references(rng)}
    call = {"op": op, "objects": references(rng)}
    if op == "CreateKindBEvents":
        call["code"] = rng.choice([0, 1, 7, 2 ** 32 - 1])
    return call


def random_session(rng):
    session = {"calls": [random_call(rng) for _ in range(rng.randint(1, 5))]}
    if rng.random() < 0.6:
        session["checkingLevel"] = rng.choice([0, 1, 2])
    if rng.random() < 0.6:
        session["resolve"] = {rng.choice(TEXTS): f"db:{i}" for i in range(rng.randint(0, 4))}
    if rng.random() < 0.2:
        session["failServicePointAt"] = rng.randint(1, 12)
    return session


class Replay(ServedTestCase):
    """POST /api/run answers what `run` prints."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def assertSameAsRun(self, session):
        code, out, err = run_cli(session)
        reply = self.server.run(session)
        if code == 1:
            # Rejected: the same message, naming the body where run names
            # its input.
            _, _, piped = run_cli(session, stdin=True)
            self.assertRefused(reply, 400)
            self.assertEqual("vornelink-host: " + reply.json()["error"].replace(BODY_NAME, "standard input", 1) + "\n",
                             piped)
            return "rejected"
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.headers.get("content-type"), "application/x-ndjson")
        if code == 0:
            self.assertEqual(reply.body, out)
            return "replayed"
        # A call failed: the lines before it, then run's message as a line.
        self.assertEqual(code, 4, err)
        self.assertTrue(err.startswith("vornelink-host: ") and err.endswith("\n"), err)
        self.assertEqual(reply.body, out + error_line(err[len("vornelink-host: "):-1]))
        return "failed"

    def test_example_sessions(self):
        names = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".json"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(name), open(os.path.join(EXAMPLES, name), "rb") as file:
                self.assertEqual(self.assertSameAsRun(file.read()), "replayed")

    def test_a_body_sent_in_chunks(self):
        # No length ahead: the body is read as it comes and then copied for
        # the reader, where a body of known length is read in place.
        with open(os.path.join(EXAMPLES, sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".json"))[0]), "rb") as f:
            valid = f.read()
        for session in (valid, valid[:len(valid) // 2]):
            with self.subTest(complete=session is valid):
                code, out, _ = run_cli(session)
                body = b"".join(b"%x\r\n%s\r\n" % (len(session[i:i + 100]), session[i:i + 100])
                                for i in range(0, len(session), 100)) + b"0\r\n\r\n"
                reply = self.server.raw(
                    f"POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:{self.server.port}\r\n"
                    f"Authorization: Bearer {self.server.token}\r\nContent-Type: application/json\r\n"
                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n".encode() + body)
                if code == 0:
                    self.assertEqual(reply.status, 200, reply)
                    self.assertEqual(reply.body, out)
                else:
                    self.assertEqual(code, 1)
                    self.assertRefused(reply, 400)
                    self.assertEqual(reply.json()["error"], self.server.run(session).json()["error"])

    def test_a_large_body_of_known_length_in_uneven_pieces(self):
        # Read from the socket into its string a step at a time: the bytes
        # that came with the header, steps cut short, then the next request
        # sent right after the body in the same write.
        session = dumps({"calls": [{"op": "CreateKindAEvents", "objects": [
            {"type": "UidObject", "payload": {"uid": f"uid{i:07d}"}} for i in range(30000)]}]})
        self.assertGreater(len(session), 3 * 256 * 1024)
        code, out, _ = run_cli(session)
        self.assertEqual(code, 0)
        head = (f"POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:{self.server.port}\r\nAuthorization: Bearer "
                f"{self.server.token}\r\nContent-Type: application/json\r\nContent-Length: {len(session)}\r\n\r\n"
                ).encode()
        cuts = [0, 1000, 1007, 300000, 300001, 700000, len(session) - 3, len(session)]
        pieces = [session[a:b] for a, b in zip(cuts, cuts[1:])]
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=TIMEOUT) as sock:
            sock.sendall(head + pieces[0])
            for piece in pieces[1:-1]:
                time.sleep(0.05)
                sock.sendall(piece)
            sock.sendall(pieces[-1] + head + session)
            reader = KeptReader(socket.SocketIO(sock, "rb"))
            for _ in range(2):
                response = http.client.HTTPResponse(sock)
                response.fp = reader
                response.begin()
                self.assertEqual(response.status, 200)
                self.assertEqual(response.read(), out)

    def test_generated_sessions(self):
        rng = random.Random(12)
        outcomes = {}
        for index in range(60):
            session = dumps(random_session(rng))
            with self.subTest(index=index, session=session[:500]):
                outcome = self.assertSameAsRun(session)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        print(f"generated sessions: {outcomes}", file=sys.stderr)
        # The mix reaches both ends: whole replays and failed calls.
        self.assertGreater(outcomes.get("replayed", 0), 0)
        self.assertGreater(outcomes.get("failed", 0), 0)

    def test_rejected_sessions_get_runs_message(self):
        deep = "[" * 5000 + "]" * 5000
        for session in [
            b"",
            b"{",
            b"[]",
            b'{"calls": {}}',
            b'{"calls": [{"op": "CreateKindZEvents", "objects": []}]}',
            b'{"calls": [{"op": "CreateKindBEvents", "code": -1, "objects": []}]}',
            b'{"calls": [{"op": "CreateKindAEvents", "objects": [{"type": 1, "payload": "{}"}]}]}',
            b'{"calls": [], "calls": []}',
            b'{"calls": []} trailing',
            b'{"calls": ["\xff"]}',
            b'{"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": '
            + deep.encode() + b"}]}]}",
            b'{"checkingLevel": "1", "calls": []}',
        ]:
            with self.subTest(session=session[:80]):
                self.assertEqual(self.assertSameAsRun(session), "rejected")

    def test_settings_of_a_session_do_not_outlive_it(self):
        # The server runs at level 0 with its own table; a session at level 1
        # with another table and a failure point leaves none of them behind.
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "resolve.json")
            with open(table, "w") as file:
                json.dump({"P-1": "db:9"}, file)
            with Server("--resolve", table) as server:
                probe = {"op": "CreateSelectionEvents",
                         "first": [{"type": "Occurrence", "payload": {"occurrenceIds": ["o"], "product": {"uid": "P-1"}}},
                                   {"type": "UidObject", "payload": "not JSON"}],
                         "second": []}
                for failServicePointAt in (1, 1000):
                    reply = server.run({"checkingLevel": 1, "resolve": {"P-1": "db:1"},
                                        "failServicePointAt": failServicePointAt, "calls": [probe]})
                    self.assertEqual(reply.status, 200, reply)
                reply = server.call(probe)
                self.assertEqual(reply.status, 200, reply)
                code, out, err = run_cli(dumps({"resolve": {"P-1": "db:9"}, "calls": [probe]}))
                self.assertEqual(code, 0, err)
                self.assertEqual(reply.body, out)
                self.assertIn(b'"db:9"', reply.body)


class Calls(ServedTestCase):
    """POST /api/calls: numbered across clients in arrival order, recorded."""

    def test_numbered_across_clients_streamed_and_recorded(self):
        clients, calls_each = 4, 25
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            table = os.path.join(folder, "resolve.json")
            with open(table, "w") as file:
                json.dump({"P-1": "db:1"}, file)
            with Server("--record", record, "--checking-level", "1", "--resolve", table) as server:
                readers = [TraceReader(server) for _ in range(2)]
                answers = {}  # client -> [(uid, reply)]
                ops = ["CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents"]

                def client(index):
                    connection = server.connection()
                    answers[index] = []
                    for k in range(calls_each):
                        uid = f"C{index}-{k}"
                        call = uid_call(uid, ops[k % 3])
                        # Settings of the server show: an unreadable payload
                        # reports at level 1.
                        call["objects"].append({"type": "UidObject", "payload": "not JSON"})
                        answers[index].append((uid, server.call(call, connection=connection)))
                    connection.close()

                def runs():
                    # Sessions of /api/run meanwhile take no numbers.
                    for _ in range(10):
                        server.run({"calls": [uid_call("RUN")]})

                threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
                threads.append(threading.Thread(target=runs))
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join(TIMEOUT)

                lines = {}
                for index in range(clients):
                    numbers = []
                    for uid, reply in answers[index]:
                        self.assertEqual(reply.status, 200, reply)
                        line = reply.json()
                        self.assertEqual(line["host"][0]["uids"], [uid])
                        self.assertEqual(len(line["assertions"]), 1)
                        self.assertTrue(reply.body.endswith(b"\n") and reply.body.count(b"\n") == 1)
                        numbers.append(line["call"])
                        lines[line["call"]] = reply.body
                    # A client's calls keep their order.
                    self.assertEqual(numbers, sorted(numbers))
                total = clients * calls_each
                self.assertEqual(sorted(lines), list(range(total)))

                expected = [(n, "message", json.loads(lines[n])) for n in range(total)]
                streamed = lambda events: [(n, kind, as_answered(data)) for n, kind, data in events]
                for reader in readers:
                    self.assertEqual(streamed(reader.wait_for(total)), expected)
                late = TraceReader(server, query="since=37")
                self.assertEqual(streamed(late.wait_for(total - 37)), expected[37:])
                for reader in [*readers, late]:
                    reader.close()

                self.assertEqual(server.stop(), 0)
            code, out, err = run_file(record)
            self.assertEqual(code, 0, err)
            self.assertEqual(out, b"".join(lines[n] for n in range(total)))

    def test_a_call_that_throws_takes_its_number(self):
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            with Server("--record", record, plugin=TEST_PLUGIN) as server:
                reader = TraceReader(server, query="since=0")
                first = server.call(uid_call("A"))
                self.assertEqual(first.status, 200, first)
                failed = server.call({"op": "CreateKindAEvents", "objects": [
                    {"type": "UidObject", "payload": {"uid": "B"}}, {"type": "Throw", "payload": {}}]})
                self.assertRefused(failed, 500)
                message = failed.json()["error"]
                self.assertEqual(message, "call 1 (CreateKindAEvents) failed: host error: failing plug-in: asked to throw")
                after = server.call(uid_call("C"))
                self.assertEqual(after.status, 200, after)
                # Numbered after the failed call, and nothing of it (the
                # services saw "B") carried into this one.
                self.assertEqual(after.json()["call"], 2)
                self.assertEqual(after.json()["host"], [{"service": "event", "op": "CreateUidKindAEvents", "uids": ["C"]}])
                events = reader.wait_for(3)
                self.assertEqual([(number, kind) for number, kind, _ in events],
                                 [(0, "message"), (1, "failure"), (2, "message")])
                self.assertEqual(json.loads(events[1][2]), {"call": 1, "error": message})
                reader.close()
                self.assertEqual(server.stop(), 0)
            # run replays the record to the same line and the same failure.
            code, out, err = run_file(record, plugin=TEST_PLUGIN)
            self.assertEqual((code, out, err), (4, first.body, f"vornelink-host: {message}\n"))

    def test_record_is_a_session_after_every_call_and_after_a_kill(self):
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            # An older, longer record leaves nothing behind.
            with open(record, "w") as file:
                file.write('{"calls": [' + ", ".join(['{"op": "CreateKindAEvents", "objects": []}'] * 200) + "]}")
            with Server("--record", record, "--checking-level", "2") as server:
                with open(record, "rb") as file:
                    self.assertEqual(json.loads(file.read()), {"checkingLevel": 2, "resolve": {}, "calls": []})
                bodies = []
                rng = random.Random(5)
                for index in range(6):
                    reply = server.call(random_call(rng))
                    self.assertEqual(reply.status, 200, reply)
                    bodies.append(reply.body)
                    with open(record, "rb") as file:
                        self.assertEqual(len(json.loads(file.read())["calls"]), index + 1)
                self.assertEqual(server.stop(signal.SIGKILL), -signal.SIGKILL)
            code, out, err = run_file(record)
            self.assertEqual(code, 0, err)
            self.assertEqual(out, b"".join(bodies))

    def test_a_call_is_recorded_before_it_is_made(self):
        # A call that never returns (the process dies in it) is in the record.
        with tempfile.TemporaryDirectory() as folder:
            record, marker = os.path.join(folder, "record.json"), os.path.join(folder, "in-call")
            with Server("--record", record, plugin=TEST_PLUGIN) as server:
                connection = self.start_waiting_call(server, marker)
                server.proc.kill()
                server.proc.wait(TIMEOUT)
                connection.close()
            with open(record, "rb") as file:
                calls = json.loads(file.read())["calls"]
            self.assertEqual([ref["type"] for ref in calls[0]["objects"]], ["UidObject", "Wait"])

    def test_record_is_kept_from_other_servers(self):
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            with Server("--record", record) as first:
                self.assertEqual(first.call(uid_call("A")).status, 200)
                with open(record, "rb") as file:
                    before = file.read()
                for options, message in [
                    (["--record", record], "is being written by another process"),
                    # Cannot listen: the record is not even opened.
                    (["--record", record, "--port", str(first.port)], "cannot listen"),
                    (["--record", "/dev/null"], "is not a regular file"),
                ]:
                    with self.subTest(options=options):
                        done = subprocess.run([HOST, "serve", "--port", "0", *options], capture_output=True,
                                              timeout=TIMEOUT)
                        self.assertNotEqual(done.returncode, 0)
                        self.assertIn(message, done.stderr.decode())
                        with open(record, "rb") as file:
                            self.assertEqual(file.read(), before)
                self.assertEqual(first.call(uid_call("B")).status, 200)
                self.assertEqual(first.stop(), 0)
            code, out, err = run_file(record)
            self.assertEqual((code, out.count(b"\n")), (0, 2), err)

    def test_record_that_cannot_be_written_stops_the_server(self):
        # Writes past 3000 bytes fail. Whether the signal that comes with
        # that is ignored or not, the server gets the error and says it.
        for disposition in (signal.SIG_DFL, signal.SIG_IGN):
            with self.subTest(SIGXFSZ=disposition.name):
                self.assertRecordFailureStopsTheServer(disposition)

    def assertRecordFailureStopsTheServer(self, disposition):
        def small_files():
            signal.signal(signal.SIGXFSZ, disposition)
            resource.setrlimit(resource.RLIMIT_FSIZE, (3000, 3000))

        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            with Server("--record", record, preexec_fn=small_files) as server:
                first = server.call(uid_call("A"))
                self.assertEqual(first.status, 200, first)
                big = {"op": "CreateKindAEvents",
                       "objects": [{"type": "UidObject", "payload": {"uid": f"U{k}"}} for k in range(400)]}
                reply = server.call(big)
                self.assertRefused(reply, 500, "cannot write the record")
                self.assertEqual(server.proc.wait(TIMEOUT), 4)
                server._stderr_reader.join(TIMEOUT)
                self.assertIn("cannot write the record", server.stderr())
            # The write cut short left the document as it was.
            code, out, err = run_file(record)
            self.assertEqual((code, out), (0, first.body), err)

    def test_pipelined_and_expect_continue(self):
        with Server() as server:
            body = dumps(uid_call("A"))
            head = (f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nAuthorization: Bearer "
                    f"{server.token}\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n").encode()
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                # Two requests in one write: answered in order.
                sock.sendall(head + b"\r\n" + body + head + b"\r\n" + body)
                reader = KeptReader(socket.SocketIO(sock, "rb"))
                for number in (0, 1):
                    response = http.client.HTTPResponse(sock)
                    response.fp = reader
                    response.begin()
                    self.assertEqual(response.status, 200)
                    self.assertEqual(json.loads(response.read())["call"], number)
                # The body only once the server asks for it.
                sock.sendall(head + b"Expect: 100-continue\r\n\r\n")
                self.assertEqual(reader.readline(), b"HTTP/1.1 100 Continue\r\n")
                self.assertEqual(reader.readline(), b"\r\n")
                sock.sendall(body)
                response = http.client.HTTPResponse(sock)
                response.fp = reader
                response.begin()
                self.assertEqual(response.status, 200)
                self.assertEqual(json.loads(response.read())["call"], 2)

    def test_malformed_call_gets_runs_message_and_no_number(self):
        with Server() as server:
            for call, path in [(b'{"op": "CreateKindAEvents"}', 'missing member "objects"'),
                               (b'{"op": "CreateKindBEvents", "code": 4294967296, "objects": []}', "code: expected"),
                               (b'{"calls": []}', "op"),
                               (b'[]', "expected a call object")]:
                with self.subTest(call=call):
                    reply = server.call(call)
                    self.assertRefused(reply, 400, path)
                    self.assertTrue(reply.json()["error"].startswith(BODY_NAME + ": "), reply)
                    # The message run gives for the same call in a session,
                    # whose paths start at calls[0].
                    _, _, err = run_cli(b'{"calls": [' + call + b"]}", stdin=True)
                    path, _, what = reply.json()["error"][len(BODY_NAME + ": "):].partition(": ")
                    path = "calls[0]" if path == "top level" else "calls[0]" + ("" if path[0] == "[" else ".") + path
                    self.assertEqual(err, f"vornelink-host: standard input: {path}: {what}\n")
            reply = server.call(uid_call("A"))
            self.assertEqual(reply.json()["call"], 0)


class Trace(ServedTestCase):
    """GET /api/trace: every line to every client; slow clients dropped."""

    def test_every_line_to_two_clients_and_since(self):
        with Server() as server:
            before = [server.call(uid_call(f"B{k}")).body for k in range(3)]
            first, second = TraceReader(server), TraceReader(server, query="since=0")
            after = [server.call(uid_call(f"A{k}")).body for k in range(5)]
            as_events = lambda bodies, start: [(start + k, "message", json.loads(body)) for k, body in enumerate(bodies)]
            streamed = lambda events: [(n, kind, as_answered(data)) for n, kind, data in events]
            # Without since a client gets what comes after it joined.
            joined = first.wait_for(5)
            self.assertEqual(streamed(joined), as_events(after, 3))
            self.assertEqual(streamed(second.wait_for(8)), as_events(before + after, 0))
            # An event carries every read and the call, its payload as the
            # text the plug-in got.
            event = json.loads(joined[0][2])
            self.assertEqual(event["reads"], [{"list": "objects", "ref": 0, "contract": "UidObject", "ok": True}])
            self.assertEqual(event["input"]["op"], "CreateKindAEvents")
            self.assertEqual(json.loads(event["input"]["objects"][0]["payload"]), {"uid": "A0"})
            ahead = TraceReader(server, query="since=10")
            more = [server.call(uid_call(f"M{k}")).body for k in range(4)]
            self.assertEqual(streamed(ahead.wait_for(2)), as_events(more[2:], 10))
            for reader in (first, second, ahead):
                reader.close()
            # EventSource reconnects with the id it saw last.
            reply = server.request("GET", "/api/trace?since=x")
            self.assertRefused(reply, 400, "since")
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                sock.sendall(f"GET /api/trace HTTP/1.1\r\nHost: localhost:{server.port}\r\n"
                             f"Authorization: Bearer {server.token}\r\nLast-Event-ID: 8\r\n\r\n".encode())
                response = http.client.HTTPResponse(sock)
                response.begin()
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), "text/event-stream")
                self.assertEqual(response.readline(), b"id: 9\n")

    def test_slow_client_is_dropped_and_the_rest_go_on(self):
        backlog = 200_000
        with Server("--trace-backlog", str(backlog)) as server:
            # Never reads, with a small window: the server cannot hand it
            # more than its own send buffer.
            slow = TraceReader(server, receive_buffer=4096, read=False)
            reader = TraceReader(server)
            # Long UIDs make long lines at little cost per call.
            uids = [f"U-{k:06d}-" + "x" * 700 for k in range(60)]
            count = 400
            connection = server.connection()
            lines = []
            for k in range(count):
                call = {"op": "CreateKindAEvents",
                        "objects": [{"type": "UidObject", "payload": {"uid": f"{k}-{uid}"}} for uid in uids]}
                reply = server.call(call, connection=connection)
                self.assertEqual(reply.status, 200)
                lines.append(reply.body)
            connection.close()
            size = sum(map(len, lines))
            self.assertGreater(size, 16 << 20, "enough to fill any socket buffers")
            self.assertEqual(len(reader.wait_for(count)), count)
            # The slow one was cut: what it can still read ends before the
            # last event.
            slow.start()
            self.assertTrue(slow.wait_for_end())
            numbers = [number for number, _, _ in slow.events]
            self.assertEqual(numbers, list(range(len(numbers))))
            self.assertLess(len(numbers), count)
            reader.close()
            # Older events are gone from the backlog, the newest is kept.
            self.assertRefused(server.request("GET", "/api/trace?since=0"), 410)
            late = TraceReader(server, query=f"since={count - 1}")
            self.assertEqual(as_answered(late.wait_for(1)[0][2]), json.loads(lines[-1]))
            late.close()
            self.assertServing(server)


    def test_the_backlog_keeps_what_fits_and_no_more(self):
        # Calls of growing size, made the same way on each server, give the
        # same events; their sizes on the stream set each backlog exactly.
        calls = [uid_call("U" * (40 * k)) for k in range(1, 6)]
        with Server() as server:
            reader = TraceReader(server, query="since=0")
            for call in calls:
                self.assertEqual(server.call(call).status, 200)
            events = reader.wait_for(len(calls))
            reader.close()
        charges = [size + event_keeping() for size in reader.sizes]
        last = len(calls) - 1
        for name, backlog, first in [
            ("the newest alone, exactly", charges[last], last),
            ("the newest alone, with a byte to spare", charges[last] + 1, last),
            ("three, exactly", sum(charges[2:]), 2),
            ("three but a byte", sum(charges[2:]) - 1, 3),
            ("all, exactly", sum(charges), 0),
            # An event larger than the backlog is kept, alone.
            ("less than any event", 1, last),
        ]:
            with self.subTest(name), Server("--trace-backlog", str(backlog)) as server:
                for call in calls:
                    self.assertEqual(server.call(call).status, 200)
                kept = TraceReader(server, query=f"since={first}")
                # The same but for how long each call took, written in one width.
                self.assertEqual(without_durations(kept.wait_for(len(calls) - first)), without_durations(events[first:]))
                kept.close()
                if first > 0:
                    self.assertRefused(server.request("GET", f"/api/trace?since={first - 1}"), 410,
                                       f"the events before call {first} are no longer kept")

class Security(ServedTestCase):
    """Each rule refuses with its status, and the server goes on serving."""

    def test_each_rule_refuses(self):
        with Server("--allow-origin", "http://localhost:3000", "--max-body", "4096") as server:
            port, token = server.port, server.token
            call = dumps(uid_call("A"))
            cases = [
                ("Host of another name", {"Host": f"evil.example:{port}"}, 421, "Host"),
                ("Host with another port", {"Host": "127.0.0.1:1"}, 421, "Host"),
                ("Host without a port", {"Host": "localhost"}, 421, "Host"),
                ("Host twice", {"Host": [f"127.0.0.1:{port}", "evil.example"]}, 421, "Host"),
                ("Host with more digits", {"Host": f"127.0.0.1:{port}0"}, 421, "Host"),
                ("Host with more after it", {"Host": f"localhost:{port}.evil.example"}, 421, "Host"),
                ("Origin twice", {"Origin": [f"http://127.0.0.1:{port}", "http://evil.example"]}, 403, None),
                ("Origin of another site", {"Origin": "http://evil.example"}, 403, "origin"),
                ("Origin null", {"Origin": "null"}, 403, "origin"),
                ("Origin of another port", {"Origin": "http://127.0.0.1:1"}, 403, "origin"),
                ("Origin over https", {"Origin": f"https://127.0.0.1:{port}"}, 403, "origin"),
                ("no token", {"Authorization": None}, 401, "Authorization"),
                ("wrong token", {"Authorization": "Bearer " + "0" * 32}, 401, "wrong token"),
                ("token cut short", {"Authorization": "Bearer " + token[:-1]}, 401, "wrong token"),
                ("token with more", {"Authorization": "Bearer " + token + "0"}, 401, "wrong token"),
                ("another scheme", {"Authorization": "Basic " + token}, 401, None),
                # Which of two a server takes is not for a client to guess.
                ("Authorization twice, the token first", {"Authorization": ["Bearer " + token, "Bearer " + "0" * 32]},
                 400, "Authorization"),
                ("Authorization twice, the token last", {"Authorization": ["Bearer " + "0" * 32, "Bearer " + token]},
                 400, "Authorization"),
                ("the token twice", {"Authorization": ["Bearer " + token] * 2}, 400, "Authorization"),
                ("text/plain", {"Content-Type": "text/plain"}, 415, "application/json"),
                ("no content type", {"Content-Type": None}, 415, "application/json"),
                ("another charset", {"Content-Type": "application/json; charset=latin-1"}, 415, "UTF-8"),
            ]
            for name, headers, status, fragment in cases:
                with self.subTest(name):
                    reply = server.request("POST", "/api/calls", call, headers=headers)
                    self.assertRefused(reply, status, fragment)
                    if status == 401:
                        self.assertEqual(reply.headers.get("www-authenticate"), "Bearer")
                    self.assertNotIn("access-control-allow-origin", reply.headers)
                    self.assertServing(server)
            for name, method, path, headers, status in [
                ("token in the query of a call", "POST", f"/api/calls?token={token}", {"Authorization": None}, 401),
                ("unknown endpoint without token", "GET", "/api/nothing", {"Authorization": None}, 401),
                ("unknown endpoint", "GET", "/api/nothing", {}, 404),
                ("trace without token", "GET", "/api/trace", {"Authorization": None}, 401),
                ("trace with a wrong token", "GET", "/api/trace?token=" + "0" * 32, {"Authorization": None}, 401),
                ("GET of calls", "GET", "/api/calls", {}, 405),
                ("preflight from another site", "OPTIONS", "/api/calls",
                 {"Origin": "http://evil.example", "Access-Control-Request-Method": "POST"}, 403),
            ]:
                with self.subTest(name):
                    reply = server.request(method, path, headers=headers)
                    self.assertRefused(reply, status)
                    self.assertServing(server)
            self.assertEqual(server.request("GET", "/api/calls").headers.get("allow"), "POST")

            # A body over --max-body is refused from its length, before it
            # is sent: the answer comes with no byte of it on the way.
            reply = server.raw(f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                               f"Authorization: Bearer {token}\r\nContent-Type: application/json\r\n"
                               f"Content-Length: 4097\r\n\r\n".encode())
            self.assertRefused(reply, 413, "--max-body")
            # Without a length, from what arrives.
            chunk = b"1000\r\n" + b" " * 4096 + b"\r\n"
            reply = server.raw(f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                               f"Authorization: Bearer {token}\r\nContent-Type: application/json\r\n"
                               f"Transfer-Encoding: chunked\r\n\r\n".encode() + chunk * 2 + b"0\r\n\r\n")
            self.assertRefused(reply, 413, "--max-body")
            self.assertServing(server)

    def test_what_is_allowed(self):
        with Server("--allow-origin", "http://localhost:3000") as server:
            port = server.port
            call = dumps(uid_call("A"))
            for headers, origin in [({"Host": f"localhost:{port}"}, None),
                                    ({"Host": f"LOCALHOST:{port}"}, None),
                                    ({"Origin": f"http://127.0.0.1:{port}"}, f"http://127.0.0.1:{port}"),
                                    ({"Origin": f"http://localhost:{port}"}, f"http://localhost:{port}"),
                                    ({"Origin": "http://localhost:3000"}, "http://localhost:3000")]:
                with self.subTest(headers=headers):
                    reply = server.request("POST", "/api/calls", call, headers=headers)
                    self.assertEqual(reply.status, 200, reply)
                    self.assertEqual(reply.headers.get("access-control-allow-origin"), origin)
                    self.assertEqual(reply.headers.get("cache-control"), "no-store")
            # A preflight needs no token and names what may follow.
            reply = server.request("OPTIONS", "/api/calls", auth=False, headers={
                "Origin": "http://localhost:3000", "Access-Control-Request-Method": "POST",
                "Access-Control-Request-Headers": "authorization, content-type",
                "Access-Control-Request-Private-Network": "true"})
            self.assertEqual(reply.status, 204, reply)
            self.assertEqual(reply.headers.get("access-control-allow-origin"), "http://localhost:3000")
            self.assertEqual(reply.headers.get("access-control-allow-methods"), "POST")
            self.assertEqual(reply.headers.get("access-control-allow-headers"), "Authorization, Content-Type")
            self.assertEqual(reply.headers.get("access-control-allow-private-network"), "true")
            # Static files need no token: the page at "/", or where it moves.
            reply = server.request("GET", "/", auth=False)
            if reply.status == 302:
                reply = server.request("GET", reply.headers["location"], auth=False)
            self.assertEqual(reply.status, 200, reply)
            self.assertEqual(reply.headers.get("content-type"), "text/html; charset=utf-8")
            # The event stream takes the token in its query.
            reader = TraceReader(server)
            self.assertEqual(reader.response.status, 200)
            reader.close()

    def test_origins_that_may_be_allowed(self):
        for origin in ["http://localhost:65535", "http://[::1]:3000", "https://example.test", "HTTP://Localhost:1"]:
            with self.subTest(origin=origin), Server("--allow-origin", origin) as server:
                sent = origin.lower()  # as a browser sends it
                reply = server.call(uid_call("A"), headers={"Origin": sent})
                self.assertEqual(reply.status, 200, reply)
                self.assertEqual(reply.headers.get("access-control-allow-origin"), sent)

    def test_token_is_fresh_and_the_stderr_line_carries_it(self):
        with Server() as first, Server() as second:
            for server in (first, second):
                self.assertRegex(server.token, r"^[0-9a-f]{32}$")
                self.assertEqual(first.stop() if server is first else second.stop(), 0)
                self.assertIn(f"http://127.0.0.1:{server.port}/#token={server.token}", server.stderr())
            self.assertNotEqual(first.token, second.token)
            self.assertEqual(set(first.info), {"url", "token"})

    def test_connections_beyond_the_limit_are_closed_at_once(self):
        # The idle timeout is long: what closes the extra connection is the
        # limit.
        with Server("--max-connections", "3", "--idle-timeout", "600") as server:
            streams = [TraceReader(server) for _ in range(3)]  # busy, not idle
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as extra:
                try:
                    self.assertEqual(extra.recv(1), b"")
                except ConnectionResetError:
                    pass
            streams[0].close()
            streams[0].wait_for_end()
            # A slot is free again once the server has seen the close.
            deadline = time.monotonic() + TIMEOUT
            while True:
                try:
                    self.assertServing(server)
                    break
                except (OSError, http.client.HTTPException):
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
            for stream in streams[1:]:
                stream.close()


    def test_a_full_server_makes_room_from_the_oldest(self):
        # The idle timeout is long: what closes a connection here is the
        # limit. An idle connection goes before one that is sending a
        # request; among those alike, the oldest.
        started = b"POST /api/calls HTTP/1.1\r\nHost: 127"  # a request sent no further
        for name, prefixes, evicted in [
            ("all idle", [b"", b"", b""], 0),
            ("all sending a request", [started, started, started], 0),
            ("one idle among them", [started, b"", started], 1),
        ]:
            with self.subTest(name), Server("--max-connections", "3", "--idle-timeout", "600") as server:
                held = []
                for prefix in prefixes:
                    held.append(socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT))
                    held[-1].sendall(prefix)
                    time.sleep(0.2)  # the server sees them in this order
                try:
                    # One connection for both requests: a second one would
                    # make room again.
                    newcomer = server.connection()
                    reply = server.run({"calls": []}, connection=newcomer)
                    self.assertEqual(reply.status, 200, reply)
                    self.assertEqual(server.call(uid_call("NEW"), connection=newcomer).status, 200)
                    for index, (sock, prefix) in enumerate(zip(held, prefixes)):
                        with self.subTest(connection=index):
                            sock.settimeout(0.5 if index != evicted else TIMEOUT)
                            if index == evicted:
                                try:
                                    self.assertEqual(sock.recv(1), b"")
                                except ConnectionResetError:
                                    pass
                                continue
                            # Still open, and the request goes through.
                            self.assertRaises(TimeoutError, sock.recv, 1)
                            sock.settimeout(TIMEOUT)
                            body = dumps(uid_call(f"HELD-{index}"))
                            request = (f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                                       f"Authorization: Bearer {server.token}\r\nContent-Type: application/json\r\n"
                                       f"Content-Length: {len(body)}\r\n\r\n").encode() + body
                            sock.sendall(request[len(prefix):])
                            response = http.client.HTTPResponse(sock)
                            response.begin()
                            self.assertEqual(response.status, 200)
                            response.read()
                    newcomer.close()
                finally:
                    for sock in held:
                        sock.close()

    def test_a_header_must_arrive_in_a_short_time(self):
        # Even under a long idle timeout: a header sent a byte at a time
        # holds a connection for seconds, not minutes.
        with Server("--idle-timeout", "600") as server:
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                started = time.monotonic()
                sock.sendall(b"GET / HTTP/1.1\r\n")
                closed = False
                while not closed and time.monotonic() - started < TIMEOUT:
                    try:
                        sock.sendall(b"X-Slow: a\r\n")
                    except (BrokenPipeError, ConnectionResetError):
                        closed = True
                    time.sleep(0.5)
                self.assertTrue(closed, "the server kept a header that never ended")
                self.assertLess(time.monotonic() - started, TIMEOUT / 2)
            self.assertServing(server)


class Hostile(ServedTestCase):
    """A table of bad requests: each a clear answer, the server serving on."""

    def test_table_of_hostile_requests(self):
        with Server("--idle-timeout", "1", "--max-body", "1000000") as server:
            port, token = server.port, server.token

            def post(body, content_type="application/json", length=None, path="/api/calls", extra=""):
                length = len(body) if length is None else length
                return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                        f"Content-Type: {content_type}\r\nContent-Length: {length}\r\n{extra}\r\n").encode() + body

            def get(target, extra=b""):
                return (b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode() + b"\r\n" + extra +
                        b"\r\n")

            deep = b"[" * 100000 + b"]" * 100000
            call_with = lambda payload: b'{"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": ' + payload + b"}]}"
            cases = [
                # name, bytes, shut the write side, status (None: closed), fragment of the message
                ("truncated body, then end of input", post(b'{"op": "Cre', length=100), True, 400, "ended before"),
                ("truncated body, left open", post(b'{"op": "Cre', length=100), False, None, None),
                ("header never finished", b"POST /api/calls HTTP/1.1\r\nHost: 127.0", False, None, None),
                ("truncated header, then end of input", b"POST /api/calls HTTP/1.1\r\nHost: 127.0", True, 400, "ended"),
                ("wrong content type", post(b"op=CreateKindAEvents", "application/x-www-form-urlencoded"), False, 415, None),
                ("multipart body", post(b"--x\r\n\r\n{}\r\n--x--", "multipart/form-data; boundary=x"), False, 415, None),
                # Refused from the header while much of the body is on its
                # way: the answer must not be lost to a reset.
                ("refused with a large body", post(b" " * 900000, "text/plain"), False, 415, None),
                ("huge header", get(b"/", b"X-Big: " + b"a" * 200000 + b"\r\n"), False, 431, "header"),
                ("many header lines", get(b"/", b"X-N: v\r\n" * 30000), False, 431, "header"),
                ("invalid UTF-8 in a string", post(call_with(b'"\xff"')), False, 400, "UTF-8"),
                ("overlong UTF-8 in a payload", post(call_with(b'{"uid": "\xc0\xaf"}')), False, 400, "UTF-8"),
                ("lone surrogate escape", post(call_with(b'"\\ud800"')), False, 400, "surrogate"),
                ("deep nesting", post(call_with(deep)), False, 400, "nested deeper"),
                ("deep nesting in a session", post(b'{"calls": ' + deep + b"}", path="/api/run"), False, 400, "nested deeper"),
                ("deep nesting in a payload's text", post(call_with(json.dumps(deep.decode()).encode())), False, 200, None),
                ("not an object", post(b"[]"), False, 400, "call object"),
                ("empty body", post(b""), False, 400, None),
                ("trailing bytes", post(dumps(uid_call("A")) + b" {}"), False, 400, None),
                ("a session sent as a call", post(b'{"calls": []}'), False, 400, None),
                ("not HTTP", b"HELLO\r\n\r\n", False, 400, "malformed request"),
                ("binary garbage", bytes(range(256)) * 4, False, 400, "malformed request"),
                ("length not a number", post(b"{}", length="ten"), False, 400, "malformed request"),
                ("two lengths", post(b"{}", extra="Content-Length: 3\r\n"), False, 400, "malformed request"),
                ("bad chunk", (f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                               "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n").encode(),
                 False, 400, "malformed request"),
                ("zero byte in a header", get(b"/", b"X-A: a\x00b\r\n"), False, 400, "malformed request"),
                ("control byte in the target", get(b"/web/\x01"), False, 400, "malformed request"),
                ("absolute target", get(f"http://127.0.0.1:{port}/".encode()), False, 400, "path"),
                ("no Host, HTTP/1.0", b"GET / HTTP/1.0\r\n\r\n", False, 421, "Host"),
                ("parent folder", get(b"/web/../CMakeLists.txt"), False, 400, "not served"),
                ("encoded parent folder", get(b"/schema/%2e%2e/CMakeLists.txt"), False, 400, "not served"),
                ("hidden file", get(b"/web/.git/config"), False, 400, "not served"),
                ("empty segment", get(b"/web//etc/passwd"), False, 400, "not served"),
                ("backslash", get(b"/web/..\\CMakeLists.txt"), False, 400, "not served"),
                ("no such file", get(b"/web/no-such-file.js"), False, 404, None),
                ("folder", get(b"/web/"), False, 404, None),
                ("invalid UTF-8 in the target", get(b"/web/\xff.js"), False, 404, None),
            ]
            for name, data, shut_write, status, fragment in cases:
                with self.subTest(name):
                    started = time.monotonic()
                    reply = server.raw(data, shut_write=shut_write)
                    if status is None:
                        self.assertIsNone(reply)
                        # Closed by the idle timeout, not by ours.
                        self.assertLess(time.monotonic() - started, TIMEOUT / 2)
                    elif status == 200:
                        self.assertEqual(reply.status, 200, reply)
                    else:
                        self.assertRefused(reply, status, fragment)
                    self.assertServing(server)

    def test_a_body_framed_by_a_coding_other_than_chunked_is_refused_and_closes(self):
        # A Transfer-Encoding that does not end in chunked leaves the body's
        # end unknown: taken as no body, the body would be read as the next
        # request. Here that is a call of its own, with the token.
        with Server() as server:
            port, token = server.port, server.token
            inner = dumps(uid_call("SMUGGLED"))
            inner = (f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                     f"Content-Type: application/json\r\nContent-Length: {len(inner)}\r\n\r\n").encode() + inner
            for coding in ["gzip", "identity", "xchunked", "chunked, identity", "chunked,gzip", "Chunked, Identity"]:
                with self.subTest(coding=coding), \
                        socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
                    sock.sendall(f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer "
                                 f"{token}\r\nContent-Type: application/json\r\nTransfer-Encoding: {coding}\r\n"
                                 "\r\n".encode() + inner)
                    reader = KeptReader(socket.SocketIO(sock, "rb"))
                    response = http.client.HTTPResponse(sock)
                    response.fp = reader
                    response.begin()
                    self.assertEqual(response.status, 400)
                    self.assertIn("Transfer-Encoding", json.loads(response.read())["error"])
                    # Closed after the answer: nothing more comes.
                    try:
                        self.assertEqual(reader.read(), b"")
                    except ConnectionResetError:
                        pass
            # The inner call was never made: the next call is the first.
            reply = server.call(uid_call("AFTER"))
            self.assertEqual((reply.status, reply.json()["call"]), (200, 0), reply)

    def test_a_refused_request_may_finish_sending(self):
        # Refused from its header, a request's body is still taken in for a
        # while: a client that is still sending is not reset, which would
        # lose the answer on the way to it.
        with Server("--max-body", "100000000") as server:
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                sock.sendall(f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nAuthorization: Bearer "
                             f"{server.token}\r\nContent-Type: text/plain\r\nContent-Length: 2000000\r\n\r\n".encode())
                response = http.client.HTTPResponse(sock)
                response.begin()
                self.assertEqual(response.status, 415)
                response.read()
                sock.sendall(b" " * 2000000)
                self.assertEqual(sock.recv(1), b"")
            self.assertServing(server)

    def test_trickling_header_or_body_is_cut(self):
        with Server("--idle-timeout", "1") as server:
            head = (f"POST /api/calls HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nAuthorization: Bearer "
                    f"{server.token}\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n").encode()
            for name, prefix, trickle in [("header", b"", head), ("body", head, b" " * 400)]:
                with self.subTest(name), socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                    sock.sendall(prefix)
                    started = time.monotonic()
                    closed = False
                    # One byte every 0.2 s keeps each read short, but the
                    # whole must arrive within the timeout.
                    for byte in trickle:
                        try:
                            sock.sendall(bytes([byte]))
                        except (BrokenPipeError, ConnectionResetError):
                            closed = True
                            break
                        time.sleep(0.2)
                        if time.monotonic() - started > 20:
                            break
                    self.assertTrue(closed, "the server kept a trickling request")
                    self.assertServing(server)

    def test_a_thousand_idle_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = 1200 if hard == resource.RLIM_INFINITY else min(hard, 1200)
        if soft < want:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
        self.assertGreaterEqual(resource.getrlimit(resource.RLIMIT_NOFILE)[0], 1100, "room for 1000 sockets")
        with Server("--idle-timeout", "2", "--max-connections", "32") as server:
            idle = [socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) for _ in range(1000)]
            # Meanwhile requests are served: an idle connection makes room.
            self.assertServing(server)
            started = time.monotonic()
            for sock in idle:
                try:
                    self.assertEqual(sock.recv(1), b"")
                except ConnectionResetError:
                    pass
                sock.close()
            self.assertLess(time.monotonic() - started, TIMEOUT / 2)
            self.assertServing(server)


class Lifecycle(ServedTestCase):
    def test_signals_end_it_with_status_zero(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum), Server() as server:
                reader = TraceReader(server)
                self.assertEqual(server.call(uid_call("A")).status, 200)
                self.assertEqual(server.stop(signum), 0)
                self.assertTrue(reader.wait_for_end())
                self.assertIn("stopping", server.stderr())

    def test_a_signal_lets_the_call_in_progress_finish(self):
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            marker = os.path.join(folder, "in-call")
            with Server("--record", record, plugin=TEST_PLUGIN) as server:
                connection = self.start_waiting_call(server, marker)
                # A second call waits behind it; it is not made, and says so.
                queued = server.connection()
                queued.request("POST", "/api/calls", body=dumps(uid_call("QUEUED")),
                               headers={**server.auth(), "Content-Type": "application/json"})
                time.sleep(0.1)
                server.proc.send_signal(signal.SIGTERM)
                response = connection.getresponse()
                answer = response.read()
                self.assertEqual(response.status, 200)
                self.assertEqual(json.loads(answer)["call"], 0)
                response = queued.getresponse()
                self.assertEqual(response.status, 503)
                self.assertIn("the server is stopping", json.loads(response.read())["error"])
                self.assertEqual(server.proc.wait(TIMEOUT), 0)
                connection.close()
                queued.close()
            code, out, err = run_file(record, plugin=TEST_PLUGIN)
            self.assertEqual((code, out), (0, answer), err)

    def test_a_call_longer_than_the_grace_is_answered_before_the_end(self):
        # Other connections have a short grace to finish; the call in
        # progress, however long, is waited for, answered and recorded.
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "record.json")
            marker = os.path.join(folder, "in-call")
            with Server("--record", record, plugin=TEST_PLUGIN) as server:
                connection = self.start_waiting_call(server, marker, "Hold")
                reader = TraceReader(server)
                server.proc.send_signal(signal.SIGTERM)
                self.assertTrue(reader.wait_for_end())
                time.sleep(3)  # past the grace
                self.assertIsNone(server.proc.poll(), "stopped in the middle of a call")
                os.remove(marker)
                response = connection.getresponse()
                answer = response.read()
                self.assertEqual(response.status, 200)
                self.assertEqual(json.loads(answer)["call"], 0)
                self.assertEqual(response.getheader("Connection"), "close")
                self.assertEqual(server.proc.wait(TIMEOUT), 0)
                connection.close()
            # Replayed, the call would hold again.
            with open(record, "rb") as file:
                calls = json.loads(file.read())["calls"]
            self.assertEqual([[ref["type"] for ref in call["objects"]] for call in calls], [["UidObject", "Hold"]])

    def test_a_second_signal_does_not_wait(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "in-call")
            with Server(plugin=TEST_PLUGIN) as server:
                # A call that would never end by itself.
                connection = self.start_waiting_call(server, marker, "Hold")
                server.proc.send_signal(signal.SIGINT)
                time.sleep(0.05)
                server.proc.send_signal(signal.SIGINT)
                self.assertEqual(server.proc.wait(TIMEOUT), 128 + signal.SIGINT)
                connection.close()

    def test_refuses_to_start(self):
        with tempfile.TemporaryDirectory() as folder:
            bad_table = os.path.join(folder, "bad.json")
            with open(bad_table, "w") as file:
                file.write('{"P-1": 1}')
            list_table = os.path.join(folder, "list.json")
            with open(list_table, "w") as file:
                file.write("[]")
            broken_table = os.path.join(folder, "broken.json")
            with open(broken_table, "w") as file:
                file.write('{"P-1": "db:1",\n  oops}')
            twice_table = os.path.join(folder, "twice.json")
            with open(twice_table, "w") as file:
                file.write('{"P-1": "db:1", "P-1": "db:2"}')
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)  # opened for writing, it would wait for a reader
            with Server() as holder:
                cases = [
                    (["--record", os.path.join(folder, "no", "such", "folder.json")], 1, "cannot create the record"),
                    (["--record", fifo], 1, "is not a regular file"),
                    (["--record", folder], 1, "cannot create the record"),
                    (["--resolve", os.path.join(folder, "missing.json")], 1, "cannot read"),
                    (["--resolve", bad_table], 1, '"P-1": expected the identifier text, got a number'),
                    (["--resolve", list_table], 1, "expected an object from UID to identifier text, got a list"),
                    (["--resolve", broken_table], 1, "broken.json:2:3: not valid JSON"),
                    (["--resolve", twice_table], 1, "duplicate UID"),
                    (["--port", str(holder.port)], 5,
                     f"cannot listen on 127.0.0.1:{holder.port}: Address already in use; give another --port, "
                     "or --port 0 for one the system picks"),
                    (["--port", "65536"], 2, "--port takes a whole number from 0 to 65535"),
                    (["--max-body", "0"], 2, "--max-body takes"),
                    (["--idle-timeout", "soon"], 2, "--idle-timeout takes seconds"),
                    (["--allow-origin", "null"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "http://localhost:3000/"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "*"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "https://x:99999"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "http://localhost:65536"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "http://localhost:3000x"], 2, "--allow-origin takes an origin"),
                    (["--allow-origin", "http://localhost:"], 2, "--allow-origin takes an origin"),
                    (["--pretty"], 2, "--pretty is not an option of serve"),
                    (["extra"], 2, "serve takes no operand"),
                    (["--plugin", os.path.join(folder, "none.so")], 3, "cannot load the plug-in"),
                ]
                for options, code, message in cases:
                    with self.subTest(options=options):
                        # A server that started would not end by itself.
                        done = subprocess.run([HOST, "serve", "--port", "0", *options], capture_output=True,
                                              timeout=TIMEOUT / 4)
                        self.assertEqual(done.returncode, code, done.stderr)
                        self.assertEqual(done.stdout, b"")
                        self.assertIn(message, done.stderr.decode())
                        self.assertTrue(done.stderr.decode().startswith("vornelink-host: "))
                # serve's options are serve's only.
                done = subprocess.run([HOST, "run", os.path.join(EXAMPLES, "tour.json"), "--port", "1"],
                                      capture_output=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode, 2)
                self.assertIn("--port is an option of serve only", done.stderr.decode())
                self.assertServing(holder)


class StaticFiles(ServedTestCase):
    def test_source_tree_when_run_from_the_build(self):
        with Server() as server:
            page = server.request("GET", "/", auth=False)
            if os.path.isfile(os.path.join(SOURCE, "web", "index.html")):
                self.assertEqual((page.status, page.headers.get("location")), (302, "/web/index.html"))
            else:
                # Until there is a page, one that lists what there is.
                self.assertEqual(page.status, 200)
            for folder in ("web", "schema"):
                root = os.path.join(SOURCE, folder)
                names = sorted(name for name in os.listdir(root) if os.path.isfile(os.path.join(root, name))
                               and not name.startswith(".")) if os.path.isdir(root) else []
                for name in names:
                    with self.subTest(name=name):
                        if page.status == 200:
                            self.assertIn(f'href="/{folder}/{name}"'.encode(), page.body)
                        reply = server.request("GET", f"/{folder}/{name}", auth=False)
                        self.assertEqual(reply.status, 200)
                        with open(os.path.join(root, name), "rb") as file:
                            self.assertEqual(reply.body, file.read())

    def test_installed_tree_types_and_bounds(self):
        with tempfile.TemporaryDirectory() as prefix:
            os.makedirs(os.path.join(prefix, "bin"))
            program = os.path.join(prefix, "bin", "vornelink-host")
            shutil.copy2(HOST, program)
            data = os.path.normpath(os.path.join(prefix, "bin", DATADIR_FROM_BINDIR))
            web, schema = os.path.join(data, "web"), os.path.join(data, "schema")
            os.makedirs(os.path.join(web, "sub"))
            os.makedirs(schema)
            files = {
                "web/index.html": ("<!doctype html><title>inspector</title>", "text/html; charset=utf-8"),
                "web/vornelink.js": ("export const a = 1;\n", "text/javascript; charset=utf-8"),
                "web/vornelink.d.ts": ("export declare const a: number;\n", "application/typescript; charset=utf-8"),
                "web/sub/style.css": ("p {}\n", "text/css; charset=utf-8"),
                "web/package.json": ("{}\n", "application/json"),
                "schema/session.schema.json": ('{"title": "x"}\n', "application/json"),
                "web/data.bin": ("\x00\x01", "application/octet-stream"),
            }
            for path, (text, _) in files.items():
                with open(os.path.join(data, path), "w") as file:
                    file.write(text)
            outside = os.path.join(prefix, "secret.txt")
            with open(outside, "w") as file:
                file.write("secret")
            os.symlink(outside, os.path.join(web, "link.txt"))
            os.symlink(os.path.join(web, "sub", "style.css"), os.path.join(web, "inside.css"))
            # Into another root is out of this one.
            os.symlink(os.path.join(schema, "session.schema.json"), os.path.join(web, "schema.json"))
            env = dict(os.environ, LD_LIBRARY_PATH=STANDIN_DIR)
            with Server(program=program, env=env) as server:
                for path, (text, content_type) in files.items():
                    with self.subTest(path=path):
                        reply = server.request("GET", "/" + path, auth=False)
                        self.assertEqual((reply.status, reply.body), (200, text.encode()))
                        self.assertEqual(reply.headers.get("content-type"), content_type)
                        self.assertEqual(reply.headers.get("x-content-type-options"), "nosniff")
                # "/" moves to the installed page, whose relative addresses
                # then hold.
                reply = server.request("GET", "/", auth=False)
                self.assertEqual((reply.status, reply.headers.get("location")), (302, "/web/index.html"))
                # A link out of the root is not served, one inside is.
                self.assertRefused(server.request("GET", "/web/link.txt", auth=False), 404)
                self.assertEqual(server.request("GET", "/web/inside.css", auth=False).status, 200)
                self.assertRefused(server.request("GET", "/web/schema.json", auth=False), 404)
                self.assertRefused(server.request("GET", "/web/sub", auth=False), 404)
                # HEAD: the length of the body, and not a byte of it.
                with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
                    sock.sendall(f"HEAD /web/vornelink.js HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                                 "Connection: close\r\n\r\n".encode())
                    answer = b"".join(iter(lambda: sock.recv(65536), b""))
                head, _, rest = answer.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 200 "), answer)
                self.assertIn(f"\r\nContent-Length: {len(files['web/vornelink.js'][0])}".encode(), head)
                self.assertEqual(rest, b"")
                self.assertRefused(server.request("POST", "/web/vornelink.js", b"{}", auth=False), 405)
                self.assertServing(server)


    def test_the_index_page_escapes_file_names(self):
        # Without an installed page, "/" lists the files; a name is text.
        with tempfile.TemporaryDirectory() as prefix:
            os.makedirs(os.path.join(prefix, "bin"))
            program = os.path.join(prefix, "bin", "vornelink-host")
            shutil.copy2(HOST, program)
            web = os.path.normpath(os.path.join(prefix, "bin", DATADIR_FROM_BINDIR, "web"))
            os.makedirs(web)
            names = {"a<b>.js": "a&lt;b&gt;.js", 'q"&.js': "q&quot;&amp;.js"}
            for name in names:
                with open(os.path.join(web, name), "w") as file:
                    file.write("x")
            env = dict(os.environ, LD_LIBRARY_PATH=STANDIN_DIR)
            with Server(program=program, env=env) as server:
                page = server.request("GET", "/", auth=False)
                self.assertEqual((page.status, page.headers.get("content-type")), (200, "text/html; charset=utf-8"))
                text = page.body.decode("utf-8")
                for name, escaped in names.items():
                    with self.subTest(name=name):
                        self.assertIn(f'<a href="/web/{escaped}">/web/{escaped}</a>', text)
                        self.assertNotIn(name, text)


class Inspect(ServedTestCase):
    """vornelink-host inspect: the page with a recorded trace, no plug-in."""

    def write_trace(self, folder):
        done = subprocess.run([HOST, "run", "--echo", os.path.join(EXAMPLES, "tour.json"), "--plugin", PLUGIN],
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.decode("utf-8").split("\n")[:-1]
        path = os.path.join(folder, "tour trace.jsonl")
        with open(path, "w", encoding="utf-8") as file:
            # Blank lines are no events.
            file.write("\n".join(lines[:2]) + "\n\n" + "\n".join(lines[2:]) + "\n")
        return path, lines

    def test_the_trace_is_the_event_stream_and_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path, lines = self.write_trace(folder)
            with Server(command=["inspect", path, "--port", "0"]) as server:
                self.assertIn("serving the trace tour trace.jsonl at", self.wait_stderr(server))
                reader = TraceReader(server, query="since=0")
                self.assertEqual(reader.wait_for(len(lines)), [(k, "message", line) for k, line in enumerate(lines)])
                reader.close()
                # Events are numbered by their place, from any call on.
                late = TraceReader(server, query="since=3")
                self.assertEqual(late.wait_for(1), [(3, "message", lines[3])])
                late.close()

                reply = server.request("GET", "/api/trace-file")
                self.assertEqual(reply.status, 200, reply)
                self.assertEqual(reply.body, "".join(line + "\n" for line in lines).encode("utf-8"))
                self.assertEqual(reply.headers.get("content-type"), "application/x-ndjson; charset=utf-8")
                self.assertEqual(reply.headers.get("content-disposition"), "inline; filename*=UTF-8''tour%20trace.jsonl")

                # No calls are made, and serve's rules hold.
                self.assertRefused(server.call(uid_call("A")), 404, "no such endpoint")
                self.assertRefused(server.run({"calls": []}), 404, "no such endpoint")
                self.assertRefused(server.request("GET", "/api/trace-file", auth=False), 401)
                self.assertRefused(server.request("GET", "/api/trace-file", headers={"Host": "evil.example"}), 421)
                self.assertRefused(server.request("GET", "/api/trace-file", headers={"Origin": "http://evil.example"}), 403)
                self.assertIn(server.request("GET", "/", auth=False).status, (200, 302))
                self.assertEqual(server.stop(), 0)

    def wait_stderr(self, server):
        deadline = time.monotonic() + TIMEOUT
        while "serving" not in server.stderr() and time.monotonic() < deadline:
            time.sleep(0.02)
        return server.stderr()

    def test_a_line_with_a_carriage_return_is_one_event(self):
        # CR is white space to JSON and ends a line to an EventSource.
        with tempfile.TemporaryDirectory() as folder:
            _, lines = self.write_trace(folder)
            lines = [lines[0].replace(",", ",\r", 1), lines[1].replace(",", "\r\r ,", 1), *lines[2:]]
            path = os.path.join(folder, "with-cr.jsonl")
            with open(path, "w", encoding="utf-8", newline="") as file:
                file.write("".join(line + "\n" for line in lines))
            with Server(command=["inspect", path, "--port", "0"]) as server:
                reader = TraceReader(server, query="since=0")
                events = reader.wait_for(len(lines))
                reader.close()
                self.assertEqual([(number, kind) for number, kind, _ in events],
                                 [(k, "message") for k in range(len(lines))])
                for (_, _, data), line in zip(events, lines):
                    self.assertEqual(json.loads(data), json.loads(line))
                # The file as it is.
                reply = server.request("GET", "/api/trace-file")
                self.assertEqual(reply.body, "".join(line + "\n" for line in lines).encode("utf-8"))

    def test_serve_has_no_trace_file(self):
        with Server() as server:
            self.assertRefused(server.request("GET", "/api/trace-file"), 404, "no such endpoint")

    def test_what_it_refuses(self):
        with tempfile.TemporaryDirectory() as folder:
            path, _ = self.write_trace(folder)
            broken = os.path.join(folder, "broken.jsonl")
            with open(broken, "w", encoding="utf-8") as file:
                file.write('{"call": 0}\n{"call": \n')
            cases = [
                ("a trace that is not there", [os.path.join(folder, "absent.jsonl")], 1, "cannot read"),
                ("a line that is not JSON", [broken], 1, "broken.jsonl, line 2: not a JSON document"),
                ("no trace", [], 2, "inspect needs a trace file"),
                ("a plug-in", [path, "--plugin", PLUGIN], 2, "--plugin is not an option of inspect"),
                ("an option of serve only", [path, "--record", os.path.join(folder, "r.json")], 2,
                 "--record is an option of serve only"),
            ]
            for name, args, code, message in cases:
                with self.subTest(name):
                    done = subprocess.run([HOST, "inspect", *args, "--port", "0"], capture_output=True,
                                          timeout=TIMEOUT)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertIn(message, done.stderr.decode("utf-8"))
                    self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main()
