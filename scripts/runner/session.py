"""What the runner's loop and its emulators share: failures and their statuses, the time limits,
the program's handshake lines, where its text goes, a copy of a boot floppy with the run's
command line, the emulator's process, and an X server to show an emulator's window in, with
xdotool for its keys and xwd for its pixels."""

import os
import shutil
import subprocess
import sys
import time

from pcboot import floppy

from . import pictures

USAGE_STATUS = 2
FAILURE_STATUS = 3
# An emulator has this long to start (open its window, its ports) before the run's own time
# limit begins, which is the guest's: a net for an emulator that never starts, long enough
# for a loaded machine.
STARTUP_SECONDS = 120

# The program's lines on its debug channel (port E9h, COM1):
WAIT_LINE = "waiting for a key after frame "  # frame N presented, a key awaited (--frames N)
EXIT_LINE = "exit status "                    # the program ends with status S
POLL_LINE = "reading the keyboard"            # the program's first keyboard poll
LOADER_LINE = "boot: "                         # the floppy's loader gives up, and halts


class Failure(Exception):
    def __init__(self, message, status=FAILURE_STATUS):
        super().__init__(message)
        self.status = status


class Deadline:
    def __init__(self, seconds):
        self.seconds = seconds
        self.end = None if seconds is None else time.monotonic() + seconds

    def left(self):
        return None if self.end is None else max(0.0, self.end - time.monotonic())

    def expired(self):
        return self.end is not None and time.monotonic() >= self.end

    def wait(self, seconds):
        """Sleeps for seconds, or until the deadline, whichever comes first."""
        left = self.left()
        time.sleep(seconds if left is None else min(seconds, left))


class GuestText:
    """Splits the program's text into lines and picks out the handshake; with loader, the
    floppy loader's own lines too."""

    def __init__(self, loader=True):
        self.loader = loader
        self.pending = b""
        self.waiting_after = None
        self.exit_status = None

    def feed(self, data):
        """Returns the events in data: ("wait", N), ("exit", S), ("poll", None) or
        ("text", line)."""
        self.pending += data
        events = []
        while b"\n" in self.pending:
            raw, self.pending = self.pending.split(b"\n", 1)
            line = raw.decode(errors="replace").rstrip("\r")
            if line.startswith(WAIT_LINE) and line[len(WAIT_LINE):].isdigit():
                self.waiting_after = int(line[len(WAIT_LINE):])
                events.append(("wait", self.waiting_after))
            elif line.startswith(EXIT_LINE) and line[len(EXIT_LINE):].isdigit():
                self.exit_status = int(line[len(EXIT_LINE):])
                events.append(("exit", self.exit_status))
            elif line == POLL_LINE:
                events.append(("poll", None))
            elif self.loader and line.startswith(LOADER_LINE):
                raise Failure(f"the floppy's loader stopped: {line}")
            else:
                events.append(("text", line))
        return events


class ProgramText:
    """Where the program's own lines go: standard error by default; a file, or standard output
    for '-' (vbeinfo's --profile captures an adapter so). A file is opened before the run, so
    that one that cannot be written is refused before anything starts."""

    def __init__(self, path, default=None):
        self.file = None
        self.stream = default or sys.stderr
        if path == "-":
            self.stream = sys.stdout
        elif path is not None:
            try:
                self.file = open(path, "w")
            except OSError as e:
                raise Failure(f"--output {path}: {e.strerror}", USAGE_STATUS) from None
            self.stream = self.file

    def write(self, line):
        print(line, file=self.stream, flush=True)

    def close(self):
        if self.file is not None:
            self.file.close()
            self.file = None


def check_words(words):
    for word in words:
        if not word or any(c.isspace() for c in word):
            raise Failure(f"a command line cannot carry {word!r}", USAGE_STATUS)


def run_command_line(own, frames, program_arguments, default_name):
    """The command line of a run: the image's own line when no program arguments are given
    (--frames N after it, which then wins over one of its own), else the image's name (its
    first word), --frames N when asked, and the program's arguments."""
    words = list(program_arguments)
    if words and words[0] == "--":
        words = words[1:]
    check_words(words)
    frames_words = [] if frames is None else ["--frames", str(frames)]
    own_words = own.split()
    if not words:
        return " ".join((own_words or [default_name]) + frames_words)
    name = own_words[0] if own_words else default_name
    return " ".join([name] + frames_words + words)


def image_for_run(image, directory, frames, program_arguments):
    """A copy of the floppy in directory with the run's command line (run_command_line)."""
    try:
        with open(image, "rb") as f:
            disk = bytearray(f.read())
        floppy.set_cmdline(disk, run_command_line(floppy.cmdline_of(disk), frames,
                                                  program_arguments, os.path.basename(image)))
    except OSError as e:
        raise Failure(f"{image}: {e.strerror}", USAGE_STATUS) from None
    except floppy.FloppyError as e:
        raise Failure(f"{image}: {e}", USAGE_STATUS) from None
    path = os.path.join(directory, "boot.img")
    with open(path, "wb") as f:
        f.write(disk)
    return path


def require(program, package):
    if shutil.which(program) is None:
        raise Failure(f"{program} not found (Debian package {package})", USAGE_STATUS)


class XServer:
    """An X display for the emulator's window: a private Xvfb, or the user's own display."""

    def __init__(self, own_display, width=1920, height=1200):
        self.process = None
        if not own_display:
            self.display = os.environ.get("DISPLAY")
            if not self.display:
                raise Failure("--display window needs an X display (DISPLAY is not set)",
                              USAGE_STATUS)
            return
        require("Xvfb", "xvfb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.close()
            raise Failure("Xvfb did not start")
        self.display = f":{number}"

    def environment(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def close(self):
        if self.process is not None:
            stop(self.process)
            self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _run(self, arguments):
        return subprocess.run(arguments, env=self.environment(), stdin=subprocess.DEVNULL,
                              capture_output=True)

    def windows(self, name):
        """The windows whose name starts with name."""
        require("xdotool", "xdotool")
        found = self._run(["xdotool", "search", "--name", f"^{name}"])
        return found.stdout.decode().split()

    def find_window(self, name, deadline, emulator, before=()):
        """The emulator's window: the first one named so that was not there before it started
        (on your own display another emulator may have one), waited for while it runs."""
        while True:
            windows = [w for w in self.windows(name) if w not in before]
            if windows:
                return windows[0]
            if emulator.poll() is not None:
                raise Failure("the emulator ended before it opened its window")
            if deadline.expired():
                raise Failure(f"no {name} window within {deadline.seconds:g} s")
            deadline.wait(0.02)

    def press(self, window, key):
        result = self._run(["xdotool", "key", "--window", window, key])
        if result.returncode != 0:
            raise Failure(f"xdotool could not press {key}: {result.stderr.decode().strip()}")

    def still_picture(self, window, deadline):
        """The window's picture, once two dumps in a row agree. The emulator has drawn the
        frame by the time the program says it waits (see the runners); the second dump shows
        that the X server has taken all of the drawing, not part of it."""
        previous = None
        while True:
            if deadline.expired():
                raise Failure(f"the window did not hold still within {deadline.seconds:g} s")
            picture = self.capture(window)
            if previous is not None and (picture.width, picture.height, picture.rgb) == (
                    previous.width, previous.height, previous.rgb):
                return picture
            previous = picture

    def capture(self, window):
        require("xwd", "x11-apps")
        result = self._run(["xwd", "-id", window, "-silent", "-nobdrs"])
        if result.returncode != 0:
            raise Failure(f"xwd could not read the window: {result.stderr.decode().strip()}")
        try:
            return pictures.read_xwd(result.stdout)
        except pictures.PictureError as e:
            raise Failure(f"the window dump: {e}") from None


def stopped_by_signal(number, frame):
    """Turns SIGTERM into a failure, so the emulator and the X server are stopped too."""
    raise Failure(f"stopped by signal {number}")


def start(arguments, **keywords):
    """Starts an emulator in a session of its own: Ctrl-C at the terminal reaches the runner
    alone, which stops it and puts the terminal back."""
    return subprocess.Popen(arguments, start_new_session=True, **keywords)


def stop(process):
    """Ends a process this runner started, and reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
