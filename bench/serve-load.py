#!/usr/bin/python3
"""glimmer --serve under a crowd: what one service costs as its viewers grow, and whether it stays
flat as they come and go. The service listens on 127.0.0.1 only, on a port the system chooses,
and every process the bench starts ends by itself (the service with the bench or at the bound,
the clients with their terminal).

Viewers are SSH sessions from python3-asyncssh, many in each client process, each with a pty of
its kind's size and TERM, answering the display's questions as that terminal does (KINDS below:
a plain 256-colour terminal of 80 x 24 and of 200 x 60, a sixel terminal of 100 x 40, kitty),
reading everything sent and answering the device attributes asked after each refresh once it has
read the refresh (the display's flow control). Beside them, up to 50 real OpenSSH clients
(ssh -tt) on pseudo-terminals of the bench's, answering as the plain terminal.

1. A crowd of 10, 100 and 1,000 viewers in the mix, grown in steps: at each, the service's CPU
   (/proc/PID/stat) over SECONDS, its memory (VmRSS, VmHWM), threads and open files, in all and
   per viewer; the viewers that saw no refresh meanwhile (stalled); a new viewer's first picture,
   from the answer that ends its probe to the end of its first refresh, for the crowd's own
   arrivals and for newcomers of each kind joining the running crowd one at a time. The crowd then ends by
   Space, each viewer expecting exit status 0 and its terminal handed back.
2. On a fresh service, 10,000 connect/disconnect cycles (each to its first picture, then gone by
   a disconnect, a dropped connection or Space), the service's memory and open files sampled
   after each tenth with no viewer left: both must stay flat.

Budgets: at every crowd, at most one core of CPU in all and at most 100 MB + 64 KB per viewer at
its peak (MB = 10^6 bytes, KB = 10^3), no viewer stalled; newcomers' first picture within 150 ms
(the median of three of each kind: one sample is at the mercy of a busy machine); over the
cycles, open files back to where they began and memory growing by at most CYCLE_GROWTH_MB after
the first tenth.

    bench/serve-load.py [--quick] [--seconds S] [--cycles N] [--sources N] GLIMMER
    bench/serve-load.py --first-pictures N GLIMMER

--quick: crowds of 10 and 100, 3 s each, 500 cycles. --sources: how many loopback addresses the
clients come from, in turn (default 250, 127.0.1.1 on): the service's limits for one address (8
at once, connections at 1 a second after a burst of 10) then meet 4 viewers of the crowd of 1,000
each, and the cycles at well under a second apart. --first-pictures: only N newcomers of each kind, one at a time on an idle service, each
kind's first pictures in full. Prints a table; exits 1 over budget (or when the service fails,
with what it said), 2 when it cannot measure (asyncssh or ssh missing)."""

import argparse
import asyncio
import ctypes
import fcntl
import json
import os
import re
import resource
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import warnings
from dataclasses import dataclass, field

# asyncssh warns of ciphers its cryptography library deprecates, none of which is used here.
warnings.simplefilter("ignore")
try:
    import asyncssh
except ImportError:
    asyncssh = None

# --- The terminals the viewers play ---------------------------------------------------------------

XTERM_COLOURS_16 = ["000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5",
                    "7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"]


def colour_answer(index):
    """The OSC 4 answer of a 256-colour terminal with xterm's palette."""
    if index < 16:
        red, green, blue = (int(XTERM_COLOURS_16[index][at:at + 2], 16) for at in (0, 2, 4))
    elif index < 232:
        levels = [0, 95, 135, 175, 215, 255]
        cube = index - 16
        red, green, blue = levels[cube // 36], levels[cube // 6 % 6], levels[cube % 6]
    else:
        red = green = blue = 8 + 10 * (index - 232)
    return f"\x1b]4;{index};rgb:{red:02x}{red:02x}/{green:02x}{green:02x}/{blue:02x}{blue:02x}\x1b\\".encode()


@dataclass(frozen=True)
class Kind:
    """One kind of viewer: its window and what its terminal answers (None: no answer), as the
    terminal table in platform/terminal/TerminalProbe.h has them."""
    name: str
    term: str
    columns: int
    rows: int
    cell_px: tuple  # width, height; (0, 0): the window size carries no pixels
    device_attributes: bytes
    kitty: bool
    cell_size: bool
    secondary: bytes
    version: bytes
    openssh: bool = False

    def answers(self):
        width, height = self.cell_px
        return {
            b"\x1b[c": self.device_attributes,
            b"\x1b[>c": self.secondary,
            b"\x1b[>0q": self.version,
            b"\x1b[6n": b"\x1b[1;2R",  # the block symbol moved the cursor one column: UTF-8
            b"\x1b[5n": b"\x1b[0n",
            b"\x1b[16t": f"\x1b[6;{height};{width}t".encode() if self.cell_size else None,
            b"\x1b[14t": f"\x1b[4;{self.rows * height};{self.columns * width}t".encode() if self.cell_size else None,
            b"\x1b[?2;1S": None,  # xterm 379 leaves XTSMGRAPHICS unanswered
            b"\x1b_Gi=31,s=1,v=1,a=q": b"\x1b_Gi=31;OK\x1b\\" if self.kitty else None,
        }


XTERM_SECONDARY = b"\x1b[>41;379;0c"
XTERM_VERSION = b"\x1bP>|XTerm(379)\x1b\\"
PLAIN_ATTRIBUTES = b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"


def plain(name, columns, rows, openssh=False):
    return Kind(name, "xterm-256color", columns, rows, (0, 0), PLAIN_ATTRIBUTES, False, False,
                XTERM_SECONDARY, XTERM_VERSION, openssh)


KINDS = {kind.name: kind for kind in [
    plain("symbols-80x24", 80, 24),
    plain("symbols-200x60", 200, 60),
    # xterm -ti vt340: sixel in the device attributes, the cell size in the window's pixels only
    Kind("sixel-100x40", "xterm-256color", 100, 40, (10, 20), b"\x1b[?63;1;2;4;6;9;15;16;22;28c",
         False, False, XTERM_SECONDARY, XTERM_VERSION),
    Kind("kitty-80x24", "xterm-kitty", 80, 24, (10, 20), b"\x1b[?62;c", True, True, b"\x1b[>1;4000;26c",
         b"\x1bP>|kitty(0.26.5)\x1b\\"),
    plain("openssh-80x24", 80, 24, openssh=True),
]}
# The asyncssh viewers' mix, in turn; the OpenSSH ones come beside it.
MIX = ["symbols-80x24", "symbols-200x60", "sixel-100x40", "kitty-80x24"]
# The mode each kind must be shown in, as the service's log line names it.
MODE_OF = {"symbols-80x24": "symbols 80x24", "symbols-200x60": "symbols 200x60",
           "sixel-100x40": "sixel 100x40", "kitty-80x24": "kitty 80x24", "openssh-80x24": "symbols 80x24"}
MOST_OPENSSH = 50

QUESTIONS = re.compile(rb"\x1b\[(?:c|>c|>0q|6n|5n|16t|14t|\?2;1S|\?2026[hl]|\?1049l)"
                       rb"|\x1b_Gi=31,s=1,v=1,a=q|\x1b\]4;(\d{1,3});\?")
# More than the longest question: one split between two reads is found in the next.
TAIL_BYTES = 32
REFRESH_START, REFRESH_END, LEAVE_SCREEN = b"\x1b[?2026h", b"\x1b[?2026l", b"\x1b[?1049l"


class Terminal:
    """What a viewer's terminal does with the bytes it is sent: answers each question in the order
    asked, counts refreshes, and times the first picture from the answer that ended the probe."""

    def __init__(self, kind, write):
        self.answers = kind.answers()
        self.write = write
        self.tail = b""
        self.bytes = 0
        self.refreshes = 0
        self.refreshing = False
        self.probe_answered = None
        self.first_picture_ms = None
        self.handed_back = False
        self.pictured = asyncio.get_running_loop().create_future()

    def take(self, data):
        now = time.monotonic()
        self.bytes += len(data)
        text = self.tail + data
        seen = len(self.tail)
        replies = []
        for match in QUESTIONS.finditer(text):
            if match.end() <= seen:
                continue
            question = match.group(0)
            if question == REFRESH_START:
                self.refreshing = True
            elif question == REFRESH_END:
                self.refreshing = False
                self.refreshes += 1
                if self.first_picture_ms is None and self.probe_answered is not None:
                    self.first_picture_ms = (now - self.probe_answered) * 1000
                    if not self.pictured.done():
                        self.pictured.set_result(self.first_picture_ms)
            elif question == LEAVE_SCREEN:
                self.handed_back = True
            elif match.group(1) is not None:
                replies.append(colour_answer(int(match.group(1))) if int(match.group(1)) < 256 else b"")
            else:
                replies.append(self.answers[question] or b"")
                if question == b"\x1b[c" and self.refreshes == 0 and not self.refreshing:
                    self.probe_answered = now
        self.tail = text[-TAIL_BYTES:]
        answer = b"".join(replies)
        if answer:
            self.write(answer)


# --- The viewers ------------------------------------------------------------------------------

OPEN_TIMEOUT_S = 20.0
END_TIMEOUT_S = 60.0


class AsyncsshViewer:
    """One SSH connection of its own, with one session on a pty."""

    def __init__(self, kind, source, port):
        self.kind, self.source, self.port = kind, source, port
        self.connection = self.channel = None
        self.terminal = None
        self.exit_status = None
        self.closed = None
        self.asked_to_end = False

    async def open(self):
        loop = asyncio.get_running_loop()
        self.closed = loop.create_future()
        self.terminal = Terminal(self.kind, self.send)
        self.connection = await asyncssh.connect(
            "127.0.0.1", self.port, local_addr=(self.source, 0), username="viewer", known_hosts=None,
            client_keys=None, agent_path=None, config=[], password=None, kbdint_auth=False,
            encryption_algs=["aes128-gcm@openssh.com", "aes128-ctr"])
        width, height = self.kind.cell_px
        viewer = self

        class Session(asyncssh.SSHClientSession):
            def data_received(self, data, _datatype):
                viewer.terminal.take(data)

            def exit_status_received(self, status):
                viewer.exit_status = status

            def connection_lost(self, _exc):
                if not viewer.closed.done():
                    viewer.closed.set_result(True)

        size = (self.kind.columns, self.kind.rows, self.kind.columns * width, self.kind.rows * height)
        self.channel, _ = await self.connection.create_session(Session, term_type=self.kind.term, term_size=size,
                                                               encoding=None)
        return await self.terminal.pictured

    def address(self):
        """The address and port the service's log line names this viewer by."""
        host, port = self.connection.get_extra_info("sockname")[:2]
        return f"{host}:{port}"

    def send(self, data):
        if self.channel is not None and not self.closed.done():
            self.channel.write(data)

    @property
    def lost(self):
        return self.closed is not None and self.closed.done() and not self.asked_to_end

    async def end(self, how):
        """Ends the view: by Space (the view's own end, exit status 0), by a disconnect, or by the
        connection dropped. What went otherwise than expected; "" when nothing did."""
        self.asked_to_end = True
        if self.connection is None:
            return "never connected"
        if how == "space":
            self.send(b" ")
            try:
                await asyncio.wait_for(asyncio.shield(self.closed), END_TIMEOUT_S)
            except asyncio.TimeoutError:
                self.connection.abort()
                return f"{self.kind.name}: not closed {END_TIMEOUT_S:.0f} s after Space"
            self.connection.close()
            return after_space(self.kind, self.exit_status, self.terminal)
        if how == "close":
            self.connection.close()
        else:
            self.connection.abort()
        try:
            await asyncio.wait_for(self.connection.wait_closed(), END_TIMEOUT_S)
        except asyncio.TimeoutError:
            return f"{self.kind.name}: the connection was not closed within {END_TIMEOUT_S:.0f} s"
        return ""


def after_space(kind, exit_status, terminal):
    """What was wrong with a view ended by Space: its exit status, its terminal not handed back."""
    wrong = ([] if exit_status == 0 else [f"exit status {exit_status}"]) + \
        ([] if terminal.handed_back else ["the alternate screen not left"])
    return f"{kind.name} ended by Space: " + ", ".join(wrong) if wrong else ""


class OpensshViewer:
    """The real OpenSSH client on a pseudo-terminal the bench plays."""

    def __init__(self, kind, source, port):
        self.kind, self.source, self.port = kind, source, port
        self.process = None
        self.master = -1
        self.terminal = None
        self.closed = None
        self.asked_to_end = False

    async def open(self):
        loop = asyncio.get_running_loop()
        self.closed = loop.create_future()
        self.terminal = Terminal(self.kind, self.send)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.kind.rows, self.kind.columns, 0, 0))
        command = [shutil.which("ssh"), "-tt", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                   "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                   "-b", self.source, "-p", str(self.port), "viewer@127.0.0.1"]
        environment = dict(os.environ, TERM=self.kind.term)
        # Its own session with the pty as its terminal: it hangs up when the bench goes.
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=environment,
                                        start_new_session=True,
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        os.set_blocking(self.master, False)
        loop.add_reader(self.master, self.readable)
        return await self.terminal.pictured

    def readable(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            asyncio.get_running_loop().remove_reader(self.master)
            if not self.closed.done():
                self.closed.set_result(True)
            return
        self.terminal.take(data)

    def drain(self):
        """What the client wrote last, before it ended, is still in the pty: the hand-back."""
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.terminal.take(data)

    def address(self):
        return f"{self.source} by ssh {self.process.pid}"

    def send(self, data):
        try:
            os.write(self.master, data)
        except OSError:
            pass

    @property
    def lost(self):
        return self.closed is not None and self.closed.done() and not self.asked_to_end

    async def end(self, how):
        self.asked_to_end = True
        if self.process is None:
            return "never started"
        if how == "space":
            self.send(b" ")
        elif how == "close":
            self.process.terminate()
        else:
            self.process.kill()
        deadline = time.monotonic() + END_TIMEOUT_S
        while self.process.poll() is None and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.master >= 0:
            asyncio.get_running_loop().remove_reader(self.master)
            self.drain()
            os.close(self.master)
            self.master = -1
        return after_space(self.kind, self.process.returncode, self.terminal) if how == "space" else ""


def tally(ends):
    """How many ends went wrong each way (an exception as its type)."""
    counts = {}
    for end in ends:
        said = f"{type(end).__name__} {end}" if isinstance(end, BaseException) else end
        if said:
            counts[said] = counts.get(said, 0) + 1
    return counts


def viewer_of(kind_name, source, port):
    kind = KINDS[kind_name]
    return (OpensshViewer if kind.openssh else AsyncsshViewer)(kind, source, port)


# --- A client process: many viewers on one event loop, told what to do on its standard input ---

class Worker:
    def __init__(self, port):
        self.port = port
        self.viewers = []
        self.refreshes_seen = {}

    async def open_one(self, kind_name, source, at_once):
        viewer = viewer_of(kind_name, source, self.port)
        async with at_once:
            try:
                latency = await asyncio.wait_for(viewer.open(), OPEN_TIMEOUT_S)
            except Exception as error:  # noqa: BLE001 (every way of failing is said)
                if viewer.closed is not None and not viewer.closed.done():
                    viewer.closed.set_result(True)
                await self.drop(viewer)
                return viewer, None, f"{kind_name} from {source}: {type(error).__name__} {error}".strip()
        return viewer, latency, None

    async def drop(self, viewer):
        try:
            await viewer.end("abort")
        except Exception:  # noqa: BLE001 (a viewer that never opened has nothing to end)
            pass

    async def open(self, viewers, at_once):
        semaphore = asyncio.Semaphore(at_once)
        results = await asyncio.gather(*(self.open_one(kind, source, semaphore) for kind, source in viewers))
        latencies, failed = {}, []
        for (viewer, latency, problem), (kind, _) in zip(results, viewers):
            if problem:
                failed.append(problem)
            else:
                self.viewers.append(viewer)
                latencies.setdefault(kind, []).append(round(latency, 1))
        return {"latency_ms": latencies, "failed": failed}

    def status(self):
        alive = [viewer for viewer in self.viewers if not viewer.lost]
        stalled = sum(1 for viewer in alive
                      if viewer.terminal.refreshes == self.refreshes_seen.get(id(viewer), -1))
        self.refreshes_seen = {id(viewer): viewer.terminal.refreshes for viewer in alive}
        times = os.times()
        return {"alive": len(alive), "lost": len(self.viewers) - len(alive), "stalled": stalled,
                "bytes": sum(viewer.terminal.bytes for viewer in self.viewers),
                "cpu_s": times.user + times.system}

    async def end_all(self, how):
        viewers, self.viewers = self.viewers, []
        results = await asyncio.gather(*(viewer.end(how) for viewer in viewers), return_exceptions=True)
        return {"ended": len(viewers), "wrong": tally(results)}

    async def leave(self, how):
        """The viewer opened last goes."""
        viewer = self.viewers.pop()
        return {"wrong": tally([await viewer.end(how)])}

    async def cycles(self, count, at_once, kinds, sources, ways):
        semaphore = asyncio.Semaphore(at_once)
        latencies, failed, ends, ways_of = [], [], [], {}

        async def cycle(number):
            viewer, latency, problem = await self.open_one(kinds[number % len(kinds)],
                                                           sources[number % len(sources)], semaphore)
            if problem:
                failed.append(problem)
                return
            latencies.append(latency)
            # Every kind goes every way in turn.
            way = ways[number // len(kinds) % len(ways)]
            ways_of[viewer.address()] = way
            ends.append(await viewer.end(way))

        await asyncio.gather(*(cycle(number) for number in range(count)))
        return {"latency_ms": [round(latency, 1) for latency in latencies], "failed": failed[:5],
                "failures": len(failed), "wrong": tally(ends), "ways": ways_of}

    async def serve(self):
        loop = asyncio.get_running_loop()
        commands = asyncio.StreamReader(limit=1 << 24)
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(commands), sys.stdin)
        while line := await commands.readline():
            command = json.loads(line)
            what = command.pop("do")
            if what == "open":
                reply = await self.open(**command)
            elif what == "status":
                reply = self.status()
            elif what == "end":
                reply = await self.end_all(**command)
            elif what == "leave":
                reply = await self.leave(**command)
            else:
                reply = await self.cycles(**command)
            sys.stdout.write(json.dumps(reply) + "\n")
            sys.stdout.flush()
        await self.end_all("abort")


def worker_main(port, bound_s):
    # The bench gone, its clients go too: at the latest at the bound.
    signal.alarm(bound_s)
    asyncio.run(Worker(port).serve())


# --- The bench's side: the service, the client processes, the figures --------------------------

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PR_SET_PDEATHSIG = 1
# Each client process holds at most this many viewers, and opens this many at once.
VIEWERS_PER_WORKER = 250
OPENING_AT_ONCE = 8
SETTLE_S = 3.0
NEWCOMER_BUDGET_MS = 150
# Newcomers of each kind, one after the other: the median of their first pictures is held.
NEWCOMERS = 3
CPU_BUDGET_CORES = 1.0
MEMORY_BUDGET_BASE_B = 100e6
MEMORY_BUDGET_PER_VIEWER_B = 64e3
# Over the cycles after the first tenth, which warms the allocator up (an arena for each thread
# of the viewers there at once): more than this is a leak.
CYCLE_GROWTH_MB = 4.0
# The ways a cycle's viewer goes, in turn: mostly gone at once, every tenth by Space.
CYCLE_WAYS = ["close", "abort", "close", "abort", "close", "abort", "close", "abort", "close", "space"]
CYCLES_AT_ONCE = 8


class Failure(Exception):
    pass


def raise_open_files(most):
    """Lets the bench and what it starts hold `most` files: the service a few per viewer, the
    client processes one or two. Says so when the system allows fewer."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= most:
        return
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (most, max(most, hard)))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        note(f"only {hard} open files are allowed here, not {most}: the largest crowd may run out")


def note(line):
    """Progress, on the standard error: a run takes minutes."""
    print(f"serve-load.py: {line}", file=sys.stderr, flush=True)


def ends_with_the_bench(bound_s):
    """Run in the service before it starts: it ends when the bench does, or at the bound."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    signal.alarm(bound_s)


class Service:
    def __init__(self, program, directory, name, bound_s):
        self.log_path = os.path.join(directory, f"{name}.log")
        self.log = open(self.log_path, "w+b")
        environment = dict(os.environ, XDG_STATE_HOME=os.path.join(directory, "state"))
        self.process = subprocess.Popen([program, "--serve", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, env=environment,
                                        preexec_fn=lambda: ends_with_the_bench(bound_s))
        self.pid = self.process.pid
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            found = re.search(rb"serving on 127\.0\.0\.1:(\d+)", self.said())
            if found:
                self.port = int(found.group(1))
                return
            self.check_running()
            time.sleep(0.05)
        raise Failure(f"the service did not say it listens within 10 s: {self.said().decode(errors='replace')}")

    def said(self):
        with open(self.log_path, "rb") as file:
            return file.read()

    def check_running(self):
        status = self.process.poll()
        if status is not None:
            how = f"signal {-status}" if status < 0 else f"status {status}"
            tail = self.said().decode(errors="replace").splitlines()[-15:]
            raise Failure(f"the service ended by itself ({how}); it said:\n  " + "\n  ".join(tail))

    def cpu_s(self):
        with open(f"/proc/{self.pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def thread_cpu_s(self):
        """Each thread's CPU time, by its id."""
        times = {}
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{task}/stat") as file:
                    fields = file.read().rsplit(")", 1)[1].split()
            except OSError:
                continue  # a thread that ended meanwhile
            times[int(task)] = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        return times

    def memory(self):
        """VmRSS, VmHWM in bytes and the threads."""
        values = {}
        with open(f"/proc/{self.pid}/status") as file:
            for line in file:
                name, _, value = line.partition(":")
                values[name] = value.split()
        return int(values["VmRSS"][0]) * 1024, int(values["VmHWM"][0]) * 1024, int(values["Threads"][0])

    def open_files(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def modes_shown(self):
        """How many viewers the log lines say were shown in each mode."""
        counts = {}
        for found in re.finditer(rb"^glimmer: [0-9.]+:\d+, ([a-z]+ \d+x\d+), ", self.said(), re.MULTILINE):
            counts[found.group(1).decode()] = counts.get(found.group(1).decode(), 0) + 1
        return counts

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Clients:
    """The client processes, each told its part of every step and answering it at once."""

    def __init__(self, count, port, bound_s):
        script = os.path.abspath(__file__)
        self.processes = [subprocess.Popen([sys.executable, script, "--worker", str(port), str(bound_s)],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                          for _ in range(count)]

    def ask(self, commands, timeout_s):
        """Sends each process its command (None: nothing) and gathers the replies."""
        waiting = {}
        for process, command in zip(self.processes, commands):
            if command is not None:
                process.stdin.write(json.dumps(command).encode() + b"\n")
                process.stdin.flush()
                waiting[process.stdout.fileno()] = process
        replies = {}
        deadline = time.monotonic() + timeout_s
        while len(replies) < len(waiting):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd for fd in waiting if fd not in replies], [], [], max(left, 0))
            if not ready:
                raise Failure(f"the clients did not answer within {timeout_s:.0f} s")
            for fd in ready:
                line = waiting[fd].stdout.readline()
                if not line:
                    raise Failure("a client process ended early")
                replies[fd] = json.loads(line)
        return [replies.get(process.stdout.fileno()) for process in self.processes]

    def all(self, command, timeout_s):
        return self.ask([dict(command)] * len(self.processes), timeout_s)

    def stop(self):
        for process in self.processes:
            try:
                process.stdin.close()
            except OSError:
                pass
        for process in self.processes:
            try:
                process.wait(END_TIMEOUT_S + 10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def sources_of(count):
    return [f"127.0.1.{1 + index}" for index in range(count)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else -1


@dataclass
class Crowd:
    viewers: int
    kinds: dict
    cpu_cores: float = 0
    rss_b: int = 0
    hwm_b: int = 0
    threads: int = 0
    files: int = 0
    stalled: int = 0
    lost: int = 0
    arrivals_ms: list = field(default_factory=list)
    newcomers_ms: dict = field(default_factory=dict)
    newcomers_worst_ms: float = -1
    newcomers_all: dict = field(default_factory=dict)
    client_cores: float = 0
    main_thread_cores: float = 0
    busiest_thread_cores: float = 0
    failed: list = field(default_factory=list)


class Bench:
    def __init__(self, arguments, directory):
        self.arguments = arguments
        self.directory = directory
        self.sources = sources_of(arguments.sources)
        self.next_source = 0
        self.problems = []

    def take_sources(self, count):
        taken = [self.sources[(self.next_source + index) % len(self.sources)] for index in range(count)]
        self.next_source += count
        return taken

    def grow(self, clients, levels):
        """The crowd at each level, grown from the one before."""
        rows, kinds_now, openssh_now = [], {}, 0
        baseline_rss = None
        for level in levels:
            openssh = min(MOST_OPENSSH, level // 2) - openssh_now
            added = ["openssh-80x24"] * openssh
            mixed_before = sum(count for kind, count in kinds_now.items() if kind != "openssh-80x24")
            mixed = level - sum(kinds_now.values()) - openssh
            added += [MIX[(mixed_before + index) % len(MIX)] for index in range(mixed)]
            openssh_now += openssh
            for kind in added:
                kinds_now[kind] = kinds_now.get(kind, 0) + 1
            if baseline_rss is None:
                baseline_rss = self.service.memory()[0]
                self.baseline = (baseline_rss, self.service.open_files())
            row = Crowd(level, dict(kinds_now))
            note(f"{len(added)} viewers join, {level} in all")
            self.open(clients, added, row)
            note(f"{level} viewers: measuring for {self.arguments.seconds:.0f} s, then newcomers")
            time.sleep(SETTLE_S if not self.arguments.quick else 1.0)
            self.measure(clients, row)
            self.newcomers(clients, row)
            rows.append(row)
            self.service.check_running()
        return rows

    def open(self, clients, kinds, row):
        shares = [[] for _ in clients.processes]
        for index, (kind, source) in enumerate(zip(kinds, self.take_sources(len(kinds)))):
            shares[index % len(shares)].append([kind, source])
        started = time.monotonic()
        replies = clients.ask([{"do": "open", "viewers": share, "at_once": OPENING_AT_ONCE} if share else None
                               for share in shares], 60 + len(kinds) * 0.5)
        self.opening_s = time.monotonic() - started
        for reply in replies:
            if reply is None:
                continue
            row.failed += reply["failed"]
            for latencies in reply["latency_ms"].values():
                row.arrivals_ms += latencies
        self.service.check_running()

    def measure(self, clients, row):
        before = clients.all({"do": "status"}, 30)
        cpu_before, threads_before, started = self.service.cpu_s(), self.service.thread_cpu_s(), time.monotonic()
        time.sleep(self.arguments.seconds)
        elapsed = time.monotonic() - started
        row.cpu_cores = (self.service.cpu_s() - cpu_before) / elapsed
        threads_after = self.service.thread_cpu_s()
        main = self.service.pid
        row.main_thread_cores = (threads_after.get(main, 0) - threads_before.get(main, 0)) / elapsed
        row.busiest_thread_cores = max((after - threads_before.get(task, 0)) / elapsed
                                       for task, after in threads_after.items())
        row.rss_b, row.hwm_b, row.threads = self.service.memory()
        row.files = self.service.open_files()
        after = clients.all({"do": "status"}, 30)
        row.stalled = sum(status["stalled"] for status in after)
        row.lost = sum(status["lost"] for status in after)
        row.client_cores = max((late["cpu_s"] - early["cpu_s"]) / elapsed for late, early in zip(after, before))

    def newcomers(self, clients, row, count=NEWCOMERS):
        """`count` viewers of each kind join the running crowd, one at a time, each leaving again
        before the next comes; the median of each kind's first pictures."""
        others = [None] * (len(clients.processes) - 1)
        for kind in MIX + ["openssh-80x24"]:
            latencies = []
            for _ in range(count):
                reply = clients.ask([{"do": "open", "viewers": [[kind, self.take_sources(1)[0]]], "at_once": 1}] +
                                    others, 60)[0]
                row.failed += reply["failed"]
                latencies += reply["latency_ms"].get(kind, [])
                if not reply["failed"]:
                    clients.ask([{"do": "leave", "how": "abort"}] + others, 30)
                row.newcomers_worst_ms = max([row.newcomers_worst_ms] + latencies)
            row.newcomers_ms[kind] = statistics.median(latencies) if latencies else -1
            row.newcomers_all[kind] = sorted(latencies)

    def crowd(self):
        levels = [10, 100] if self.arguments.quick else [10, 100, 1000]
        self.service = Service(self.arguments.glimmer, self.directory, "crowd", self.arguments.bound)
        workers = max(1, -(-levels[-1] // VIEWERS_PER_WORKER))
        clients = Clients(workers, self.service.port, self.arguments.bound)
        try:
            time.sleep(1.0)
            rows = self.grow(clients, levels)
            note("the crowd ends by Space")
            ends = clients.all({"do": "end", "how": "space"}, END_TIMEOUT_S + 30)
            self.ended_by_space = sum(reply["ended"] for reply in ends)
            self.space_wrong = merged(reply["wrong"] for reply in ends)
            self.after_crowd = self.settled_files()
            self.modes = self.service.modes_shown()
            self.service.check_running()
        finally:
            clients.stop()
            self.service.stop()
        return rows

    def first_pictures(self):
        """Only newcomers, on an idle service: each kind's first pictures, one viewer at a time."""
        self.service = Service(self.arguments.glimmer, self.directory, "first-pictures", self.arguments.bound)
        clients = Clients(1, self.service.port, self.arguments.bound)
        row = Crowd(0, {})
        try:
            time.sleep(1.0)
            self.newcomers(clients, row, self.arguments.first_pictures)
            self.service.check_running()
        finally:
            clients.stop()
            self.service.stop()
        over = []
        for kind, latencies in row.newcomers_all.items():
            print(f"{kind:>15}: median {row.newcomers_ms[kind]:.0f} ms of " + " ".join(f"{ms:.0f}" for ms in latencies))
            if row.newcomers_ms[kind] < 0 or row.newcomers_ms[kind] > NEWCOMER_BUDGET_MS:
                over.append(f"{kind}: first pictures after {row.newcomers_ms[kind]:.0f} ms (median) > "
                            f"{NEWCOMER_BUDGET_MS}")
        return over + [f"{problem}" for problem in row.failed[:1]]

    def held_long(self, ways):
        """The service's log lines of cycles' viewers it held for more than 10 s after they went,
        each with how the viewer went."""
        held = []
        for line in self.service.said().decode(errors="replace").splitlines():
            found = re.match(r"glimmer: ([0-9.]+:\d+), .*, ([0-9.]+) s, ", line)
            if found and float(found.group(2)) > 10:
                held.append(f"{line} (the viewer went by {ways.get(found.group(1), 'an unknown way')})")
        return held

    def settled_files(self):
        """The service's open files once the viewers that went are let go (a few seconds at most)."""
        deadline = time.monotonic() + 10
        files = self.service.open_files()
        while files > self.baseline[1] and time.monotonic() < deadline:
            time.sleep(0.2)
            files = self.service.open_files()
        return files

    def cycle(self):
        """Connect/disconnect cycles on a fresh service, in tenths, sampled after each."""
        self.service = Service(self.arguments.glimmer, self.directory, "cycles", self.arguments.bound)
        clients = Clients(2, self.service.port, self.arguments.bound)
        samples, latencies, failures, wrong, examples, ways = [], [], 0, {}, [], {}
        try:
            time.sleep(1.0)
            self.baseline = (self.service.memory()[0], self.service.open_files())
            tenth = max(1, self.arguments.cycles // 10)
            done = 0
            started = time.monotonic()
            while done < self.arguments.cycles:
                count = min(tenth, self.arguments.cycles - done)
                halves = [count // 2, count - count // 2]
                commands = [{"do": "cycles", "count": half, "at_once": CYCLES_AT_ONCE // 2,
                             "kinds": MIX, "sources": self.take_sources(min(half, len(self.sources)) or 1),
                             "ways": CYCLE_WAYS} for half in halves]
                for reply in clients.ask(commands, 60 + count * 1.0):
                    latencies += reply["latency_ms"]
                    failures += reply["failures"]
                    wrong = merged([wrong, reply["wrong"]])
                    ways.update(reply["ways"])
                    examples += reply["failed"]
                done += count
                note(f"{done} of {self.arguments.cycles} cycles")
                files = self.settled_files()
                rss = self.service.memory()[0]
                samples.append((done, rss, files))
                self.service.check_running()
            elapsed = time.monotonic() - started
            held = self.held_long(ways)
        finally:
            clients.stop()
            self.service.stop()
        return dict(samples=samples, latencies=latencies, failures=failures, wrong=wrong, held=held,
                    examples=examples[:5], elapsed_s=elapsed, baseline=self.baseline)


def merged(tallies):
    counts = {}
    for tally_of_one in tallies:
        for said, count in tally_of_one.items():
            counts[said] = counts.get(said, 0) + count
    return counts


def described(tallied):
    return "; ".join(f"{count} x {said}" for said, count in sorted(tallied.items(), key=lambda item: -item[1]))


def mb(value):
    return f"{value / 1e6:.1f}"


def report_crowds(rows, bench):
    """The table of the crowds; the budgets they are over."""
    over = []
    baseline_rss = bench.baseline[0]
    print(f"service with no viewer: {mb(baseline_rss)} MB resident, {bench.baseline[1]} open files")
    print()
    header = (f"{'viewers':>7} {'CPU':>6} {'CPU/viewer':>10} {'RSS':>7} {'peak':>7} {'budget':>7} "
              f"{'RSS/viewer':>10} {'threads':>7} {'files':>6} {'stalled':>7} {'lost':>5} "
              f"{'arrivals ms':>20} {'newcomers ms':>14} {'clients':>7}")
    print(header)
    print(f"{'':>7} {'cores':>6} {'ms/s':>10} {'MB':>7} {'MB':>7} {'MB':>7} {'KB':>10} {'':>7} {'':>6} "
          f"{'':>7} {'':>5} {'median/p95/max':>20} {'median/worst':>14} {'cores':>7}")
    for row in rows:
        budget_b = MEMORY_BUDGET_BASE_B + MEMORY_BUDGET_PER_VIEWER_B * row.viewers
        arrivals = (f"{statistics.median(row.arrivals_ms):.0f}/{percentile(row.arrivals_ms, 0.95):.0f}/"
                    f"{max(row.arrivals_ms):.0f}" if row.arrivals_ms else "-")
        newcomers = f"{max(row.newcomers_ms.values(), default=-1):.0f}/{row.newcomers_worst_ms:.0f}"
        print(f"{row.viewers:>7} {row.cpu_cores:>6.2f} {row.cpu_cores * 1000 / row.viewers:>10.2f} "
              f"{mb(row.rss_b):>7} {mb(row.hwm_b):>7} {mb(budget_b):>7} "
              f"{(row.rss_b - baseline_rss) / 1e3 / row.viewers:>10.0f} {row.threads:>7} {row.files:>6} "
              f"{row.stalled:>7} {row.lost:>5} {arrivals:>20} {newcomers:>14} {row.client_cores:>7.2f}")
        if row.cpu_cores > CPU_BUDGET_CORES:
            over.append(f"{row.viewers} viewers: {row.cpu_cores:.2f} cores of CPU > {CPU_BUDGET_CORES}")
        if row.hwm_b > budget_b:
            over.append(f"{row.viewers} viewers: a peak of {mb(row.hwm_b)} MB > {mb(budget_b)} MB")
        if row.stalled or row.lost:
            over.append(f"{row.viewers} viewers: {row.stalled} saw no refresh in {bench.arguments.seconds} s, "
                        f"{row.lost} lost their connection")
        if row.failed:
            over.append(f"{row.viewers} viewers: {len(row.failed)} could not join, as {row.failed[0]}")
        for kind, latency in row.newcomers_ms.items():
            if latency < 0 or latency > NEWCOMER_BUDGET_MS:
                over.append(f"{row.viewers} viewers: newcomers ({kind}) saw their first picture after "
                            f"{latency:.0f} ms (median) > {NEWCOMER_BUDGET_MS}")
        print(f"{'':>7} the service's main thread {row.main_thread_cores:.2f} cores, its busiest "
              f"{row.busiest_thread_cores:.2f}")
        if row.client_cores > 0.9:
            print(f"  (a client process was busy {row.client_cores:.2f} of a core: the clients may have "
                  "held the service back)")
    print()
    last = rows[-1]
    print(f"the crowd at {last.viewers}: " + ", ".join(f"{count} {kind}" for kind, count in last.kinds.items()))
    print("newcomers' first picture, median ms: " +
          ", ".join(f"{kind} {latency:.0f}" for kind, latency in last.newcomers_ms.items()))
    wrong = sum(bench.space_wrong.values())
    print(f"ended by Space: {bench.ended_by_space}, {wrong} not with exit status 0 and the terminal handed back; "
          f"open files after: {bench.after_crowd} (with none: {bench.baseline[1]})")
    if wrong:
        over.append(f"{wrong} of {bench.ended_by_space} viewers ended by Space not as expected: "
                    f"{described(bench.space_wrong)}")
    if bench.after_crowd > bench.baseline[1]:
        over.append(f"the service kept {bench.after_crowd - bench.baseline[1]} open files after the crowd went")
    expected = {}
    for kind, count in last.kinds.items():
        expected[MODE_OF[kind]] = expected.get(MODE_OF[kind], 0) + count
    modes = bench.modes
    print("modes in the service's log: " + ", ".join(f"{count} {mode}" for mode, count in sorted(modes.items())))
    for mode, count in expected.items():
        if modes.get(mode, 0) < count:
            over.append(f"the log shows {modes.get(mode, 0)} viewers in {mode}, not the {count} played so")
    return over


def report_cycles(result, arguments):
    over = []
    samples = result["samples"]
    baseline_rss, baseline_files = result["baseline"]
    print()
    print(f"{'cycles':>7} {'RSS MB':>7} {'files':>6}     (with no viewer: {mb(baseline_rss)} MB, "
          f"{baseline_files} files)")
    for done, rss, files in samples:
        print(f"{done:>7} {mb(rss):>7} {files:>6}")
    latencies = result["latencies"]
    rate = samples[-1][0] / result["elapsed_s"] if result["elapsed_s"] else 0
    print(f"{rate:.0f} cycles/s; first picture median {statistics.median(latencies) if latencies else -1:.0f} ms, "
          f"p95 {percentile(latencies, 0.95):.0f} ms; {result['failures']} failed to join, "
          f"{sum(result['wrong'].values())} did not end as expected")
    growth_mb = (samples[-1][1] - samples[0][1]) / 1e6
    if growth_mb > CYCLE_GROWTH_MB:
        over.append(f"memory grew by {growth_mb:.1f} MB over cycles {samples[0][0]} to {samples[-1][0]} "
                    f"> {CYCLE_GROWTH_MB}")
    if samples[-1][2] > baseline_files:
        over.append(f"{samples[-1][2] - baseline_files} open files more after {samples[-1][0]} cycles")
    held = [done for done, _, files in samples if files > baseline_files]
    if held:
        over.append(f"viewers gone still held open files 10 s later, after cycles {', '.join(map(str, held))}")
    for line in result["held"]:
        print(f"held long: {line}")
    if result["held"]:
        over.append(f"the service held {len(result['held'])} viewers for more than 10 s after they went (above)")
    if result["failures"]:
        over.append(f"{result['failures']} of {arguments.cycles} cycles could not join, as {result['examples'][0]}")
    if result["wrong"]:
        over.append(f"{sum(result['wrong'].values())} cycles did not end as expected: {described(result['wrong'])}")
    return over


def main():
    parser = argparse.ArgumentParser(description="glimmer --serve under a crowd (bench/serve-budget.sh)")
    parser.add_argument("glimmer")
    parser.add_argument("--quick", action="store_true", help="crowds of 10 and 100, 3 s each, 500 cycles")
    parser.add_argument("--seconds", type=float, help="how long each crowd is measured (default 10)")
    parser.add_argument("--cycles", type=int, help="connect/disconnect cycles (default 10000)")
    parser.add_argument("--sources", type=int, default=250, help="client addresses 127.0.1.1 on (1-254)")
    parser.add_argument("--bound", type=int, default=3600, help="seconds after which everything ends")
    parser.add_argument("--first-pictures", type=int, metavar="N",
                        help="only N newcomers of each kind on an idle service, their first pictures")
    arguments = parser.parse_args()
    arguments.seconds = arguments.seconds or (3.0 if arguments.quick else 10.0)
    arguments.cycles = arguments.cycles if arguments.cycles is not None else 500 if arguments.quick else 10000
    if not 1 <= arguments.sources <= 254 or arguments.cycles < 500:
        parser.error("--sources is 1 to 254, --cycles at least 500")
    if asyncssh is None:
        print("serve-load.py: python3-asyncssh is missing (scripts/install-deps.sh --tests installs it)")
        return 2
    if shutil.which("ssh") is None:
        print("serve-load.py: the OpenSSH client is missing (scripts/install-deps.sh --tests installs it)")
        return 2
    if not os.access(arguments.glimmer, os.X_OK):
        print(f"serve-load.py: no program {arguments.glimmer}")
        return 2
    raise_open_files(16384)
    directory = tempfile.mkdtemp(prefix="glimmer-serve-load.")
    bench = Bench(arguments, directory)
    try:
        if arguments.first_pictures:
            over = bench.first_pictures()
        else:
            rows = bench.crowd()
            cycles = bench.cycle()
            over = report_crowds(rows, bench) + report_cycles(cycles, arguments)
    except Failure as failure:
        print(f"serve-load.py: {failure} (the service's log is in {directory})")
        return 1
    for line in over:
        print(f"OVER BUDGET: {line}")
    if over:
        print(f"(the service's log is in {directory})")
        return 1
    shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--worker":
        worker_main(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit(main())
