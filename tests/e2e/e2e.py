#!/usr/bin/python3
"""End-to-end harness: Nelvora.exe (64-bit twin) under Wine and Xvfb.

Command line (what tests/e2e/CMakeLists.txt registers with ctest):

    e2e.py --build-dir B --source-dir S [--fixtures-dir F] prefix-setup
    e2e.py ... scenario NAME        runs tests/e2e/scenarios/NAME.py
    e2e.py ... prefix-cleanup
    e2e.py ... show [--listing FILE] [--seconds N]   the program for a person to see

A ctest run makes one fresh Wine prefix (B/e2e/prefix) and every scenario
runs on it with its own Xvfb and its own wineserver, one after another.
What a scenario leaves (screenshots, driver results, the stand-in netsh's
call log, Wine's output) stays in B/e2e/<scenario>/.

The library part (Session, Program, Window, ...) is what scenarios, the
run script and the start-up benchmark use. Standard library only.
"""

import argparse
import contextlib
import importlib.util
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The main window's caption before the version is appended.
MAIN_CAPTION = "Сброс настроек TCP/IP на работу через DHCP-протокол"
PROGRAM_EXE = "Nelvora.exe"
# The working files in the temporary folder.
WORKING_FILES = ("dmpnetsh.cmd", "newnetsh.cmd", "restore.cmd", "netcfg.txt", "restore.txt")

SCREEN = "1024x768"
DLL_OVERRIDES = "mscoree,mshtml=;netsh.exe=n"
LOCALE = "ru_RU.UTF-8"
EXIT_SKIP = 77  # ctest SKIP_RETURN_CODE

# The Wine prefix's registry additions: no crash dialog waiting for a click,
# and (under Xvfb) a virtual desktop, so that windows get title bars on a bare
# X server.
PREFIX_REG = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
"""
DESKTOP_REG = r"""
[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="{screen}"
"""


class HarnessError(Exception):
    """The harness could not do what was asked (not a failed check)."""


class DriverError(HarnessError):
    def __init__(self, command, result):
        super().__init__(f"driver {command}: {result.get('error', result)}")
        self.result = result


class Skip(Exception):
    """Raised by a scenario that cannot run here; ctest reports it as skipped."""


def log(msg):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {msg}", flush=True)


def win_path(p):
    """A Unix path as Wine sees it through drive Z: (the root folder)."""
    return "Z:" + str(Path(p).resolve()).replace("/", "\\")


# ---------------------------------------------------------------- paths


class Paths:
    def __init__(self, build_dir, source_dir=None, fixtures_dir=None):
        self.build = Path(build_dir).resolve()
        self.source = Path(source_dir).resolve() if source_dir else HERE.parent.parent
        self.fixtures = Path(fixtures_dir).resolve() if fixtures_dir else self.source / "tests" / "data"
        self.tools = self.build / "tests" / "e2e"
        self.work = self.build / "e2e"
        self.prefix = self.work / "prefix"
        self.prefix_info = self.work / "prefix-info.json"

    @property
    def program(self):
        # NELVORA_E2E_EXE runs the harness against an exe built elsewhere.
        return Path(os.environ.get("NELVORA_E2E_EXE") or self.build / PROGRAM_EXE)

    def cache(self, name):
        """A value from the build's CMake cache (the operator settings, say)."""
        for line in (self.build / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
            key, sep, value = line.partition("=")
            if sep and key.split(":")[0] == name:
                return value
        raise HarnessError(f"{name} is not in the CMake cache")

    def tool(self, name):
        p = self.tools / name
        if not p.exists():
            raise HarnessError(f"{p} is missing: build the win64 preset first")
        return p

    def listing(self, name):
        """A listing fixture by file name (tests/data/listings), or a path."""
        if (self.fixtures / "listings" / name).exists():
            return self.fixtures / "listings" / name
        p = Path(name)
        if p.exists():
            return p.resolve()
        raise HarnessError(f"no listing fixture {name}")


# ---------------------------------------------------------------- X server


class Xvfb:
    """A private X server; -displayfd lets it pick a free display itself."""

    def __init__(self, log_path, screen=SCREEN):
        r, w = os.pipe()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{screen}x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise HarnessError(f"Xvfb did not start (see {log_path})")
                ready, _, _ = select.select([r], [], [], left)
                if ready:
                    chunk = os.read(r, 16)
                    if not chunk:
                        raise HarnessError(f"Xvfb did not start (see {log_path})")
                    number += chunk
        finally:
            os.close(r)
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.proc)
        self.log.close()


def stop_process(proc, grace=5):
    """Ends a process we started, by its id, and reaps it."""
    if proc is None or proc.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            proc.kill()
        proc.wait(grace)


# ---------------------------------------------------------------- Wine


def check_locale():
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    if "ru_ru.utf8" not in out and "ru_ru.utf-8" not in out:
        raise HarnessError("the ru_RU.UTF-8 locale is missing (scripts/setup.sh creates it)")


def wine_env(prefix, display):
    env = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "WINEARCH", "WINELOADER", "WINESERVER"):
        env.pop(k, None)
    env.update({
        "WINEPREFIX": str(prefix),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": DLL_OVERRIDES,
        "LANG": LOCALE,
        "LC_ALL": LOCALE,
        "DISPLAY": display,
    })
    return env


class Session:
    """One X server and one wineserver on a prefix; ends both on close().

    Everything it starts is remembered and ended by its process id."""

    def __init__(self, paths, prefix, out_dir, display=None, fresh_out=True):
        self.paths = paths
        self.prefix = Path(prefix)
        self.out = Path(out_dir)
        if fresh_out and self.out.exists():
            shutil.rmtree(self.out)
        self.out.mkdir(parents=True, exist_ok=True)
        self.xvfb = None
        self.programs = []
        # A command prefix for every Wine process of the session (nsenter
        # into a network namespace, say); set before the first Wine call.
        self.wrap = []
        self._calls = 0
        self.wine_log = open(self.out / "wine.log", "ab")
        try:
            if display is None:
                self.xvfb = Xvfb(self.out / "xvfb.log")
                display = self.xvfb.display
            self.display = display
            self.env = wine_env(self.prefix, display)
            log(f"display {display}, prefix {self.prefix}")
        except BaseException:
            self.close()
            raise

    # -- plumbing

    def wine(self, args, timeout=120, cwd=None, env=None, check=True):
        """Runs a Wine command to its end; its output goes to wine.log, never a pipe."""
        r = subprocess.run([*self.wrap, "wine", *map(str, args)], cwd=cwd, env=env or self.env,
                           stdin=subprocess.DEVNULL, stdout=self.wine_log, stderr=self.wine_log, timeout=timeout)
        if check and r.returncode != 0:
            raise HarnessError(f"wine {' '.join(map(str, args))} exited with {r.returncode}")
        return r.returncode

    def wineserver(self, *args, timeout=60):
        subprocess.run(["wineserver", *args], env=self.env, stdin=subprocess.DEVNULL, stdout=self.wine_log,
                       stderr=self.wine_log, timeout=timeout)

    def driver(self, command, *args, run_timeout=60, check=True, **opts):
        """Runs one e2e-driver.exe command and returns its JSON result.

        Keyword options become --options: caption_part="x" -> --caption-part x;
        True makes a flag; None is left out. timeout= is the driver's own
        (milliseconds); run_timeout (seconds) bounds the run beyond it."""
        self._calls += 1
        result_file = self.out / "driver" / f"{self._calls:03d}-{command}.json"
        result_file.parent.mkdir(exist_ok=True)
        argv = [self.paths.tool("e2e-driver.exe"), "--out", win_path(result_file), command, *map(str, args)]
        for k, v in opts.items():
            if v is None or v is False:
                continue
            argv.append("--" + k.replace("_", "-"))
            if v is not True:
                argv.append(str(v))
        wait = run_timeout + int(opts.get("timeout") or 0) / 1000
        code = self.wine(argv, timeout=wait, check=False)
        if not result_file.exists():
            raise HarnessError(f"driver {command} wrote no result (exit code {code})")
        result = json.loads(result_file.read_text(encoding="utf-8"))
        if check and not result.get("ok"):
            raise DriverError(command, result)
        return result

    # -- windows

    def wait_window(self, timeout=30, **filters):
        """The first matching top-level window once it is visible."""
        return Window(self, self.driver("wait-window", timeout=int(timeout * 1000), **filters)["window"])

    def find_window(self, **filters):
        r = self.driver("dump", check=False, **filters)
        return Window(self, r["window"]) if r.get("ok") else None

    def windows(self, **filters):
        return self.driver("windows", **filters)["windows"]

    def wait_first(self, predicate, timeout=60, **filters):
        """The first visible top-level window (matching the filters) for which
        predicate(info) holds, info being a "windows" entry; dumped."""
        deadline = time.monotonic() + timeout
        while True:
            for info in self.windows(**filters):
                if predicate(info):
                    return Window(self, self.driver("dump", hwnd=info["hwnd"])["window"])
            if time.monotonic() > deadline:
                raise HarnessError(f"no window {filters} came within {timeout} s")
            time.sleep(0.2)

    def wait_message_box(self, timeout=30, **filters):
        """A message box (dialog class #32770) of the program, once shown."""
        filters.setdefault("exe", PROGRAM_EXE)
        filters.setdefault("class", "#32770")
        return self.wait_window(timeout=timeout, **{k.replace("-", "_"): v for k, v in filters.items()})

    # -- files and pictures

    def info(self):
        return self.driver("info")

    def unix_path(self, windows_path):
        """A path inside the prefix (C:\\...) or on Z: as a Unix path."""
        drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
        root = (self.prefix / "dosdevices" / f"{drive}:").resolve()
        return root / rest

    def prefix_info(self):
        """What the driver reported inside the prefix (info): temp, system, ..."""
        return json.loads(self.paths.prefix_info.read_text()) if self.prefix == self.paths.prefix else self.info()

    def prefix_temp(self):
        """The prefix's temporary folder as Windows names it (C:\\users\\...\\Temp\\)."""
        return self.prefix_info()["temp"]

    def system_dir(self):
        """The system folder as Windows names it (C:\\windows\\system32)."""
        return self.prefix_info()["system"]

    def temp_dir(self):
        return self.unix_path(self.prefix_temp())

    def working_files(self):
        """The working files present in the temporary folder: name -> bytes."""
        t = self.temp_dir()
        return {n: (t / n).read_bytes() for n in WORKING_FILES if (t / n).exists()}

    def clear_temp(self):
        t = self.temp_dir()
        if t.exists():
            for p in t.iterdir():
                shutil.rmtree(p) if p.is_dir() and not p.is_symlink() else p.unlink()

    def screenshot(self, name):
        path = self.out / f"{name}.png"
        r = subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if r.returncode != 0:
            raise HarnessError(f"screenshot failed: {r.stderr.decode(errors='replace')}")
        log(f"screenshot {path}")
        return path

    # -- the program

    def start_program(self, listing="ru-7-operator-static.txt", exe=None, delay_ms=None, dump=None, env=None,
                      exe_in_run_dir=False, beside=None):
        """Starts Nelvora with a fresh folder of its own as its current folder.
        The stand-in netsh is in the prefix's system folder (prefix_setup), as
        netsh.exe and as etsh.exe for Wine's cmd that drops the first letter
        of every script line after the first; its listing, dump, call log and
        exec copy for this start are in the folder. listing: fixture name or
        path; None: the stand-in has no listing to print. exe_in_run_dir: the
        program is copied into the folder and started from there (a Downloads
        folder); beside: {name: source path} more files for the folder."""
        n = len(self.programs) + 1
        run_dir = self.out / f"run{n}"
        run_dir.mkdir()
        for name, src in (beside or {}).items():
            shutil.copy(src, run_dir / name)
        penv = dict(self.env)
        if listing is not None:
            shutil.copy(self.paths.listing(listing), run_dir / "netsh-listing.txt")
        penv["NELVORA_STANDIN_LISTING"] = win_path(run_dir / "netsh-listing.txt")
        penv["NELVORA_STANDIN_LOG"] = win_path(run_dir / "netsh-calls.log")
        penv["NELVORA_STANDIN_EXEC"] = win_path(run_dir / "netsh-exec.txt")
        if dump is not None:
            (run_dir / "netsh-dump.txt").write_bytes(dump)
            penv["NELVORA_STANDIN_DUMP"] = win_path(run_dir / "netsh-dump.txt")
        if delay_ms:
            penv["NELVORA_STANDIN_DELAY_MS"] = str(int(delay_ms))
        penv.update(env or {})
        exe = Path(exe or self.paths.program)
        if not exe.exists():
            raise HarnessError(f"{exe} is missing: build the win64 preset first")
        if exe_in_run_dir:
            exe = Path(shutil.copy(exe, run_dir / PROGRAM_EXE))
        out = open(run_dir / "program.log", "ab")
        started = time.time()
        proc = subprocess.Popen([*self.wrap, "wine", str(exe)], cwd=run_dir, env=penv, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, start_new_session=True)
        out.close()
        prog = Program(self, proc, run_dir, started)
        self.programs.append(prog)
        log(f"started {exe.name} (pid {proc.pid}) in {run_dir}")
        return prog

    def close(self):
        for p in getattr(self, "programs", []):
            stop_process(p.proc)
        if getattr(self, "env", None):
            with contextlib.suppress(Exception):
                self.wineserver("-k")
            with contextlib.suppress(Exception):
                self.wineserver("-w", timeout=30)
        if getattr(self, "xvfb", None):
            self.xvfb.stop()
            self.xvfb = None
        if getattr(self, "wine_log", None):
            self.wine_log.close()
            self.wine_log = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Program:
    """A started Nelvora.exe: its Wine process and the folder it runs in."""

    def __init__(self, session, proc, run_dir, started):
        self.session = session
        self.proc = proc
        self.run_dir = run_dir
        self.started = started  # time.time() when it was started

    def main_window(self, timeout=60):
        """The main window, once shown (its caption begins with MAIN_CAPTION)."""
        try:
            return self.session.wait_window(timeout=timeout, caption_part=MAIN_CAPTION, exe=PROGRAM_EXE)
        except HarnessError as e:
            raise HarnessError(f"{e}; the program shows: {self.describe_windows()}") from None

    def describe_windows(self):
        """The program's visible windows with their texts, for a failure message."""
        if not self.running():
            return f"nothing (it ended with exit code {self.proc.returncode})"
        shown = []
        for info in self.session.windows(exe=PROGRAM_EXE):
            w = self.session.find_window(hwnd=info["hwnd"])
            if w:
                shown.append(f"{w.caption!r} {w.text!r} {w.buttons}")
        return "; ".join(shown) or "no window"

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=30):
        """The exit code once the program has ended; HarnessError if it does not."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the program is still running after {timeout} s") from None

    def netsh_calls(self):
        """The stand-in netsh's calls: dicts with start, end (ms), pid, path
        (the stand-in's own), cwd (its current folder), cmdline, exe (the
        command line's first word) and args."""
        path = self.run_dir / "netsh-calls.log"
        calls = []
        if path.exists():
            for line in path.read_text(encoding="utf-8").splitlines():
                start, end, pid, exe_path, cwd, cmdline = line.split("\t", 5)
                exe, _, args = cmdline.strip().partition(" ")
                calls.append({"start": int(start), "end": int(end), "pid": int(pid), "path": exe_path, "cwd": cwd,
                              "cmdline": cmdline, "exe": exe, "args": args.strip()})
        return calls

    def exec_copy(self):
        """What the stand-in's last `exec FILE` read from FILE (bytes), or None."""
        path = self.run_dir / "netsh-exec.txt"
        return path.read_bytes() if path.exists() else None

    def wait_netsh_calls(self, predicate, count=1, timeout=30):
        """The stand-in's calls for which predicate(call) holds, once there are count of them."""
        deadline = time.monotonic() + timeout
        while True:
            found = [c for c in self.netsh_calls() if predicate(c)]
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise HarnessError(f"{len(found)} matching netsh call(s), not {count}: {self.netsh_calls()}")
            time.sleep(0.2)

    def stop(self):
        stop_process(self.proc)


# ---------------------------------------------------------------- mail


class SmtpSink:
    """An SMTP server on 127.0.0.1 that keeps every mail it is given (Debian's
    python3-aiosmtpd). Test builds send to 127.0.0.1:225; binding a port
    below 1024 needs root, which the tests run as."""

    def __init__(self, port=225, host="127.0.0.1"):
        try:
            from aiosmtpd.controller import Controller
        except ImportError:
            raise HarnessError("python3-aiosmtpd is missing (scripts/setup.sh installs it)") from None
        self.mails = []
        sink = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                sink.mails.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                                   "data": envelope.original_content or envelope.content})
                return "250 OK"

        self.controller = Controller(Handler(), hostname=host, port=port)
        try:
            self.controller.start()
        except Exception as e:
            raise HarnessError(f"cannot listen on {host}:{port}: {e}") from None

    def wait(self, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.mails) < count:
            if time.monotonic() > deadline:
                raise HarnessError(f"{len(self.mails)} mail(s) arrived, not {count}, within {timeout} s")
            time.sleep(0.2)
        return self.mails

    def close(self):
        with contextlib.suppress(Exception):
            self.controller.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ScriptedSmtp:
    """An SMTP server on 127.0.0.1 that answers each command with the bytes
    its script gives, each reply in one write: `replies` by command verb
    ("EHLO", "MAIL", "RCPT", "DATA", ...; "." for the end of the message).
    A verb not listed gets "250 OK"; the greeting is "220 ... ready". After a
    reply to DATA that begins with "354" it reads the message. It records
    the command lines (`commands`) and the messages that ended with their
    "." line (`messages`)."""

    DEFAULTS = {"EHLO": b"250-scripted\r\n250 HELP\r\n", "DATA": b"354 go ahead\r\n", "QUIT": b"221 bye\r\n"}

    def __init__(self, replies=None, port=225, host="127.0.0.1"):
        self.replies = {**self.DEFAULTS, **(replies or {})}
        self.commands, self.messages, self.connections = [], [], 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.listener.bind((host, port))
        except OSError as e:
            self.listener.close()
            raise HarnessError(f"cannot listen on {host}:{port}: {e}") from None
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                continue
            self.connections += 1
            with conn:
                conn.settimeout(60)
                with contextlib.suppress(OSError):
                    self._converse(conn)

    def _converse(self, conn):
        conn.sendall(b"220 scripted ESMTP ready\r\n")
        reader = conn.makefile("rb")
        while True:
            line = reader.readline()
            if not line:
                return
            command = line.rstrip(b"\r\n").decode("latin-1")
            self.commands.append(command)
            verb = command.split(" ", 1)[0].split(":", 1)[0].upper()
            reply = self.replies.get(verb, b"250 OK\r\n")
            conn.sendall(reply)
            if verb == "QUIT":
                return
            if verb == "DATA" and reply.startswith(b"354"):
                message = b""
                while True:
                    line = reader.readline()
                    if not line:
                        return  # the client left before the message ended
                    if line == b".\r\n":
                        break
                    message += line
                self.messages.append(message)
                conn.sendall(self.replies.get(".", b"250 OK\r\n"))

    def wait_commands(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.commands) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        return list(self.commands)

    def close(self):
        self.stopping = True
        self.thread.join(5)
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---------------------------------------------------------------- network namespace


class NetNamespace:
    """A network namespace of its own, kept alive by a process we start: its
    loopback is down and it has no other interface, so nothing sent inside
    it reaches any address, 127.0.0.1 included. Wine runs inside when a
    session's `wrap` is set to `ns.wrap` before its first Wine call: the
    wineserver and its helpers (winedevice.exe makes the ICMP echo for every
    program) must be inside too. Processes inside still reach the X server and
    the wineserver through their socket files. Needs root."""

    def __init__(self):
        ours = os.readlink("/proc/self/ns/net")
        try:
            self.proc = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        except OSError as e:
            raise Skip(f"unshare cannot run: {e}") from None
        deadline = time.monotonic() + 10
        while True:
            if self.proc.poll() is not None:
                err = self.proc.stderr.read().decode(errors="replace").strip()
                raise Skip(f"no network namespace can be made here: {err}")
            with contextlib.suppress(OSError):
                if os.readlink(f"/proc/{self.proc.pid}/ns/net") != ours:
                    break
            if time.monotonic() > deadline:
                self.close()
                raise HarnessError("unshare did not make a network namespace")
            time.sleep(0.05)
        self.id = os.readlink(f"/proc/{self.proc.pid}/ns/net")
        self.wrap = ["nsenter", f"--net=/proc/{self.proc.pid}/ns/net", "--"]

    def holds(self, pid):
        """Whether the Linux process pid runs in this namespace."""
        try:
            return os.readlink(f"/proc/{pid}/ns/net") == self.id
        except OSError:
            return False

    def counters(self):
        """The namespace's IP, ICMP, TCP and UDP counters ("Ip:OutRequests", ...)
        and, per interface, the packets sent ("tx:lo", ...)."""
        base = Path(f"/proc/{self.proc.pid}/net")
        out = {}
        lines = (base / "snmp").read_text().splitlines()
        for head, values in zip(lines[::2], lines[1::2]):
            names, numbers = head.split(), values.split()
            out.update({names[0] + names[i]: int(numbers[i]) for i in range(1, len(names))})
        for line in (base / "dev").read_text().splitlines()[2:]:
            name, _, fields = line.partition(":")
            out["tx:" + name.strip()] = int(fields.split()[9])
        return out

    def close(self):
        if getattr(self, "proc", None):
            stop_process(self.proc)
            self.proc.stderr.close()
            self.proc = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wine_processes(prefix):
    """Linux ids of the processes that run Wine on the given prefix (the
    wineserver, its helpers, the programs), found by their WINEPREFIX."""
    want = b"WINEPREFIX=" + str(Path(prefix)).encode()
    found = []
    for d in Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        with contextlib.suppress(OSError):
            if want in (d / "environ").read_bytes().split(b"\0"):
                found.append(int(d.name))
    return found


# ---------------------------------------------------------------- windows


class Window:
    """A driver dump of a top-level window and its controls."""

    def __init__(self, session, data):
        self.session = session
        self.data = data
        self.hwnd = data["hwnd"]
        self.caption = data["caption"]
        self.controls = data.get("controls", [])

    def refresh(self):
        return Window(self.session, self.session.driver("dump", hwnd=self.hwnd)["window"])

    def find(self, text=None, cls=None, id=None, visible=None):
        """Controls matching all the given properties (text: exact, '&' ignored)."""
        out = []
        for c in self.controls:
            if cls is not None and c["class"].lower() != cls.lower():
                continue
            if id is not None and c["id"] != id:
                continue
            if text is not None and text not in (c["text"], c["text"].replace("&", "")):
                continue
            if visible is not None and c["visible"] != visible:
                continue
            out.append(c)
        return out

    def one(self, **kw):
        found = self.find(**kw)
        if len(found) != 1:
            raise AssertionError(f"expected one control {kw}, found {len(found)}: {[c['text'] for c in found]}")
        return found[0]

    def at(self, x, y, cls=None, tolerance=3):
        """The control whose top-left corner (relative to the window's client
        area) is nearest (x, y), within the tolerance."""
        best, dist = None, None
        for c in self.controls:
            if cls is not None and c["class"].lower() != cls.lower():
                continue
            d = abs(c["pos"]["x"] - x) + abs(c["pos"]["y"] - y)
            if d <= 2 * tolerance and (dist is None or d < dist):
                best, dist = c, d
        return best

    # For message boxes: the texts of the statics (icons left out) and the buttons.
    @property
    def text(self):
        return "\n".join(c["text"] for c in self.controls
                         if c["class"].lower() == "static" and not c.get("icon") and c["text"])

    @property
    def buttons(self):
        return [c["text"] for c in self.controls if c["class"].lower() == "button" and c["visible"]]

    def click(self, text=None, id=None, method="post", force=False):
        self.session.driver("click", hwnd=self.hwnd, text=text, id=id, method=method, force=force)

    def close(self):
        self.session.driver("close", hwnd=self.hwnd)

    def wait_gone(self, timeout=30, or_hidden=False):
        self.session.driver("wait-gone", hwnd=self.hwnd, timeout=int(timeout * 1000), or_hidden=or_hidden)

    def list_items(self, id=None):
        return self.session.driver("lv-items", hwnd=self.hwnd, id=id)["items"]

    def check_item(self, item, state="toggle", method="mouse", id=None):
        return self.session.driver("lv-check", hwnd=self.hwnd, item=item, state=state, method=method, id=id)["items"]

    def select_item(self, item, method="mouse", id=None):
        return self.session.driver("lv-select", hwnd=self.hwnd, item=item, method=method, id=id)["items"]

    def key(self, vk, method="post"):
        self.session.driver("key", hwnd=self.hwnd, vk=vk, method=method)


# The main window's controls: class and place (left, top relative to the
# window's client area; labels in grpInfo are offset by the group's place).
# Labels size themselves, so only the top-left corner is certain.
MAIN_LAYOUT = {
    "btnStart": ("Button", 500, 134),
    "lstNetConn": ("SysListView32", 4, 4),
    "grpInfo": ("Button", 5, 129),
    "lblIP": ("Static", 5 + 8, 129 + 22),
    "lblgw": ("Static", 5 + 8, 129 + 38),
    "lbldns1": ("Static", 5 + 8, 129 + 54),
    "lbldns2": ("Static", 5 + 8, 129 + 70),
    "ip": ("Static", 5 + 56, 129 + 22),
    "gw": ("Static", 5 + 56, 129 + 38),
    "ns1": ("Static", 5 + 56, 129 + 54),
    "ns2": ("Static", 5 + 56, 129 + 70),
    "grpHelp": ("Button", 152, 129),
    "mmoHelp": ("Edit", 152 + 5, 129 + 16),
    "btnReport": ("Button", 500, 221),
    "btnHelp": ("Button", 500, 169),
    "lblOS": ("Static", 59, 232),
    "lblUOS": ("Static", 8, 232),
}


def main_control(window, name):
    """A control of the main window by its name in the form."""
    cls, x, y = MAIN_LAYOUT[name]
    c = window.at(x, y, cls=cls)
    if c is None:
        raise AssertionError(f"{name}: no {cls} at ({x}, {y}) in the main window")
    return c


# ---------------------------------------------------------------- checks


class CheckSkipped(Exception):
    pass


class Checks:
    """Named checks of a scenario. A check marked pending (a feature not yet
    built) is run and reported, but its failure does not fail the scenario;
    NELVORA_E2E_STRICT=1 makes pending checks count. Inside a check,
    require("earlier check") skips the rest of it when that one did not pass."""

    def __init__(self):
        self.results = []  # (name, status, detail)
        self.strict = os.environ.get("NELVORA_E2E_STRICT") == "1"

    @contextlib.contextmanager
    def check(self, name, pending=None):
        try:
            yield
        except CheckSkipped as e:
            self.results.append((name, "SKIP", str(e)))
            log(f"SKIP {name}: {e}")
        except (AssertionError, HarnessError) as e:
            status = "PENDING" if pending and not self.strict else "FAIL"
            detail = str(e) or traceback.format_exc(limit=2)
            if pending:
                detail += f"  [pending: {pending}]"
            self.results.append((name, status, detail))
            log(f"{status} {name}: {detail}")
        else:
            status = "PASS" if not pending else "PASS (pending check passes: enable it)"
            self.results.append((name, status, ""))
            log(f"{status} {name}")

    def passed(self, name):
        return any(n == name and status.startswith("PASS") for n, status, _ in self.results)

    def require(self, *names):
        for n in names:
            if not self.passed(n):
                raise CheckSkipped(f"needs {n!r}")

    def failed(self):
        return [r for r in self.results if r[1] == "FAIL"]

    def summary(self):
        counts = {}
        for _, status, _ in self.results:
            counts[status.split()[0]] = counts.get(status.split()[0], 0) + 1
        return ", ".join(f"{v} {k.lower()}" for k, v in sorted(counts.items()))


def expect_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def expect_from_system(s, calls):
    """Every netsh call ran the system folder's netsh, in the system folder."""
    system = s.system_dir().rstrip("\\").lower()
    if not calls:
        raise AssertionError("no netsh calls")
    for c in calls:
        where = (c["path"].rpartition("\\")[0].lower(), c["cwd"].rstrip("\\").lower())
        if where != (system, system):
            raise AssertionError(f"netsh {c['args']!r} ran as {c['path']!r} in {c['cwd']!r}, not from {system!r}")


def fill_tree(root, folders, files):
    """Makes `folders` folders under root, a level of vendors and one of their
    products below it, holding `files` small files between them: the bulk
    of a well-used Program Files that a tree search has to walk through."""
    vendors = max(1, round(folders ** 0.5))
    made = 0
    for i in range(folders):
        folder = Path(root) / f"Vendor {i % vendors:03d}" / f"Product {i // vendors:03d}"
        folder.mkdir(parents=True, exist_ok=True)
        count = files // folders + (1 if i < files % folders else 0)
        for j in range(count):
            (folder / f"part{j:04d}.dll").write_bytes(b"MZ")
        made += count
    return made


# ---------------------------------------------------------------- prefix


def prefix_setup(paths, prefix=None, out_dir=None, virtual_desktop=True):
    """A fresh prefix: created, configured, stand-in installed, temp folder
    recorded. Returns the info the driver reported inside it."""
    check_locale()
    prefix = Path(prefix or paths.prefix)
    out_dir = Path(out_dir or paths.work / "prefix-setup")
    if prefix.exists():
        shutil.rmtree(prefix)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    t0 = time.monotonic()
    with Session(paths, prefix, out_dir) as s:
        log("creating the Wine prefix")
        s.wine(["wineboot", "-i"], timeout=300, check=False)
        reg = out_dir / "prefix.reg"
        text = PREFIX_REG + (DESKTOP_REG.format(screen=SCREEN) if virtual_desktop else "")
        reg.write_text(text.replace("\n", "\r\n"), encoding="ascii")
        s.wine(["regedit", "/S", win_path(reg)])
        # The desktop settings are read when the wineserver starts anew.
        s.wineserver("-k")
        s.wineserver("-w", timeout=300)
        system32 = prefix / "drive_c" / "windows" / "system32"
        # Caption buttons need Marlett, which Wine does not find in its own
        # font folder here; inside the prefix it does.
        fonts = prefix / "drive_c" / "windows" / "Fonts"
        for f in ("marlett.ttf",):
            src = Path("/usr/share/wine/fonts") / f
            if src.exists():
                shutil.copy(src, fonts / f)
        # The stand-in goes where Windows keeps netsh, the system folder (the
        # program runs its scripts there), replacing the built-in one (with
        # netsh.exe=n); also as etsh.exe for Wine's cmd (see start_program).
        for folder in (system32, prefix / "drive_c" / "windows" / "syswow64"):
            if folder.is_dir():
                for name in ("netsh.exe", "etsh.exe"):
                    shutil.copy(paths.tool("netsh.exe"), folder / name)
        info = s.info()
        for key, want in (("oemcp", 866), ("acp", 1251)):
            if info.get(key) != want:
                raise HarnessError(f"Wine runs with {key} {info.get(key)}, not {want}: is {LOCALE} installed?")
        s.prefix_info = info
    log(f"prefix ready in {time.monotonic() - t0:.1f} s; temp folder {info['temp']}")
    return info


def prefix_ready(paths):
    return paths.prefix_info.exists() and paths.prefix.exists()


# ---------------------------------------------------------------- scenarios


def load_scenario(name):
    path = HERE / "scenarios" / f"{name}.py"
    if not path.exists():
        raise HarnessError(f"no scenario {path}")
    found = importlib.util.spec_from_file_location(f"scenario_{name}", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run_scenario(paths, name):
    """Runs scenarios/<name>.py's run(session, checks); returns the exit code."""
    if not prefix_ready(paths):
        log("the shared prefix is missing (the e2e_prefix test makes it)")
        return 1
    module = load_scenario(name)
    checks = Checks()
    t0 = time.monotonic()
    code = 0
    try:
        with Session(paths, paths.prefix, paths.work / name) as s:
            s.wineserver("-k")  # none should be left, but never share one
            s.clear_temp()
            module.run(s, checks)
    except Skip as e:
        log(f"SKIPPED: {e}")
        return EXIT_SKIP
    except Exception:
        log("scenario error:\n" + traceback.format_exc())
        code = 1
    if checks.failed():
        code = 1
    log(f"{name}: {checks.summary() or 'no checks'}; {time.monotonic() - t0:.1f} s; output in {paths.work / name}")
    return code


# ---------------------------------------------------------------- show


def show(paths, listing, seconds):
    """Runs the program for a person: on $DISPLAY when set (until its window
    is closed), else under Xvfb with a screenshot, ended after `seconds`."""
    check_locale()
    on_screen = bool(os.environ.get("DISPLAY"))
    tmp = Path(tempfile.mkdtemp(prefix="nelvora-wine-"))
    out_dir = paths.build / "run"
    try:
        prefix_setup(paths, prefix=tmp / "prefix", out_dir=tmp / "setup", virtual_desktop=not on_screen)
        with Session(paths, tmp / "prefix", out_dir, display=os.environ["DISPLAY"] if on_screen else None) as s:
            prog = s.start_program(listing=listing)
            if on_screen:
                log("the program runs on your display; close its window to end")
                prog.proc.wait()
                return 0
            try:
                w = prog.main_window(timeout=60)
            except HarnessError:
                box = s.find_window(exe=PROGRAM_EXE)
                if box:
                    log(f"the program shows: {box.caption!r}: {box.text!r}")
                raise
            log(f"main window: {w.caption}")
            for it in w.list_items() if w.find(cls="SysListView32") else []:
                log(f"  {'[x]' if it['checked'] else '[ ]'} {it['text']}")
            time.sleep(seconds)
            shot = s.screenshot("nelvora")
            print(f"screenshot: {shot}", flush=True)
            w.close()
            with contextlib.suppress(HarnessError):
                prog.wait_exit(15)
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---------------------------------------------------------------- main


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--source-dir")
    ap.add_argument("--fixtures-dir")
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("prefix-setup")
    sub.add_parser("prefix-cleanup")
    sc = sub.add_parser("scenario")
    sc.add_argument("name")
    sh = sub.add_parser("show")
    sh.add_argument("--listing", default="ru-7-operator-static.txt")
    sh.add_argument("--seconds", type=float, default=3)
    args = ap.parse_args(argv)
    # Scenarios import this file as "e2e": let them share this very module
    # (one HarnessError class, one set of settings).
    sys.modules.setdefault("e2e", sys.modules[__name__])
    paths = Paths(args.build_dir, args.source_dir, args.fixtures_dir)
    # ctest ends a test by a signal on time-out: end what we started first.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        if args.cmd == "prefix-setup":
            paths.prefix_info.unlink(missing_ok=True)
            info = prefix_setup(paths)
            paths.prefix_info.write_text(json.dumps(info, ensure_ascii=False, indent=1), encoding="utf-8")
            return 0
        if args.cmd == "prefix-cleanup":
            # The prefix is 700 MB; the scenarios' outputs stay.
            shutil.rmtree(paths.prefix, ignore_errors=True)
            paths.prefix_info.unlink(missing_ok=True)
            return 0
        if args.cmd == "scenario":
            return run_scenario(paths, args.name)
        if args.cmd == "show":
            return show(paths, args.listing, args.seconds)
    except HarnessError as e:
        log(f"error: {e}")
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
