"""A real sshd on the loopback for the emulator cases, reached through a slow TCP relay
(tcp-relay.py): its own configuration, host key and the key a client logs in with, all in a
directory of the case, an unprivileged port on 127.0.0.1, the current user logging in as
themselves. Started and stopped by the case; it runs as whoever runs the case, root or not."""

import grp
import os
import pwd
import shlex
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# sshd must be named by its full path (it runs itself again for each connection); an ordinary
# user's PATH often leaves /usr/sbin out.
SSHD = shutil.which("sshd", path=os.environ.get("PATH", "") + os.pathsep + "/usr/sbin")
TOOLS = ["ssh", "ssh-keygen"]
# Root's sshd keeps its unprivileged children in this empty directory, which the service makes.
PRIVILEGE_SEPARATION_DIR = "/run/sshd"


class LinkFailure(Exception):
    pass


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)] + ([] if SSHD else ["sshd (openssh-server)"])


def cannot_run():
    """Why an sshd of this user cannot give a session its terminal here, or None. sshd hands the
    pty to the user and the group tty; a user other than root can, only where the system makes
    new ptys of group tty already (devpts mounted with gid=5, as Debian does; some containers do not)."""
    if os.getuid() == 0:
        return None
    try:
        tty_gid = grp.getgrnam("tty").gr_gid
    except KeyError:
        return None
    leader, follower = os.openpty()
    try:
        gid = os.fstat(follower).st_gid
    finally:
        os.close(leader)
        os.close(follower)
    if gid == tty_gid:
        return None
    return (f"new ptys here are of group {gid}, not tty ({tty_gid}): /dev/pts is mounted without gid={tty_gid}, "
            "and sshd run by a user other than root cannot hand such a pty over")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port_file(path, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(path):
            with open(path) as file:
                return int(file.read())
        time.sleep(0.02)
    return None


def config(directory, port):
    def quoted(name):
        return '"' + os.path.join(directory, name) + '"'
    return "\n".join([
        "ListenAddress 127.0.0.1", f"Port {port}", f"HostKey {quoted('host_key')}",
        f"AuthorizedKeysFile {quoted('authorized_keys')}", f"PidFile {quoted('sshd.pid')}",
        "PubkeyAuthentication yes", "PasswordAuthentication no", "KbdInteractiveAuthentication no",
        # Not PAM: an ordinary user's sshd cannot use it; the files are the case's own, so the
        # modes of the user's home do not matter.
        "UsePAM no", "StrictModes no", "PermitRootLogin prohibit-password",
        "AcceptEnv LANG LC_ALL", "PrintMotd no", "PrintLastLog no", "LogLevel VERBOSE", ""])


class SshLink:
    """sshd and the relay in front of it; `command(remote)` is the ssh command line (a shell
    fragment) that runs the shell command REMOTE there on a terminal."""

    def __init__(self, tmp, rate, delay_ms):
        self.directory = os.path.join(tmp, "ssh")
        self.rate, self.delay_ms = rate, delay_ms
        self.sshd = self.relay = None
        self.relay_port = None
        # How far behind the way to the terminal ran, written by the relay when it ends.
        self.report_file = os.path.join(self.directory, "relay-report")

    def _keys(self):
        os.makedirs(self.directory, mode=0o700)
        for name in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "glimmer-test", "-f",
                            os.path.join(self.directory, name)], check=True, capture_output=True)
        shutil.copy(os.path.join(self.directory, "user_key.pub"), os.path.join(self.directory, "authorized_keys"))
        with open(os.path.join(self.directory, "host_key.pub")) as key:
            with open(os.path.join(self.directory, "known_hosts"), "w") as known:
                known.write("glimmer-test " + " ".join(key.read().split()[:2]) + "\n")

    def _start_sshd(self):
        if os.getuid() == 0 and not os.path.isdir(PRIVILEGE_SEPARATION_DIR):
            os.makedirs(PRIVILEGE_SEPARATION_DIR, mode=0o755, exist_ok=True)
        for _ in range(5):
            port = free_port()
            with open(os.path.join(self.directory, "sshd_config"), "w") as file:
                file.write(config(self.directory, port))
            log = open(os.path.join(self.directory, "sshd.log"), "ab")
            self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", os.path.join(self.directory, "sshd_config")],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.sshd.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    return port
                except OSError:
                    time.sleep(0.05)
            self.stop_sshd()  # the port was taken meanwhile, or sshd refused to start
        with open(os.path.join(self.directory, "sshd.log"), errors="replace") as file:
            raise LinkFailure("sshd did not start: " + " / ".join(file.read().splitlines()[-3:]))

    def start(self):
        self._keys()
        port = self._start_sshd()
        port_file = os.path.join(self.directory, "relay-port")
        self.relay = subprocess.Popen([sys.executable, os.path.join(HERE, "tcp-relay.py"), str(self.rate),
                                       str(self.delay_ms), str(port), port_file, self.report_file],
                                      stdin=subprocess.DEVNULL, start_new_session=True)
        self.relay_port = wait_for_port_file(port_file, self.relay, 10)
        if self.relay_port is None:
            raise LinkFailure("the TCP relay did not start")

    def command(self, remote):
        key, known = (os.path.join(self.directory, name) for name in ("user_key", "known_hosts"))
        user = pwd.getpwuid(os.getuid()).pw_name
        # The files in double quotes: ssh splits these options' values at spaces.
        options = ["-tt", "-F", "/dev/null", "-i", key, "-p", str(self.relay_port), "-o", "BatchMode=yes",
                   "-o", "IdentitiesOnly=yes", "-o", "HostKeyAlias=glimmer-test", "-o", f'UserKnownHostsFile="{known}"',
                   "-o", "StrictHostKeyChecking=yes", "-o", "SendEnv=LANG LC_ALL", "-o", "LogLevel=ERROR"]
        return " ".join(shlex.quote(part) for part in ["ssh"] + options + [f"{user}@127.0.0.1", "--", remote])

    def stop_sshd(self):
        if self.sshd is not None and self.sshd.poll() is None:
            os.killpg(self.sshd.pid, 15)
            self.sshd.wait(10)
        self.sshd = None

    def stop(self):
        self.stop_sshd()
        if self.relay is not None and self.relay.poll() is None:
            self.relay.terminate()
            self.relay.wait(10)
        self.relay = None
