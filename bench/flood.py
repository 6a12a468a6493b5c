#!/usr/bin/env python3
"""End-to-end flood benchmark of the vesk client on loopback.

A small IRC server of our own (this script) starts the Release vesk binary with an
irc://127.0.0.1:PORT/#bench link, lets it register, floods it with server lines and measures the
wall time from the first flood byte to the PONG that answers the PING sent last. The same stream
is sent to bench/parse_loop, a bare C++ read-and-cut loop, in the same run: the limit the client
is held against. Responsiveness is measured from outside: a second connection of the same client
is pinged every few milliseconds during the flood, and its longest round trip bounds the longest
time the client's event loop was blocked, and so its longest handler call.

    python3 bench/flood.py                   # build build-bench, run every scenario
    python3 bench/flood.py -s a,e -r 5       # only some scenarios, median of 5 runs each

Each scenario prints one line of figures. See bench/README.md for what each figure means.
"""

import argparse
import os
import random
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SERVER = "bench.local"
CHANNEL = "#bench"
PROBE_INTERVAL = 0.002  # seconds between the end of one probe round trip and the next ping
CONNECT_TIMEOUT = 30.0


def build(build_dir):
    steps = [["cmake", "--build", str(build_dir), "--target", "vesk", "parse_loop"]]
    if not (build_dir / "CMakeCache.txt").exists():
        steps.insert(0, ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=Release", "-DVESK_BUILD_TESTS=OFF"])
    for step in steps:
        done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.exit(done.stdout.decode(errors="replace") + "\nbuild failed: " + " ".join(step))


# The stream ----------------------------------------------------------------------------------

def make_nicks(count, rng):
    syllables = ["ka", "ri", "to", "vel", "mor", "an", "si", "dra", "lu", "pen", "zo", "qui"]
    nicks = []
    for i in range(count):
        stem = "".join(rng.choice(syllables) for _ in range(rng.randint(1, 3)))
        nicks.append(f"{stem.capitalize()}{i}")
    return nicks


def make_texts(count, rng):
    """Message texts of 20 to 300 bytes; some words are UTF-8 beyond ASCII."""
    words = ["the", "server", "lag", "anyone", "knows", "why", "build", "failed", "again",
             "patch", "looks", "fine", "to", "me", "café", "grüße", "naïve", "deploy", "ok",
             "tonight", "release", "kernel", "λόγος", "日本語", "thanks", "merged", "ping"]
    texts = []
    for _ in range(count):
        length = rng.randint(20, 300)
        text = b""
        while len(text) < length:
            word = rng.choice(words).encode()
            text += (b" " if text else b"") + word
        text = text[:length]
        texts.append(text.decode("utf-8", "ignore").encode())  # never a cut sequence
    return texts


def sender(nick, i):
    return f":{nick}!~u{i % 97}@host-{i % 251}.example.net".encode()


def message_tags(i):
    """The tags a server with server-time and message-tags puts on a line: its time and id."""
    seconds, millis = divmod(i, 1000)
    minutes, seconds = divmod(seconds, 60)
    return (f"@time=2026-12-21T08:{minutes % 60:02d}:{seconds:02d}.{millis:03d}Z;"
            f"msgid=2w7y3nzkq{i:08d} ").encode()


def privmsg_lines(nicks, texts, count, channel=CHANNEL, tagged=False):
    return [(message_tags(i) if tagged else b"") + sender(nicks[i % len(nicks)], i) +
            b" PRIVMSG " + channel.encode() + b" :" + texts[i % len(texts)] + b"\r\n"
            for i in range(count)]


def names_lines(channel, nicks):
    """353 lines of at most about 400 bytes, some nicknames with ranks, then the 366."""
    lines, words = [], []
    head = f":{SERVER} 353 bench = {channel} :"
    for i, nick in enumerate(nicks):
        rank = "@" if i % 50 == 0 else "+" if i % 20 == 0 else ""
        words.append(rank + nick)
        if len(head) + sum(len(w) + 1 for w in words) > 400:
            lines.append((head + " ".join(words) + "\r\n").encode())
            words = []
    if words:
        lines.append((head + " ".join(words) + "\r\n").encode())
    lines.append(f":{SERVER} 366 bench {channel} :End of /NAMES list.\r\n".encode())
    return lines


class Stream:
    """The bytes of one scenario: a setup part (not timed) and the flood, as repeated blocks."""

    def __init__(self, setup=b"", names=b"", head=b"", block=b"", repeats=0, tail=b"", lines=0,
                 shown_chars=0):
        self.setup = setup
        self.names = names  # a names list at the start of the flood, timed on its own too
        self.head, self.block, self.repeats, self.tail = head, block, repeats, tail
        self.lines = lines  # user lines in the flood, each of which writes one trace line
        self.shown_chars = shown_chars  # the mean length of a message as shown, "<nick> text"

    def chunks(self):
        """The flood after its names list."""
        if self.head:
            yield self.head
        for _ in range(self.repeats):
            yield self.block
        if self.tail:
            yield self.tail

    def size(self):
        return len(self.names) + len(self.head) + len(self.block) * self.repeats + len(self.tail)


def flood_stream(count, senders, rng, block_lines=10000, tagged=False):
    """count messages as a block repeated and a tail, and their mean length as shown."""
    texts = make_texts(997, rng)
    block_count = min(count, block_lines)
    block = privmsg_lines(senders, texts, block_count, tagged=tagged)
    shown = statistics.mean(len(senders[i % len(senders)]) + 3 + len(texts[i % len(texts)].decode())
                            for i in range(block_count))
    return dict(block=b"".join(block), repeats=count // block_count,
                tail=b"".join(block[:count % block_count]), lines=count, shown_chars=shown)


def scenario_stream(name, count):
    rng = random.Random(7)
    if name in ("a", "at"):  # one channel of 500, 100 000 messages; "at" with time and msgid
        nicks = make_nicks(500, rng)
        return Stream(head=b"".join(names_lines(CHANNEL, nicks)),
                      **flood_stream(count, nicks, rng, tagged=name == "at"))
    if name == "b":  # a names list of 10 000, then messages from them
        nicks = make_nicks(10000, rng)
        return Stream(names=b"".join(names_lines(CHANNEL, nicks)),
                      **flood_stream(count, nicks, rng))
    if name == "c":  # 50 channels of 500 from a pool of 5000; each nickname is in 5 of them
        pool = make_nicks(5000, rng)
        setup = []
        for c in range(50):
            setup += names_lines(f"#split{c}", [pool[(100 * c + k) % 5000] for k in range(500)])
        order = list(range(5000))
        rng.shuffle(order)
        quits = [sender(pool[i], i) + b" QUIT :hub.example.net leaf.example.net\r\n"
                 for i in order[:count]]
        return Stream(setup=b"".join(setup), head=b"".join(quits), lines=count)
    if name == "j":  # a bouncer's replay after a reconnect: 200 channels joined at once
        pool = make_nicks(6000, rng)
        burst = []
        for c in range(count):
            channel = f"#room{c}"
            # Most channels are small, a few large, as on any network.
            size = min(300, 50 + int(rng.expovariate(1 / 60)))
            burst.append(f":bench!~bench@bench.example.net JOIN {channel}\r\n".encode())
            burst.append(f":{SERVER} 332 bench {channel} :Topic of {channel}, see the wiki\r\n"
                         .encode())
            burst.append(f":{SERVER} 333 bench {channel} op!~op@op.example.net 1700000000\r\n"
                         .encode())
            burst += names_lines(channel, ["bench"] + rng.sample(pool, size - 1))
        return Stream(head=b"".join(burst), lines=count)
    if name in ("n", "nb"):  # a netsplit: 2 000 QUITs in 100 channels; "nb" as one batch
        pool = make_nicks(4000, rng)
        setup = []
        for c in range(100):  # 200 nicknames a channel: each is in 5 channels
            setup += names_lines(f"#net{c}", [pool[(40 * c + k) % 4000] for k in range(200)])
        order = list(range(2000))  # half the pool was on the server that split off
        rng.shuffle(order)
        quits = [sender(pool[i], i) + b" QUIT :hub.example.net leaf.example.net\r\n"
                 for i in order[:count]]
        if name == "nb":
            quits = ([b"BATCH +split1 netsplit hub.example.net leaf.example.net\r\n"] +
                     [b"@batch=split1 " + line for line in quits] + [b"BATCH -split1\r\n"])
        return Stream(setup=b"".join(setup), head=b"".join(quits), lines=count)
    if name == "day":  # 20 channels of 300 from a pool of 3000, then their lines interleaved
        pool = make_nicks(3000, rng)
        channels = [(f"#day{c}", rng.sample(pool, 300)) for c in range(20)]
        setup = []
        for channel, nicks in channels:
            setup += names_lines(channel, nicks)
        texts = make_texts(997, rng)
        flood = []
        for i in range(count):
            channel, nicks = channels[i % len(channels)]
            flood.append(sender(nicks[(i // len(channels)) % len(nicks)], i) + b" PRIVMSG " +
                         channel.encode() + b" :" + texts[i % len(texts)] + b"\r\n")
        return Stream(setup=b"".join(setup), head=b"".join(flood), lines=count)
    if name == "d":  # one channel, many messages
        nicks = make_nicks(500, rng)
        return Stream(setup=b"".join(names_lines(CHANNEL, nicks)),
                      **flood_stream(count, nicks, rng))
    raise ValueError(name)


# Processes and connections -------------------------------------------------------------------

def proc_status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def cpu_seconds(pid):
    """User and system time of the process so far, in the kernel's ticks of 10 ms or so."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


class Client:
    """A started client process; its standard output is drained and its lines counted."""

    def __init__(self, argv, env, stderr_path):
        self.stderr_file = open(stderr_path, "wb")
        self.started = time.perf_counter()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                        stderr=self.stderr_file, stdin=subprocess.DEVNULL)
        self.stdout_lines = 0
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()

    def _drain(self):
        fd = self.process.stdout.fileno()
        while True:
            data = os.read(fd, 1 << 20)
            if not data:
                break
            self.stdout_lines += data.count(b"\n")

    def kib(self, field):
        return proc_status_kib(self.process.pid, field)

    def cpu(self):
        return cpu_seconds(self.process.pid)

    def stop(self):
        """Ends the process this benchmark started, by its id, and waits for it."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.drain.join(timeout=10)
        self.stderr_file.close()


class Connection:
    """One accepted client connection, read line by line."""

    def __init__(self, listener, timeout):
        listener.settimeout(timeout)
        self.socket, _ = listener.accept()
        self.accepted = time.perf_counter()
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def send(self, data, timeout):
        self.socket.settimeout(timeout)
        self.socket.sendall(data)

    def read_line(self, deadline):
        while b"\n" not in self.buffer:
            remaining = deadline - time.perf_counter()
            if remaining <= 0:
                raise TimeoutError("no line from the client in time")
            self.socket.settimeout(remaining)
            data = self.socket.recv(65536)
            if not data:
                raise ConnectionError("the client closed the connection")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r")

    def wait_for(self, wanted, timeout):
        deadline = time.perf_counter() + timeout
        while True:
            line = self.read_line(deadline)
            if wanted(line):
                return line

    def ping(self, token, timeout):
        self.send(b"PING :" + token + b"\r\n", timeout)
        self.wait_for(lambda line: line == b"PONG :" + token, timeout)

    def close(self):
        self.socket.close()


class Probe(threading.Thread):
    """Pings the client's second connection over and over and records each round trip."""

    def __init__(self, connection):
        super().__init__(daemon=True)
        self.connection = connection
        self.samples = []  # (time sent, round trip)
        self.halt = threading.Event()
        self.error = None

    def run(self):
        serial = 0
        try:
            while not self.halt.is_set():
                serial += 1
                sent = time.perf_counter()
                self.connection.ping(b"p%d" % serial, 60)
                self.samples.append((sent, time.perf_counter() - sent))
                time.sleep(PROBE_INTERVAL)
        except Exception as error:  # reported by the scenario
            self.error = error

    def longest(self, start, end):
        # Every round trip that overlaps the interval: a flood shorter than one round trip
        # still has the one it held up.
        trips = [trip for sent, trip in self.samples if sent <= end and sent + trip >= start]
        return max(trips) if trips else float("nan")

    def settle(self, end, timeout=5.0):
        """Waits, a bounded time, for the round trip in flight at the end to come back."""
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline and self.error is None and \
                not any(sent + trip >= end for sent, trip in self.samples[-2:]):
            time.sleep(0.001)

    def stop(self):
        self.halt.set()
        self.join(timeout=120)


def listener():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(2)
    return server


class Run:
    """Everything one client process needs: its settings folder and environment."""

    def __init__(self, args, workdir, scrollback):
        self.build_dir = args.build_dir
        self.wrap = args.wrap.split() if args.wrap else []
        self.config = Path(tempfile.mkdtemp(dir=workdir, prefix="config-"))
        runtime = Path(tempfile.mkdtemp(dir=workdir, prefix="runtime-"))
        (self.config / "Halvorn").mkdir()
        options = f"\n[Options]\nScrollbackLines={scrollback}\n" if scrollback else ""
        (self.config / "Halvorn" / "Pelloran.conf").write_text(
            "[User]\nNick1=bench\nUsername=bench\nEmail=bench@example.net\n" + options)
        self.env = dict(os.environ, XDG_CONFIG_HOME=str(self.config),
                        XDG_RUNTIME_DIR=str(runtime))
        if not os.environ.get("DISPLAY"):
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.stderr_path = Path(workdir) / "client-stderr.log"

    def start(self, kind, port, probe_port):
        if kind == "vesk":
            argv = self.wrap + [str(self.build_dir / "vesk"), f"irc://127.0.0.1:{port}/{CHANNEL}"]
            if probe_port:
                argv.append(f"irc://127.0.0.1:{probe_port}")
        else:
            argv = [str(self.build_dir / "bench" / "parse_loop"), str(port)]
        return Client(argv, self.env, self.stderr_path)


def register(connection, client, deadline_s):
    """Reads the client's USER and NICK; returns when the first line came and its RSS then."""
    deadline = time.perf_counter() + deadline_s
    seen, first, rss = set(), None, -1
    while not {b"USER", b"NICK"} <= seen:
        line = connection.read_line(deadline)
        if first is None:
            first = time.perf_counter()
            rss = client.kib("VmRSS")
        seen.add(line.split(b" ", 1)[0].upper())
    return first, rss


def session(run, kind, stream, with_probe):
    """One client process through one stream; returns its figures."""
    main_listener = listener()
    probe_listener = listener() if with_probe else None
    client = run.start(kind, main_listener.getsockname()[1],
                       probe_listener.getsockname()[1] if probe_listener else None)
    figures = {}
    probe = None
    connection = None
    try:
        connection = Connection(main_listener, CONNECT_TIMEOUT)
        register(connection, client, CONNECT_TIMEOUT)
        connection.send(f":{SERVER} 001 bench :Welcome to the benchmark\r\n".encode(), 10)
        connection.wait_for(lambda line: line.upper().startswith(b"JOIN"), CONNECT_TIMEOUT)
        if probe_listener:
            probe = Probe(Connection(probe_listener, CONNECT_TIMEOUT))
            probe.connection.ping(b"hello", CONNECT_TIMEOUT)
            probe.start()
        budget = 120 + stream.size() / 2e6  # seconds: generous, but every wait ends
        if stream.setup:
            setup_start = time.perf_counter()
            connection.send(stream.setup, budget)
            connection.ping(b"setup", budget)
            figures["setup"] = time.perf_counter() - setup_start
            if probe:
                figures["setup_stall"] = probe.longest(setup_start, time.perf_counter())
        connection.ping(b"ready", budget)
        figures["rss_ready"] = client.kib("VmRSS")
        cpu_start = client.cpu()
        start = time.perf_counter()
        if stream.names:
            # The PING right after the 366 is answered once the whole list is in the window.
            connection.send(stream.names, budget)
            connection.ping(b"names", budget)
            figures["names"] = time.perf_counter() - start
        for chunk in stream.chunks():
            connection.send(chunk, budget)
        connection.ping(b"done", budget)
        figures["time"] = time.perf_counter() - start
        figures["cpu"] = client.cpu() - cpu_start
        figures["hwm"] = client.kib("VmHWM")
        figures["rss_end"] = client.kib("VmRSS")
        if probe:
            end = time.perf_counter()
            probe.settle(end)
            figures["stall"] = probe.longest(start, end)
            figures["probes"] = sum(1 for sent, _ in probe.samples if sent >= start)
    finally:
        if probe:
            probe.stop()
            if probe.error and "stall" not in figures:
                figures["probe_error"] = probe.error
        client.stop()
        if connection:
            connection.close()
        if probe:
            probe.connection.close()
        main_listener.close()
        if probe_listener:
            probe_listener.close()
    figures["stdout_lines"] = client.stdout_lines
    return figures


def startup(run, kind):
    """Time from starting the process to its connection and to its first registration line."""
    main_listener = listener()
    client = run.start(kind, main_listener.getsockname()[1], None)
    try:
        connection = Connection(main_listener, CONNECT_TIMEOUT)
        first, rss = register(connection, client, CONNECT_TIMEOUT)
        connection.close()
        return {"connect": connection.accepted - client.started,
                "first_line": first - client.started, "rss": rss}
    finally:
        client.stop()
        main_listener.close()


# Figures -------------------------------------------------------------------------------------

def median_run(runs):
    """The run of median flood time; the worst stall and the highest memory of all runs, and
    every run's figures as "runs"."""
    ordered = sorted(runs, key=lambda f: f["time"])
    chosen = dict(ordered[len(ordered) // 2])
    for key in ("stall", "setup_stall"):
        if key in chosen:
            chosen[key] = max(f[key] for f in runs)
    chosen["hwm"] = max(f["hwm"] for f in runs)
    chosen["runs"] = runs
    return chosen


def mib(kib):
    return kib / 1024


def stall_text(figures, key="stall"):
    if key not in figures:
        return "stall n/a" + (f" ({figures['probe_error']})" if "probe_error" in figures else "")
    return f"stall<={1000 * (figures[key] + PROBE_INTERVAL):.0f}ms"


def verdict(ok):
    return "ok" if ok else "MISSED"


def check_trace(figures, stream):
    # One trace line a user message (more for names lists); fewer means lines went unhandled.
    return "" if figures["stdout_lines"] >= stream.lines else \
        f" TRACE-SHORT({figures['stdout_lines']}<{stream.lines})"


def flood_line(label, stream, vesk, parse):
    ratio = vesk["time"] / parse["time"]
    return (f"{label} vesk {1000 * vesk['time']:.0f}ms (cpu {1000 * vesk['cpu']:.0f}ms) "
            f"{1e6 * vesk['time'] / stream.lines:.2f}us/line peak {mib(vesk['hwm']):.1f}MiB "
            f"{stall_text(vesk)} | parse {1000 * parse['time']:.1f}ms "
            f"peak {mib(parse['hwm']):.1f}MiB | {ratio:.1f}x", ratio)


def run_flood(name, count, args, workdir, scrollback=None, repeat=None):
    stream = scenario_stream(name, count)
    run = Run(args, workdir, scrollback)
    runs = repeat or args.repeat
    vesk = median_run([session(run, "vesk", stream, True) for _ in range(runs)])
    parse = median_run([session(run, "parse", stream, False) for _ in range(runs)])
    return stream, vesk, parse


def scenario_a(args, workdir):
    stream, vesk, parse = run_flood("a", 100000, args, workdir)
    text, ratio = flood_line("a  N=100000 nicks=500   ", stream, vesk, parse)
    print(f"{text} [<=40x {verdict(ratio <= 40)}, <1s {verdict(vesk['time'] < 1)}]"
          f"{check_trace(vesk, stream)}", flush=True)


def scenario_at(args, workdir):
    stream, vesk, parse = run_flood("at", 100000, args, workdir)
    text, ratio = flood_line("at N=100000 tagged     ", stream, vesk, parse)
    print(f"{text} [<=40x {verdict(ratio <= 40)}, <1s {verdict(vesk['time'] < 1)}]"
          f"{check_trace(vesk, stream)}", flush=True)


def scenario_b(args, workdir):
    stream, vesk, parse = run_flood("b", 20000, args, workdir)
    text, _ = flood_line("b  names=10000 N=20000  ", stream, vesk, parse)
    names = statistics.median(f["names"] for f in vesk["runs"])
    parse_names = statistics.median(f["names"] for f in parse["runs"])
    print(f"{text} names {1000 * names:.1f}ms | parse {1000 * parse_names:.1f}ms | "
          f"{names / parse_names:.1f}x [stall<100ms {verdict(vesk['stall'] + PROBE_INTERVAL < 0.1)}, "
          f"names<=25ms {verdict(names <= 0.025)}]{check_trace(vesk, stream)}", flush=True)


def within_a_frame(vesk):
    return f"[stall<=16ms {verdict(vesk['stall'] + PROBE_INTERVAL <= 0.016)}]"


def quits_scenario(args, workdir, name, count, label):
    """A flood of QUITs after a set-up of many channels, each stall with its own bound."""
    stream, vesk, parse = run_flood(name, count, args, workdir)
    text, _ = flood_line(label, stream, vesk, parse)
    print(f"{text} setup {1000 * vesk['setup']:.0f}ms {stall_text(vesk, 'setup_stall')} "
          f"{within_a_frame(vesk)}{check_trace(vesk, stream)}", flush=True)


def scenario_c(args, workdir):
    quits_scenario(args, workdir, "c", 5000, "c  5000 QUIT x 50 chans ")


def scenario_j(args, workdir):
    stream, vesk, parse = run_flood("j", 200, args, workdir)
    text, _ = flood_line("j  200-channel join burst", stream, vesk, parse)
    print(f"{text} {within_a_frame(vesk)}{check_trace(vesk, stream)}", flush=True)


def scenario_n(args, workdir):
    quits_scenario(args, workdir, "n", 2000, "n  2000 QUIT x 100 chans")


def scenario_nb(args, workdir):
    quits_scenario(args, workdir, "nb", 2000, "nb netsplit as one batch")


def scenario_d(args, workdir):
    sizes = [10000, 100000, 1000000]
    for bound in (None, 1000000):
        per_line, held = {}, {}
        for count in sizes:
            # Short floods vary most from run to run: they get more runs.
            repeat = args.repeat * (3 if count < sizes[-1] else 1)
            stream, vesk, parse = run_flood("d", count, args, workdir, bound, repeat)
            per_line[count] = vesk["time"] / count
            held[count] = (vesk["hwm"] - vesk["rss_ready"]) * 1024
            per_100_chars = 100 * held[count] / count / stream.shown_chars
            text, _ = flood_line(f"d  N={count:<7} bound={bound or 10000:<7}", stream, vesk, parse)
            print(f"{text} held {mib(held[count] / 1024):.1f}MiB, {held[count] / count:.0f}B/line, "
                  f"{per_100_chars:.0f}B/100 chars{check_trace(vesk, stream)}", flush=True)
        growth = per_line[sizes[-1]] / per_line[sizes[0]]
        if bound:
            memory = f"<1KiB/100 chars {verdict(per_100_chars < 1024)}"
        else:  # the store is full from 10 000 lines on: what is held must not grow after that
            memory = f"flat {verdict(held[sizes[-1]] <= 1.25 * held[sizes[1]])}"
        print(f"d  growth bound={bound or '10000 (default)'}: time/line at {sizes[-1]} = "
              f"{growth:.2f}x that at {sizes[0]} [<=1.2x {verdict(growth <= 1.2)}, {memory}]",
              flush=True)


def scenario_day(args, workdir):
    count = 20 * 5000
    stream, vesk, parse = run_flood("day", count, args, workdir)
    text, _ = flood_line("day 20 chans x 5000     ", stream, vesk, parse)
    # What the day's lines hold: the growth from the set-up (20 channels and their names lists,
    # no line yet) to the end, with every line still kept.
    held = statistics.median((f["rss_end"] - f["rss_ready"]) * 1024 for f in vesk["runs"])
    rss = statistics.median(f["rss_end"] for f in vesk["runs"])
    print(f"{text} RSS at the end {mib(rss):.1f}MiB, from the set-up {mib(held / 1024):+.1f}MiB, "
          f"{held / count:.0f}B/line{check_trace(vesk, stream)}", flush=True)


def scenario_e(args, workdir):
    run = Run(args, workdir, None)
    vesk = [startup(run, "vesk") for _ in range(max(args.repeat, 5))]
    parse = [startup(run, "parse") for _ in range(max(args.repeat, 5))]
    connect = statistics.median(f["connect"] for f in vesk)
    first = statistics.median(f["first_line"] for f in vesk)
    worst = max(f["first_line"] for f in vesk)
    rss = max(f["rss"] for f in vesk)
    parse_first = statistics.median(f["first_line"] for f in parse)
    print(f"e  start-up ({len(vesk)} runs)     vesk connect {1000 * connect:.0f}ms, "
          f"first line {1000 * first:.0f}ms (worst {1000 * worst:.0f}ms), RSS {mib(rss):.1f}MiB | "
          f"parse first line {1000 * parse_first:.1f}ms "
          f"[<150ms {verdict(worst < 0.15)}, <40MiB {verdict(mib(rss) < 40)}]", flush=True)


SCENARIOS = {"a": scenario_a, "at": scenario_at, "b": scenario_b, "c": scenario_c,
             "j": scenario_j, "n": scenario_n, "nb": scenario_nb, "d": scenario_d,
             "e": scenario_e, "day": scenario_day}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-s", "--scenarios", default="a,at,b,c,j,n,nb,d,e,day",
                        help="comma-separated scenarios to run (default: all)")
    parser.add_argument("-r", "--repeat", type=int, default=3,
                        help="runs of each client per scenario; the median is shown")
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--no-build", action="store_true", help="use the binaries as they are")
    parser.add_argument("--wrap", help="a profiler command to start the client under, such as "
                        "'valgrind --tool=callgrind'; its figures are then the profiler's")
    args = parser.parse_args()
    args.build_dir = args.build_dir.resolve()
    if not args.no_build:
        build(args.build_dir)
    platform = "xcb on " + os.environ["DISPLAY"] if os.environ.get("DISPLAY") else "offscreen"
    print(f"# vesk flood benchmark: {os.cpu_count()} cores, {platform} platform, "
          f"median of {args.repeat}", flush=True)
    with tempfile.TemporaryDirectory(prefix="vesk-bench-") as workdir:
        for name in args.scenarios.split(","):
            SCENARIOS[name.strip()](args, workdir)


if __name__ == "__main__":
    sys.exit(main())
