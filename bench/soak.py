#!/usr/bin/env python3
"""Soak of the vesk client against real IRC servers on loopback.

ngircd and inspircd run on free loopback ports; the Release vesk joins ten channels on each, and
scripted peers chat in those channels at about 50 lines a second in all. Every line a peer sends
is counted against what vesk traces on its standard output and writes to its channel logs. Its
memory is sampled every 10 s, and each server is killed (SIGKILL) once in the middle and started
again on the same port: vesk must reconnect and rejoin, and the peers come back too.

    python3 bench/soak.py --minutes 60      # build build-bench, soak for an hour
    python3 bench/soak.py --minutes 3       # a short run that shows it works

Its last line: "soak: M min, N lines, L lost, D disconnects, RSS A -> B MiB". See bench/README.md.
"""

import argparse
import ctypes
import os
import random
import re
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import flood

VESK_NICK = b"soakvesk"
CHANNELS_PER_SERVER = 10
PING_SECONDS = 5  # the servers ping idle clients this often (ngircd accepts no less)
SAMPLE_SECONDS = 10
SETTLE_SECONDS = 2.0  # for the lines in flight before a server is killed or the soak ends
REJOIN_TIMEOUT = 120.0
START_TIMEOUT = 15.0
RECONNECT_PAUSE = 0.5  # between two attempts of a peer to reach its server
NOBODY = 65534  # the account of "nobody" on Debian; ngircd will not run as root

LOG_MESSAGE = re.compile(rb"^\[[^\]]*\] <[^>]+> (\S+)")


# Servers -------------------------------------------------------------------------------------

def free_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def accepts_connections(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def die_with_parent():
    """Takes the child down with this script, should it be killed (PR_SET_PDEATHSIG)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


class IrcServer:
    """ngircd or inspircd from the system's packages, with the settings the tests use: no flood
    limits, no DNS or ident lookups, a PING to idle clients every PING_SECONDS."""

    def __init__(self, kind, workdir):
        self.kind = kind
        self.short = "ng" if kind == "ngircd" else "in"
        self.dir = Path(tempfile.mkdtemp(dir=workdir, prefix=kind + "-"))
        (self.dir / "conf.d").mkdir()
        self.root = os.geteuid() == 0
        if self.root:  # ngircd runs as nobody, who must reach its files
            os.chmod(self.dir, 0o711)
            os.chmod(self.dir / "conf.d", 0o755)
        self.port = None
        self.process = None
        self.armed = False  # its peers may send
        self.sent = {}  # token of each line its peers sent -> channel
        self.vesk_quits = []  # the reasons of vesk's quits its watching peer saw
        self.peer_drops = []  # its peers' own, besides the restart

    def name(self):
        return f"irc.{self.kind}.test"

    def channels(self):
        return [f"#soak-{self.short}{i}".encode() for i in range(CHANNELS_PER_SERVER)]

    def binary(self):
        for folder in ("/usr/sbin", "/usr/local/sbin", "/usr/bin"):
            if os.access(f"{folder}/{self.kind}", os.X_OK):
                return f"{folder}/{self.kind}"
        sys.exit(f"{self.kind} is not installed")

    def config(self):
        if self.kind == "ngircd":
            return (f"[Global]\nName = {self.name()}\nInfo = Vesk soak server\n"
                    "AdminInfo1 = Vesk soak\nAdminInfo2 = loopback\nAdminEMail = vesk@localhost\n"
                    f"Listen = 127.0.0.1\nPorts = {self.port}\n"
                    # A penalty time of 0 turns off the throttling of clients that send many lines.
                    "[Limits]\nMaxConnectionsIP = 0\nMaxJoins = 0\nMaxPenaltyTime = 0\n"
                    f"PingTimeout = {PING_SECONDS}\nPongTimeout = {PING_SECONDS}\n"
                    "[Options]\nDNS = no\nIdent = no\nPAM = no\n"
                    f"IncludeDir = {self.dir / 'conf.d'}\nRequireAuthPing = no\n")
        return (f'<server name="{self.name()}" description="Vesk soak server" network="SoakNet">\n'
                '<admin name="Vesk soak" nick="vesk" email="vesk@localhost">\n'
                f'<bind address="127.0.0.1" port="{self.port}" type="clients">\n'
                f'<connect name="soak" allow="*" timeout="20" pingfreq="{PING_SECONDS}"\n'
                '         maxchans="100" localmax="1000" globalmax="1000" limit="5000"\n'
                '         maxconnwarn="no" resolvehostnames="no" useident="no"\n'
                '         threshold="1000000" commandrate="1000000" fakelag="no"\n'
                '         recvq="1M" softsendq="1M" hardsendq="4M">\n'
                f'<path configdir="{self.dir}" datadir="{self.dir}" logdir="{self.dir}" '
                f'runtimedir="{self.dir}">\n'
                f'<pid file="{self.dir / "inspircd.pid"}">\n'
                '<log method="file" type="* -USERINPUT -USEROUTPUT" level="default"\n'
                f'     target="{self.dir / "ircd.log"}" flush="1">\n'
                '<dns server="127.0.0.1" timeout="1">\n'
                '<options prefixquit="Quit: ">\n')

    def arguments(self):
        config = str(self.dir / f"{self.kind}.conf")
        if self.kind == "ngircd":
            return ["--nodaemon", "--passive", "--config", config]
        return [f"--config={config}", "--nofork"] + (["--runasroot"] if self.root else [])

    def output(self):
        text = b""
        for name in ("server.out", "ircd.log"):
            try:
                text += (self.dir / name).read_bytes()
            except OSError:
                pass
        return text.decode(errors="replace")

    def start(self):
        """Starts the server, on a free port the first time and on the same port after that."""
        fixed = self.port is not None
        for _ in range(3):
            if not fixed:
                self.port = free_port()
            if self._launch():
                return
            if not fixed and "Address already in use" not in self.output():
                break
            time.sleep(RECONNECT_PAUSE)
        sys.exit(f"{self.kind} did not start on port {self.port}. Its output:\n"
                 + "\n".join(self.output().splitlines()[-30:]))

    def _launch(self):
        config = self.dir / f"{self.kind}.conf"
        config.write_text(self.config())
        os.chmod(config, 0o644)
        (self.dir / "ircd.log").unlink(missing_ok=True)  # inspircd appends to it
        leave_root = self.kind == "ngircd" and self.root
        with open(self.dir / "server.out", "wb") as out:
            self.process = subprocess.Popen(
                [self.binary()] + self.arguments(), cwd=self.dir, stdin=subprocess.DEVNULL,
                stdout=out, stderr=subprocess.STDOUT, preexec_fn=die_with_parent,
                **(dict(user=NOBODY, group=NOBODY, extra_groups=[]) if leave_root else {}))
        ready = (f"Now listening on [127.0.0.1]:{self.port}" if self.kind == "ngircd"
                 else "is now running as")
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            log = self.output()
            if "Address already in use" in log:
                self.stop()
                return False
            if ready in log and accepts_connections(self.port):
                return True
            time.sleep(0.1)
        self.stop()
        return False

    def kill(self):
        """SIGKILL, by the id of the process this script started."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.kill()


# Peers ---------------------------------------------------------------------------------------

def parse(line):
    """(nickname of the source, command, parameters) of a line from the server."""
    source = b""
    if line.startswith(b":"):
        source, _, line = line[1:].partition(b" ")
    head, colon, trailing = line.partition(b" :")
    params = head.split()
    if colon:
        params.append(trailing)
    if not params:
        return source, b"", []
    return source.split(b"!")[0], params[0].upper(), params[1:]


class Peer:
    """One scripted user on one server, in all of that server's channels. It notes in which of
    them it sees vesk, from vesk's JOINs and from the names lists it gets when it joins."""

    def __init__(self, server, nick, watcher):
        self.server = server
        self.nick = nick
        self.watcher = watcher  # the peer whose view of vesk's quits is counted
        self.socket = None
        self.buffer = b""
        self.registered = False
        self.vesk_in = set()
        self.next_attempt = 0.0

    def connect(self, selector):
        self.next_attempt = time.monotonic() + RECONNECT_PAUSE
        try:
            self.socket = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
        except OSError:
            self.socket = None
            return
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        selector.register(self.socket, selectors.EVENT_READ, self)
        self.send(b"NICK " + self.nick)
        self.send(b"USER " + self.nick + b" 0 * :Vesk soak peer")

    def drop(self, selector, why):
        if self.socket:
            selector.unregister(self.socket)
            self.socket.close()
            # While its server may not be sent to, it is being killed: that drop is expected.
            if self.server.armed:
                self.server.peer_drops.append(f"{self.nick.decode()}: {why}")
        self.socket = None
        self.registered = False
        self.vesk_in.clear()

    def send(self, line):
        self.socket.sendall(line + b"\r\n")

    def read(self):
        """Handles what arrived; raises ConnectionError when the server closed the connection."""
        data = self.socket.recv(65536)
        if not data:
            raise ConnectionError("closed by the server")
        self.buffer += data
        *lines, self.buffer = self.buffer.split(b"\n")
        for line in lines:
            self.handle(line.rstrip(b"\r"))

    def handle(self, line):
        source, command, params = parse(line)
        vesk = source.lower() == VESK_NICK
        if command == b"PING":
            self.send(b"PONG :" + (params[0] if params else b""))
        elif command == b"001":
            self.registered = True
            self.send(b"JOIN " + b",".join(self.server.channels()))
        elif command == b"433" and not self.registered:
            self.nick += b"_"
            self.send(b"NICK " + self.nick)
        elif command == b"JOIN" and vesk:
            self.vesk_in.add(params[0].lower())
        elif command == b"PART" and vesk:
            self.vesk_in.discard(params[0].lower())
        elif command == b"KICK" and len(params) > 1 and params[1].lower() == VESK_NICK:
            self.vesk_in.discard(params[0].lower())
        elif command == b"QUIT" and vesk:
            self.vesk_in.clear()
            if self.watcher:
                self.server.vesk_quits.append(params[-1].decode(errors="replace") if params else "")
        elif command == b"353" and len(params) > 3:
            if any(name.lstrip(b"@+%~&").lower() == VESK_NICK for name in params[3].split()):
                self.vesk_in.add(params[2].lower())
        elif command == b"ERROR":
            raise ConnectionError(line.decode(errors="replace"))


class Chatter(threading.Thread):
    """Runs every peer in one loop: reconnects them, answers the servers and sends the lines, one
    every 1/rate seconds, each to the next channel where vesk is seen, of a server whose peers
    may send."""

    def __init__(self, servers, peers_per_server, rate, texts):
        super().__init__(daemon=True)
        self.servers = servers
        self.peers = [Peer(server, f"{server.short}peer{i}".encode(), i == 0)
                      for server in servers for i in range(peers_per_server)]
        self.interval = 1.0 / rate
        self.texts = texts
        self.serial = 0
        self.slot = 0
        self.lock = threading.Lock()  # over the servers' tallies of lines sent
        self.halt = threading.Event()
        self.error = None

    def vesk_seen_everywhere(self, server):
        watcher = next(p for p in self.peers if p.server is server and p.watcher)
        return watcher.registered and len(watcher.vesk_in) == CHANNELS_PER_SERVER

    def sent(self):
        with self.lock:
            return sum(len(server.sent) for server in self.servers)

    def run(self):
        selector = selectors.DefaultSelector()
        try:
            self._loop(selector)
        except Exception as error:  # reported by the soak
            self.error = error
        finally:
            for peer in self.peers:
                if peer.socket:
                    try:
                        peer.send(b"QUIT :soak over")
                    except OSError:
                        pass
                peer.drop(selector, "soak over")

    def _loop(self, selector):
        next_send = time.monotonic()
        while not self.halt.is_set():
            now = time.monotonic()
            for peer in self.peers:
                if peer.socket is None and now >= peer.next_attempt:
                    peer.connect(selector)
            for key, _ in selector.select(max(0.0, min(next_send - now, 0.05))):
                peer = key.data
                try:
                    peer.read()
                except OSError as error:  # ConnectionError among them
                    peer.drop(selector, str(error))
            now = time.monotonic()
            if now >= next_send:
                self._send_one(selector)
                # Behind after a stall: carry on at the rate instead of sending a burst.
                next_send = max(next_send + self.interval, now - 0.1)

    def _send_one(self, selector):
        slots = [(server, channel) for server in self.servers for channel in server.channels()]
        for step in range(len(slots)):
            server, channel = slots[(self.slot + step) % len(slots)]
            if not server.armed:
                continue
            senders = [p for p in self.peers if p.server is server and p.registered
                       and channel in p.vesk_in]
            if not senders:
                continue
            self.slot = (self.slot + step + 1) % len(slots)
            peer = senders[self.serial % len(senders)]
            self.serial += 1
            token = b"%s:%d" % (peer.nick, self.serial)
            text = self.texts[self.serial % len(self.texts)]
            try:
                peer.send(b"PRIVMSG " + channel + b" :" + token + b" " + text)
            except OSError as error:
                peer.drop(selector, str(error))
                return
            with self.lock:
                server.sent[token] = channel
            return

    def stop(self):
        self.halt.set()
        self.join(timeout=30)


# The client ----------------------------------------------------------------------------------

class TracedClient(flood.Client):
    """The client, its trace lines on standard output counted by what they say."""

    privmsg_lines = 0  # the trace line "PRIVMSG" is written for every message received

    def _drain(self):
        fd = self.process.stdout.fileno()
        rest = b""
        while True:
            data = os.read(fd, 1 << 20)
            if not data:
                break
            *lines, rest = (rest + data).split(b"\n")
            self.stdout_lines += len(lines)
            self.privmsg_lines += lines.count(b"PRIVMSG")


def start_vesk(build_dir, workdir, servers, lag_seconds, scrollback):
    """vesk with a link to each server that joins its ten channels, in a fresh settings and data
    folder: reconnecting, the lag check and channel logs on."""
    config = Path(workdir) / "config"
    data = Path(workdir) / "data"
    runtime = Path(workdir) / "runtime"
    for folder in (config / "Halvorn", data, runtime):
        folder.mkdir(parents=True)
    runtime.chmod(0o700)
    (config / "Halvorn" / "Pelloran.conf").write_text(
        f"[User]\nNick1={VESK_NICK.decode()}\nUsername=soak\nEmail=soak@example.net\n"
        f"[Options]\nReconnect=1\nLagSeconds={lag_seconds}\nLogChannels=1\n"
        f"ScrollbackLines={scrollback}\n")
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_DATA_HOME=str(data),
               XDG_RUNTIME_DIR=str(runtime))
    if not os.environ.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    # irc://host:port/#a,%23b,%23c: the fragment names the channels, all of them in one JOIN.
    links = [f"irc://127.0.0.1:{server.port}/#" +
             ",".join(c.decode() for c in server.channels()).replace(",#", ",%23")[1:]
             for server in servers]
    client = TracedClient([str(build_dir / "vesk")] + links, env,
                          Path(workdir) / "vesk-stderr.log")
    return client, data


def logged_tokens(data):
    """The first word of every message in vesk's channel logs: the token its peer sent."""
    tokens = set()
    for log in data.rglob("*.log"):
        for line in log.read_bytes().splitlines():
            match = LOG_MESSAGE.match(line)
            if match:
                tokens.add(match.group(1))
    return tokens


# The soak ------------------------------------------------------------------------------------

def mib(kib):
    return kib / 1024


def soak(args, workdir):
    servers = [IrcServer("ngircd", workdir), IrcServer("inspircd", workdir)]
    for server in servers:
        server.start()
    print("# " + ", ".join(f"{s.kind} on 127.0.0.1:{s.port}" for s in servers), flush=True)
    chatter = Chatter(servers, args.peers, args.rate, flood.make_texts(500, random.Random(7)))
    vesk, data = start_vesk(args.build_dir, workdir, servers, args.lag_seconds,
                             args.scrollback)
    problems = []
    try:
        chatter.start()
        deadline = time.monotonic() + REJOIN_TIMEOUT
        while not all(chatter.vesk_seen_everywhere(s) for s in servers):
            if time.monotonic() > deadline or vesk.process.poll() is not None:
                sys.exit("vesk did not join its channels on both servers")
            time.sleep(0.1)
        for server in servers:
            server.armed = True
        start = time.monotonic()
        length = args.minutes * 60
        # Each server is killed once, at different times, both well inside the run.
        kills = {servers[0]: 0.4 * length, servers[1]: 0.6 * length}
        rejoin_waits = {}  # server -> time of its kill, while vesk is not back
        samples = []  # (seconds since start, VmRSS in KiB)
        next_sample = start + SAMPLE_SECONDS
        next_progress = start + 60
        while True:
            now = time.monotonic()
            if vesk.process.poll() is not None:
                problems.append(f"vesk ended with status {vesk.process.returncode}")
                break
            if chatter.error:
                problems.append(f"the peers stopped: {chatter.error}")
                break
            if now >= next_sample:
                samples.append((now - start, vesk.kib("VmRSS")))
                next_sample += SAMPLE_SECONDS
            if now >= start + length:
                break
            for server, at in list(kills.items()):
                if now - start >= at:
                    del kills[server]
                    kill_and_restart(server)
                    rejoin_waits[server] = time.monotonic()
            for server, killed in list(rejoin_waits.items()):
                if chatter.vesk_seen_everywhere(server):
                    del rejoin_waits[server]
                    print(f"  {time.monotonic() - start:5.0f}s vesk is back in its "
                          f"{CHANNELS_PER_SERVER} channels on {server.kind}, "
                          f"{time.monotonic() - killed:.1f} s after the kill", flush=True)
                elif time.monotonic() - killed > REJOIN_TIMEOUT:
                    del rejoin_waits[server]
                    problems.append(f"vesk did not rejoin its channels on {server.kind} within "
                                    f"{REJOIN_TIMEOUT:.0f} s of the restart")
            if now >= next_progress:
                next_progress += 60
                print(f"  {now - start:5.0f}s sent {chatter.sent()}, shown {vesk.privmsg_lines}, "
                      f"RSS {mib(samples[-1][1]):.1f} MiB", flush=True)
            time.sleep(0.1)
        for server in rejoin_waits:
            problems.append(f"the soak ended before vesk was back on {server.kind}")

        for server in servers:
            server.armed = False
        time.sleep(SETTLE_SECONDS)
        with chatter.lock:
            expected = set().union(*(server.sent for server in servers))
        deadline = time.monotonic() + 10  # the logs are written every second
        logged = set()
        while time.monotonic() < deadline:
            logged = logged_tokens(data)
            if vesk.privmsg_lines >= len(expected) and expected <= logged:
                break
            time.sleep(0.5)
        samples.append((time.monotonic() - start, vesk.kib("VmRSS")))
    finally:
        chatter.stop()
        vesk.stop()
        for server in servers:
            server.stop()

    return report(args, servers, vesk, expected, logged, samples, problems)


def report(args, servers, vesk, expected, logged, samples, problems):
    """Prints the figures, the last line the one the soak is known by; returns the exit status."""
    sent = len(expected)
    not_logged = len(expected - logged)
    not_shown = max(0, sent - vesk.privmsg_lines)
    # A line is logged as it is shown, so one not shown is not logged either.
    lost = max(not_logged, not_shown)
    disconnects = sum(len(server.vesk_quits) for server in servers)
    peer_drops = [drop for server in servers for drop in server.peer_drops]
    for server in servers:
        quits = f" ({'; '.join(server.vesk_quits)})" if server.vesk_quits else ""
        print(f"  {server.kind}: {len(server.sent)} lines, {len(set(server.sent) - logged)} not "
              f"logged, vesk quit {len(server.vesk_quits)} times{quits}")
    drops = f" ({'; '.join(peer_drops)})" if peer_drops else ""
    print(f"  shown {vesk.privmsg_lines} (not shown {not_shown}), logged {len(expected & logged)} "
          f"(not logged {not_logged}); peers' own drops besides the restarts: "
          f"{len(peer_drops)}{drops}")
    after_ten = [rss for seconds, rss in samples if seconds >= 600 - SAMPLE_SECONDS / 2]
    from_ten = args.minutes >= 10 and after_ten
    first = after_ten[0] if from_ten else samples[0][1]
    last = samples[-1][1]
    growth = f"{100 * (last - first) / first:+.1f} %" if first > 0 and last > 0 else "n/a"
    print(f"  memory growth from {'the 10-minute' if from_ten else 'the first'} sample to the "
          f"end: {growth}")
    for problem in problems:
        print("  PROBLEM: " + problem)
    print(f"soak: {args.minutes:g} min, {sent} lines, {lost} lost, {disconnects} disconnects, "
          f"RSS {mib(first):.1f} -> {mib(last):.1f} MiB", flush=True)
    return 0 if not problems and lost == 0 and disconnects == 0 else 1


def kill_and_restart(server):
    server.armed = False
    time.sleep(SETTLE_SECONDS)  # what the peers sent reaches vesk first
    server.kill()
    server.start()
    server.armed = True  # its peers send again once they see vesk back
    print(f"  killed {server.kind} (SIGKILL) and started it again on port {server.port}",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=60, help="length of the soak")
    parser.add_argument("--rate", type=float, default=50,
                        help="lines a second, all peers together")
    parser.add_argument("--peers", type=int, default=3, help="peers on each server")
    parser.add_argument("--lag-seconds", type=int, default=30,
                        help="vesk's option LagSeconds (10 at least)")
    # At 50 lines a second every pane holds 1 000 lines within 7 minutes: what grows after the
    # 10-minute sample is then not scrollback.
    parser.add_argument("--scrollback", type=int, default=1000,
                        help="vesk's option ScrollbackLines, the lines each window keeps")
    parser.add_argument("--build-dir", type=Path, default=flood.ROOT / "build-bench")
    parser.add_argument("--no-build", action="store_true", help="use the binary as it is")
    args = parser.parse_args()
    args.build_dir = args.build_dir.resolve()
    if not args.no_build:
        flood.build(args.build_dir)
    with tempfile.TemporaryDirectory(prefix="vesk-soak-") as workdir:
        if os.geteuid() == 0:
            os.chmod(workdir, 0o711)  # ngircd runs as nobody, under this folder
        return soak(args, workdir)


if __name__ == "__main__":
    sys.exit(main())
