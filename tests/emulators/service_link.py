"""glimmer's SSH service on the loopback for the emulator cases: `glimmer --serve 127.0.0.1:0`
started in the case's directory with its host key there, at the seeded time of the raster states,
and the OpenSSH command line a terminal runs to watch it as anyone would: `ssh -p PORT viewer@...`,
no key, the host key taken on first sight into a known-hosts file of the case. The service's log
(one line per connection: address, the way of drawing and the size, how long, how it ended) is
kept in the directory and read back by the case."""

import os
import re
import shlex
import shutil
import subprocess
import time

TOOLS = ["ssh"]
# The service says where it listens once its host key is ready.
LISTENING = re.compile(r"serving on 127\.0\.0\.1:([0-9]+)")
# One connection's line: the address, "MODE COLUMNSxROWS" (or "no picture"), seconds, the end.
CONNECTION = re.compile(r"^glimmer: 127\.0\.0\.1:[0-9]+, (?:(\w+) ([0-9]+)x([0-9]+)|no picture), "
                        r"[0-9.]+ s, (.*)$", re.MULTILINE)
START_S = 15
STOP_S = 10


class ServiceFailure(Exception):
    pass


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)]


class ServiceLink:
    """The service of one case; `command()` is the ssh command line (a shell fragment) of a viewer."""

    def __init__(self, tmp, glimmer, time_of_day, options):
        self.directory = os.path.join(tmp, "service")
        self.glimmer, self.time_of_day, self.options = glimmer, time_of_day, options
        self.log_path = os.path.join(self.directory, "service.log")
        self.process = None
        self.port = None

    def start(self):
        os.makedirs(self.directory, mode=0o700)
        argv = [self.glimmer, "--serve", "127.0.0.1:0", "--host-key", os.path.join(self.directory, "host-key"),
                "--time", self.time_of_day] + self.options
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline and self.process.poll() is None:
            found = LISTENING.search(self.log())
            if found:
                self.port = int(found.group(1))
                return
            time.sleep(0.05)
        raise ServiceFailure(f"glimmer --serve did not start listening: {self.log().strip()[-300:]!r}")

    def log(self):
        with open(self.log_path, errors="replace") as file:
            return file.read()

    def connections(self):
        """Each connection's line so far, as (mode, columns, rows, how it ended); mode None when no
        picture was shown."""
        return [(mode or None, int(columns or 0), int(rows or 0), end)
                for mode, columns, rows, end in CONNECTION.findall(self.log())]

    def await_connections(self, count, seconds):
        deadline = time.monotonic() + seconds
        while len(self.connections()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.connections()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def command(self):
        known = os.path.join(self.directory, "known_hosts")
        # The file in double quotes: ssh splits an option's value at spaces. No configuration of the
        # user's or the system's; the client's own notes (the key added, the connection closed) kept
        # off the screen, which the case compares before and after.
        options = ["-F", "/dev/null", "-p", str(self.port), "-o", "StrictHostKeyChecking=no",
                   "-o", f'UserKnownHostsFile="{known}"', "-o", "BatchMode=yes", "-o", "LogLevel=ERROR"]
        return " ".join(shlex.quote(part) for part in ["ssh"] + options + ["viewer@127.0.0.1"])

    def stop(self):
        """Ends the service as its administrator would; its status, None when it had to be killed."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return None
        return self.process.returncode
