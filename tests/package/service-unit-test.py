#!/usr/bin/python3
"""The systemd unit the package ships for the SSH service, glimmer-serve.service, and the drop-in
that puts it on port 22 (debian/glimmer.glimmer-serve.service, debian/glimmer-serve-port-22.conf).

    service-unit-test.py check SOURCE_DIR
        systemd-analyze security --offline=yes rates the unit, alone and with the drop-in, at an
        exposure of at most 2.0; systemd-analyze verify, in a scratch root laid out as the package
        installs it, finds nothing to say about either (a key it does not know, a value it cannot
        read, a program or manual page that is not there). The drop-in changes no more than a low
        port takes, and the README shows it as shipped.
    service-unit-test.py run SOURCE_DIR PROGRAM
        runs the unit's own command line (only its address made 127.0.0.1:0) in the unit's sandbox
        as bubblewrap and seccomp rebuild it without a service manager: a user that owns nothing but
        the state directory, the rest of the file system read-only, a private /dev, /tmp and home,
        the unit's system call filter, its address families and its ban on writable code. A real
        OpenSSH client on a pseudo-terminal gets the picture there, Space ends its view with status
        0, the host key is made in the state directory with mode 0600, and SIGTERM ends the service.

Not rebuilt: the memory, task and file limits (cgroups and rlimits, which one viewer is far from),
/proc cut down to processes, the device list of the control group and the denied clock and kernel
interfaces, which nothing in the service reaches for. bubblewrap's user namespace maps the one uid,
as PrivateUsers= does.

Exits 0 when all holds, 1 when something does not (saying what), 77 (skipped, saying why) when a
tool is missing or the machine cannot build the sandbox: scripts/install-deps.sh --tests installs
the tools."""

import errno
import fcntl
import os
import pty
import pwd
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIPPED = 77
MOST_EXPOSURE = 2.0
UNIT_NAME = "glimmer-serve.service"
PROGRAM_PATH = "/usr/games/glimmer"
# A uid of the range systemd makes DynamicUser= users in (61184 to 65519), an account of no one.
DYNAMIC_UID = 63000
# What the service manager gives a DynamicUser= service: its user's home is /.
MANAGER_ENVIRONMENT = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin", "HOME": "/",
                       "LANG": "C.UTF-8"}
CLIENT_COLUMNS, CLIENT_ROWS = 80, 24
# The symbols' sky, which every picture of the tree starts with.
SKY_CELLS = b"\x1b[46m"


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def unit_file(source):
    return os.path.join(source, "debian", "glimmer.glimmer-serve.service")


def drop_in_file(source):
    return os.path.join(source, "debian", "glimmer-serve-port-22.conf")


def need(command):
    found = shutil.which(command)
    if found is None:
        raise Skipped(f"{command} is not installed (scripts/install-deps.sh --tests installs it)")
    return found


def service_settings(path):
    """The [Service] section's settings in order, each (key, value): a key may come more than once."""
    settings = []
    section = None
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line.strip("[]")
            elif section == "Service":
                key, _, value = line.partition("=")
                settings.append((key.strip(), value.strip()))
    return settings


def last_value(settings, key, default=""):
    values = [value for name, value in settings if name == key]
    return values[-1] if values else default


# --- check: what systemd-analyze says of the unit ---------------------------------------------


def scratch_root(work, source):
    """A root laid out as the installed package and the service manager's own units leave it."""
    root = os.path.join(work, "root")
    units = os.path.join(root, "lib", "systemd", "system")
    os.makedirs(units)
    shutil.copy(unit_file(source), os.path.join(units, UNIT_NAME))
    # The targets and slices the unit is ordered after and started in, from the manager here.
    manager_units = "/lib/systemd/system"
    for name in sorted(os.listdir(manager_units)) if os.path.isdir(manager_units) else []:
        if name.endswith((".target", ".slice")):
            shutil.copy(os.path.join(manager_units, name), units, follow_symlinks=True)
    if not os.path.exists(os.path.join(units, "sysinit.target")):
        raise Skipped("this machine has no systemd units in /lib/systemd/system to verify against")
    games = os.path.join(root, PROGRAM_PATH.lstrip("/"))
    os.makedirs(os.path.dirname(games))
    with open(games, "w", encoding="utf-8") as program:
        program.write("#!/bin/sh\n")
    os.chmod(games, 0o755)
    manual = os.path.join(work, "man", "man6")
    os.makedirs(manual)
    shutil.copy(os.path.join(source, "doc", "glimmer.6"), manual)
    return root


def with_drop_in(root, source):
    folder = os.path.join(root, "etc", "systemd", "system", UNIT_NAME + ".d")
    os.makedirs(folder)
    shutil.copy(drop_in_file(source), os.path.join(folder, "port-22.conf"))


def exposure(analyze, root, what):
    said = subprocess.run([analyze, "security", "--offline=yes", "--no-pager", f"--root={root}", UNIT_NAME],
                          capture_output=True, text=True, check=False)
    found = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", said.stdout)
    if found is None:
        raise Failed(f"systemd-analyze security rated no exposure for {what}:\n{said.stdout}{said.stderr}")
    level = float(found.group(1))
    if level > MOST_EXPOSURE:
        exposed = "\n".join(line for line in said.stdout.splitlines() if line.startswith("✗"))
        raise Failed(f"{what} is exposed at {level}, more than {MOST_EXPOSURE}:\n{exposed}")
    print(f"exposure of {what}: {level} (at most {MOST_EXPOSURE})")


def verify(analyze, root, work, what):
    environment = dict(os.environ, MANPATH=os.path.join(work, "man"), SYSTEMD_LOG_COLOR="0")
    said = subprocess.run([analyze, "verify", f"--root={root}", UNIT_NAME], capture_output=True, text=True,
                          env=environment, check=False)
    # verify only warns of an unknown key or a value it cannot read, so any word of it is a fault.
    complaints = (said.stdout + said.stderr).strip()
    if said.returncode != 0 or complaints:
        raise Failed(f"systemd-analyze verify finds fault with {what}:\n{complaints}")
    print(f"systemd-analyze verify: nothing to say of {what}")


def check(source):
    analyze = need("systemd-analyze")
    need("man")  # verify looks up the manual page the unit names
    with tempfile.TemporaryDirectory() as work:
        root = scratch_root(work, source)
        exposure(analyze, root, "the unit")
        verify(analyze, root, work, "the unit")
        with_drop_in(root, source)
        exposure(analyze, root, "the unit with the port-22 drop-in")
        verify(analyze, root, work, "the unit with the port-22 drop-in")
    # The README shows the drop-in as the package ships it.
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        shown = re.findall(r"```ini\n(.*?)```", readme.read(), re.S)
    with open(drop_in_file(source), encoding="utf-8") as drop_in:
        shipped = "".join(line for line in drop_in if not line.startswith("#"))
    if shipped not in shown:
        raise Failed(f"the README does not show the port-22 drop-in as shipped:\n{shipped}")
    # The drop-in only adds what binding a low port takes; the rest of the sandbox stays.
    added = {key for key, _ in service_settings(drop_in_file(source))}
    allowed = {"ExecStart", "AmbientCapabilities", "CapabilityBoundingSet", "PrivateUsers"}
    if not added <= allowed:
        raise Failed(f"the port-22 drop-in changes more than the port needs: {sorted(added - allowed)}")
    # Its command line is the unit's on another port.
    unit_command = last_value(service_settings(unit_file(source)), "ExecStart")
    drop_in_command = last_value(service_settings(drop_in_file(source)), "ExecStart")
    if re.sub(r"(--serve \S+):\d+", r"\1:22", unit_command) != drop_in_command:
        raise Failed(f"the port-22 drop-in starts\n  {drop_in_command}\nnot the unit's\n  {unit_command}\non port 22")


# --- run: the service in the unit's sandbox ----------------------------------------------------


def syscall_set(analyze, group, seen=None):
    """The system calls of a set, its nested sets expanded, as systemd-analyze lists them."""
    seen = set() if seen is None else seen
    if group in seen:
        return set()
    seen.add(group)
    said = subprocess.run([analyze, "syscall-filter", "--no-pager", group], capture_output=True, text=True,
                          check=False)
    if said.returncode != 0:
        raise Failed(f"systemd-analyze knows no system call set {group}: {said.stderr.strip()}")
    calls = set()
    for line in said.stdout.splitlines()[1:]:
        entry = line.strip()
        if not entry or entry.startswith("#"):
            continue
        calls |= syscall_set(analyze, entry, seen) if entry.startswith("@") else {entry}
    return calls


def allowed_calls(analyze, settings):
    """The allow list the unit's SystemCallFilter= lines leave: the first names it, each ~ takes away."""
    allowed = None
    for key, value in settings:
        if key != "SystemCallFilter":
            continue
        denying = value.startswith("~")
        names = set()
        for entry in value.lstrip("~").split():
            names |= syscall_set(analyze, entry) if entry.startswith("@") else {entry}
        if allowed is None:
            if denying:
                raise Failed("the unit's first SystemCallFilter= denies: this test rebuilds allow lists only")
            allowed = names
        elif denying:
            allowed -= names
        else:
            allowed |= names
    if allowed is None:
        raise Failed("the unit has no SystemCallFilter=")
    # What systemd lets through in every allow list: starting the program, ending it, time and sleep.
    return allowed | {"execve", "exit", "exit_group", "getrlimit", "rt_sigreturn", "sigreturn", "clock_gettime",
                      "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep"}


def seccomp_program(analyze, settings, path):
    """The unit's filter as a BPF program at `path`, for bwrap --seccomp."""
    try:
        import seccomp  # only here: without it the test says it skipped
    except ImportError as missing:
        raise Skipped("python3-seccomp is not installed (scripts/install-deps.sh --tests installs it)") from missing
    refusal = errno.__dict__.get(last_value(settings, "SystemCallErrorNumber"), None)
    unfit = seccomp.ERRNO(refusal) if refusal is not None else seccomp.KILL_PROCESS
    allowed = allowed_calls(analyze, settings)
    families = last_value(settings, "RestrictAddressFamilies").split()
    no_writable_code = last_value(settings, "MemoryDenyWriteExecute") == "yes"
    # The calls whose arguments decide; each is allowed below only as the unit allows it.
    guarded = {"socket"} if families else set()
    if no_writable_code:
        guarded |= {"mmap", "mprotect", "pkey_mprotect", "shmat"}
    program = seccomp.SyscallFilter(defaction=unfit)
    for call in sorted(allowed - guarded):
        try:
            program.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError):
            pass  # not a call of this machine's architecture: systemd leaves it out too
    for family in families:
        if "socket" in allowed:
            program.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, getattr(socket, family)))
    if no_writable_code:
        writable, executable, shared_executable = 0x2, 0x4, 0o100000
        for prot in (0, writable, executable):
            program.add_rule(seccomp.ALLOW, "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, writable | executable, prot))
        for call in ("mprotect", "pkey_mprotect"):
            if call in allowed:
                program.add_rule(seccomp.ALLOW, call, seccomp.Arg(2, seccomp.MASKED_EQ, executable, 0))
        if "shmat" in allowed:
            program.add_rule(seccomp.ALLOW, "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, shared_executable, 0))
    with open(path, "wb") as out:
        program.export_bpf(out)


def sandbox_line(settings, program_dir, state, filter_fd):
    """bwrap's command line for the unit's sandbox around its own ExecStart=."""
    command = shlex.split(last_value(settings, "ExecStart"))
    if not command or command[0] != PROGRAM_PATH or "--serve" not in command:
        raise Failed(f"the unit does not start {PROGRAM_PATH} --serve: {command}")
    # A test's server listens on loopback only, on a port the system chooses.
    command[command.index("--serve") + 1] = "127.0.0.1:0"
    command = [word.replace("%S", "/var/lib") for word in command]
    state_name = last_value(settings, "StateDirectory")
    line = [need("bwrap"), "--ro-bind", "/", "/", "--proc", "/proc", "--unshare-pid", "--unshare-ipc",
            "--unshare-uts", "--unshare-cgroup-try", "--new-session", "--die-with-parent", "--chdir", "/"]
    if last_value(settings, "PrivateDevices") == "yes":
        line += ["--dev", "/dev"]
    if last_value(settings, "PrivateTmp") == "yes":
        line += ["--tmpfs", "/tmp", "--tmpfs", "/var/tmp"]
    if last_value(settings, "ProtectHome") == "yes":
        line += [arg for home in ("/home", "/root", "/run/user") if os.path.isdir(home)
                 for arg in ("--tmpfs", home, "--remount-ro", home)]
    # The package's program and its modules where the unit expects them; the state directory alone
    # writable.
    line += ["--ro-bind", program_dir, os.path.dirname(PROGRAM_PATH)]
    if state_name:
        line += ["--tmpfs", "/var/lib", "--bind", state, f"/var/lib/{state_name}"]
    return line + ["--seccomp", str(filter_fd), "--"] + command


def state_path(settings, state, option):
    """Where, outside the sandbox, the file that the unit's command line names after `option` is."""
    command = shlex.split(last_value(settings, "ExecStart"))
    inside = f"%S/{last_value(settings, 'StateDirectory')}/"
    named = command[command.index(option) + 1] if option in command[:-1] else ""
    if not named.startswith(inside):
        raise Failed(f"the unit's {option} is not in its state directory {inside}: {named or 'none'}")
    return os.path.join(state, named[len(inside):])


class Service:
    """The sandboxed service, its standard error read as it comes."""

    def __init__(self, line, filter_fd, user):
        self.log = b""
        self.process = subprocess.Popen(line, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, pass_fds=(filter_fd,), env=MANAGER_ENVIRONMENT,
                                        **user)
        os.set_blocking(self.process.stdout.fileno(), False)

    def read_until(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        while not re.search(pattern, self.log):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            got = self.process.stdout.read()
            if not got:
                return re.search(pattern, self.log)
            self.log += got
        return re.search(pattern, self.log)

    def program_pid(self):
        """The service's own process, under bwrap's two: what the service manager signals."""
        parents = {}
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                    fields = stat.read().rpartition(")")[2].split()
                parents[int(entry)] = int(fields[1])
            except (ValueError, OSError):
                continue
        for pid, parent in parents.items():
            ancestor = parent
            while ancestor > 1 and ancestor != self.process.pid:
                ancestor = parents.get(ancestor, 0)
            if ancestor == self.process.pid and os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "glimmer":
                return pid
        return None

    def end(self):
        program = self.program_pid() if self.process.poll() is None else None
        if program is not None:
            os.kill(program, signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failed(f"SIGTERM did not end the service:\n{self.said()}") from None
        self.read_until(rb"$^", 0)
        return self.process.returncode

    def said(self):
        return self.log.decode(errors="replace")


# What a plain terminal answers of what glimmer asks (the device attributes, urxvt's; where the
# cursor went after one symbol), so that the probe and each refresh go on at once.
ANSWERS = ((b"\x1b[c", b"\x1b[?1;2c"), (b"\x1b[6n", b"\x1b[1;2R"))
# The end of a refresh: Space goes once the picture has come whole and changed twice since.
REFRESH_END = b"\x1b[?2026l"
REFRESHES_BEFORE_SPACE = 3


def view(port):
    """A real OpenSSH client on a pseudo-terminal of 80 x 24 that answers as a plain terminal: its
    bytes until the picture twinkles, Space, its bytes until it ends; whether Space went; its status."""
    ssh = need("ssh")
    pid, terminal = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(ssh, [ssh, "-F", "/dev/null", "-tt", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                       "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-p", str(port),
                       "anyone@127.0.0.1"])
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", CLIENT_ROWS, CLIENT_COLUMNS, 0, 0))
    shown, answered, pressed = b"", {question: 0 for question, _ in ANSWERS}, False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if select.select([terminal], [], [], 0.2)[0]:
            try:
                got = os.read(terminal, 65536)
            except OSError:
                got = b""
            if not got:
                break
            shown += got
        for question, answer in ANSWERS:
            asked = shown.count(question)
            os.write(terminal, answer * (asked - answered[question]))
            answered[question] = asked
        if not pressed and SKY_CELLS in shown and shown.count(REFRESH_END) >= REFRESHES_BEFORE_SPACE:
            os.write(terminal, b" ")
            pressed = True
    os.close(terminal)
    if time.monotonic() >= deadline:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    return shown, pressed, os.waitstatus_to_exitcode(status)


def installed_program(program, work):
    """The program and its modules, beside it as in the build, in a folder any user can read: the
    sandbox's user may not reach the build's."""
    folder = os.path.join(work, "games")
    os.mkdir(folder)
    shutil.copy(program, os.path.join(folder, os.path.basename(PROGRAM_PATH)))
    built = os.path.dirname(os.path.realpath(program))
    for name in os.listdir(built):
        if re.fullmatch(r"glimmer-.*\.so", name):
            shutil.copy(os.path.join(built, name), folder)
    return folder


def sandbox_user(state):
    """A DynamicUser= uid for a test run as root: it owns the state directory and nothing else."""
    if os.geteuid() != 0:
        return {}
    try:
        pwd.getpwuid(DYNAMIC_UID)
        raise Skipped(f"uid {DYNAMIC_UID}, the sandbox's, is an account on this machine")
    except KeyError:
        pass
    os.chown(state, DYNAMIC_UID, DYNAMIC_UID)
    return {"user": DYNAMIC_UID, "group": DYNAMIC_UID, "extra_groups": []}


def run(source, program):
    analyze = need("systemd-analyze")
    settings = service_settings(unit_file(source))
    # As root, the sandbox's user must reach the scratch folder: /tmp, whatever TMPDIR says.
    with tempfile.TemporaryDirectory(dir="/tmp" if os.geteuid() == 0 else None) as work:
        os.chmod(work, 0o755)
        state = os.path.join(work, "state")
        os.mkdir(state, 0o700)
        user = sandbox_user(state)
        installed = installed_program(program, work)
        filter_path = os.path.join(work, "filter.bpf")
        seccomp_program(analyze, settings, filter_path)
        filter_fd = os.open(filter_path, os.O_RDONLY)
        line = sandbox_line(settings, installed, state, filter_fd)
        probe = subprocess.run(line[:line.index("--seccomp")] + ["--", "true"], capture_output=True, text=True,
                               check=False, **user)
        if probe.returncode != 0:
            raise Skipped(f"bubblewrap cannot build a sandbox on this machine: {probe.stderr.strip()}")
        service = Service(line, filter_fd, user)
        os.close(filter_fd)
        try:
            listening = service.read_until(rb"serving on 127\.0\.0\.1:(\d+)", 15)
            if listening is None:
                raise Failed(f"the service in the unit's sandbox did not start:\n{service.said()}")
            shown, pressed, status = view(int(listening.group(1)))
            if not pressed:
                raise Failed(f"the client got no picture ({len(shown)} bytes: {shown[:200]!r}); "
                             f"the service said:\n{service.said()}")
            if status != 0:
                raise Failed(f"Space ended the client with status {status}, not 0:\n{service.said()}")
            if service.read_until(rb"symbols 80x24, [0-9.]+ s, ended by Space", 10) is None:
                raise Failed(f"the service did not log the viewer ended by Space:\n{service.said()}")
        finally:
            ended = service.end()
        # bwrap tells a death by a signal as 128 and its number; the service manager counts one by
        # SIGTERM, as an exit with 0, a clean stop.
        if ended not in (0, 128 + signal.SIGTERM):
            raise Failed(f"SIGTERM ended the service with status {ended}, not a clean stop:\n{service.said()}")
        key = os.stat(state_path(settings, state, "--host-key"))
        if key.st_mode & 0o777 != 0o600 or key.st_uid != os.stat(state).st_uid:
            raise Failed(f"the host key was made with mode {key.st_mode & 0o777:o} for uid {key.st_uid}")
    print("the service in the unit's sandbox showed the picture to a real client, made its key and ended")
    print(service.said().rstrip())


def main(arguments):
    usage = "usage: service-unit-test.py check SOURCE_DIR | run SOURCE_DIR PROGRAM"
    try:
        if len(arguments) == 2 and arguments[0] == "check":
            check(arguments[1])
        elif len(arguments) == 3 and arguments[0] == "run":
            run(arguments[1], arguments[2])
        else:
            print(usage, file=sys.stderr)
            return 2
    except Skipped as why:
        print(f"SKIPPED: {why}")
        return SKIPPED
    except Failed as why:
        print(f"FAILED: {why}")
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
