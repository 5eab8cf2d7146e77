"""DOSBox's adapter, in two modes: a boot floppy (build/pc/*.img) booted from [autoexec] on
DOSBox's own BIOS and VBE, or a DOS program (build/dos/*.EXE) run in DOSBox's DOS under the DPMI
host (dos.py has its batch file). DOSBox has no debug port: the program's text reaches the
runner through COM1, which DOSBox connects to the runner as a null modem over TCP. DOSBox
returns no status of the guest's: a floppy's program says its status; a DOS program's is the
errorlevel the batch file writes.

For --screenshot the runner presses DOSBox's capture key (Ctrl+F5) and takes the PNG DOSBox
writes of its next frame (at the mode's resolution; 256-colour modes as an indexed PNG). DOSBox
shows a new mode 50 ms of its emulated time after it is set; the three timer ticks the program
lets pass after frame N before it says so are on the same clock, so the capture is of the frame
in its mode."""

import glob
import os
import select
import socket
import subprocess
import sys

from pcboot import floppy

from . import dos, session
from .emulator import Emulator
from .session import USAGE_STATUS, Failure

WINDOW_NAME = "DOSBox"
MACHINES = ["svga_s3", "vesa_oldvbe", "vesa_nolfb", "svga_et4000", "svga_et3000",
            "svga_paradise", "vgaonly"]

# Headless, the frame as it is (scaler none); in a window, DOSBox's own default, which doubles
# a 320x200 mode to 640x400. The capture is of the mode's own pixels either way.
CONFIG = """\
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine={machine}
memsize={memory}
captures={captures}
[render]
frameskip=0
aspect=false
scaler={scaler}
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=nullmodem server:127.0.0.1 port:{port} transparent:1
serial2=disabled
serial3=disabled
serial4=disabled
[autoexec]
mount c "{directory}"
c:
{commands}
"""


def is_dos_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"MZ"
    except OSError:
        return False


def complete_png(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data[-12:-4] == b"\0\0\0\0IEND"


class FloppyMode:
    """A boot floppy: DOSBox boots it; the program says its exit on COM1."""

    loader = True
    reads_keys_at_once = False

    def __init__(self, options, directory):
        self.options = options
        self.directory = directory

    def prepare(self):
        if not os.path.isfile(self.options.image):
            reason = "a folder" if os.path.isdir(self.options.image) else "no such file"
            raise Failure(f"{self.options.image}: {reason}", USAGE_STATUS)
        if not floppy.is_floppy(self.options.image):
            raise Failure(f"{self.options.image}: neither a boot floppy of these programs "
                          "(build/pc/*.img) nor a DOS program (build/dos/*.EXE)", USAGE_STATUS)
        copy = session.image_for_run(self.options.image, self.directory, self.options.frames,
                                     self.options.program_arguments)
        os.rename(copy, os.path.join(self.directory, "BOOT.IMG"))
        return "boot BOOT.IMG"

    def line(self, line):
        return line

    def over(self, text, serial_open):
        return text.exit_status is not None or not serial_open

    def running_step(self):
        return None

    def status(self, text):
        if text.exit_status is None:
            raise Failure("DOSBox ended without the program's exit")
        return text.exit_status


class DosMode:
    """A DOS program: the batch file loads the host, runs each --first command, then the
    program, and says on COM1 that it has ended."""

    loader = False
    # DOS is up before the program starts, and the BIOS keeps the key in its buffer until
    # the program reads it.
    reads_keys_at_once = True

    def __init__(self, options, directory, output):
        self.options = options
        self.directory = directory
        self.output = output
        self.ended = False

    def prepare(self):
        self.batch = dos.Batch(self.options, self.directory)
        return dos.BATCH_COMMAND

    def line(self, line):
        """COM1 carries the program's messages (with --frames), the copy of its standard
        error: to the runner's standard error, as the native programs' go."""
        if line == dos.END_LINE:
            self.ended = True
        else:
            print(line, file=sys.stderr, flush=True)
        return None

    def over(self, text, serial_open):
        return self.ended

    def running_step(self):
        return self.batch.running_step()

    def status(self, text):
        status = self.batch.report(self.output, messages_seen=self.options.frames is not None)
        if status is None:
            raise Failure("DOSBox ended before the program did")
        return status


class Dosbox(Emulator):
    program = "dosbox-run"
    name = "DOSBox"
    command = "dosbox"
    default_command = "dosbox"
    package = "dosbox"
    description = ("Run a DOS program (build/dos/*.EXE) in DOSBox's DOS under the DPMI host, or "
                   "boot a bare-PC program's boot floppy (build/pc/*.img) under DOSBox, on its "
                   "BIOS and VBE.")
    image_help = ("the boot floppy, e.g. build/pc/noise.img, or the DOS program, e.g. "
                  "build/dos/NOISE.EXE")
    image_example = "a boot floppy, e.g. build/pc/noise.img, or a DOS program, e.g. " \
        "build/dos/NOISE.EXE"
    screenshot_help = "DOSBox's capture of the screen"
    output_help = ("the program's own text (all but the handshake lines; a DOS program's "
                   "standard output) into FILE instead of standard error (a DOS program's: "
                   "standard output), '-' for standard output, e.g. for vbeinfo's --profile")
    display_help = " (your X display; DOSBox's own size, 640x400 for 320x200)"

    @classmethod
    def add_arguments(cls, parser):
        parser.add_argument("--machine", default="svga_s3", choices=MACHINES,
                            help="DOSBox's adapter (default svga_s3; vesa_oldvbe reports VBE "
                            "1.2, vesa_nolfb has no linear frame buffer)")
        parser.add_argument("--host", metavar="FILE",
                            help="with a DOS program: the DPMI host to load first (default "
                            "DPMIHOST.EXE beside the program; none: no host)")
        parser.add_argument("--first", action="append", default=[], metavar="COMMAND",
                            help="with a DOS program: a DOS command run before it in the same "
                            "session, its first word a file to copy in or a DOS command; may "
                            "be given more than once. Its output, messages and status are "
                            "reported; it must end by itself (no --frames: the handshake is "
                            "the program's)")

    @classmethod
    def text_stream(cls, options):
        # A DOS program has a standard output of its own: the runner's.
        return sys.stdout if is_dos_program(options.image) else None

    @classmethod
    def check_options(cls, options, parser):
        options.dos = is_dos_program(options.image)
        if not options.dos and (options.host is not None or options.first):
            parser.error("--host and --first: only with a DOS program (a .EXE)")
        if not 1 <= options.memory <= 63:
            parser.error("--memory: DOSBox takes 1 to 63 MiB")
        for command in options.first:
            if any(w == "--frames" or w.startswith("--frames=") for w in command.split()):
                parser.error(f"--first {command!r}: --frames belongs to the program, whose "
                             "handshake the runner answers; a --first command must end by "
                             "itself")

    def __init__(self, options, directory, output):
        super().__init__(options, directory, output)
        self.mode = DosMode(options, directory, output) if options.dos else \
            FloppyMode(options, directory)
        self.loader = self.mode.loader
        self.reads_keys_at_once = self.mode.reads_keys_at_once
        self.serial = None
        self.x = None
        self.listener = None

    def prepare(self):
        self.require()
        commands = self.mode.prepare()
        self.captures = os.path.join(self.directory, "captures")
        os.mkdir(self.captures)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.config = os.path.join(self.directory, "dosbox.conf")
        window = self.options.display == "window"
        with open(self.config, "w") as f:
            f.write(CONFIG.format(machine=self.options.machine, memory=self.options.memory,
                                  captures=self.captures, port=self.listener.getsockname()[1],
                                  directory=self.directory, commands=commands,
                                  scaler="normal2x" if window else "none"))

    def start(self, deadline):
        self.x = session.XServer(own_display=self.options.display == "none")
        env = self.x.environment()
        env["SDL_AUDIODRIVER"] = "dummy"
        if self.options.display == "none":
            # DOSBox keeps a configuration of its own under HOME: not the user's.
            env["HOME"] = self.directory
        before = set(self.x.windows(WINDOW_NAME))
        self.process = session.start([self.options.dosbox, "-conf", self.config], env=env,
                                     cwd=self.directory, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.serial = self.accept(deadline)
        self.serial_open = True
        self.window = self.x.find_window(WINDOW_NAME, deadline, self.process, before)

    def accept(self, deadline):
        while True:
            if self.process.poll() is not None:
                raise Failure("DOSBox ended before it connected its COM1")
            if deadline.expired():
                raise Failure(f"DOSBox did not connect its COM1 within {deadline.seconds:g} s")
            ready, _, _ = select.select([self.listener], [], [], 0.05)
            if ready:
                connection, _ = self.listener.accept()
                return connection

    def channels(self):
        return [self.serial] if self.serial_open else []

    def read(self, channel):
        data = channel.recv(65536)
        if not data:
            self.serial_open = False
        return data

    def program_line(self, line):
        return self.mode.line(line)

    def over(self, text):
        if self.process.poll() is not None and not self.serial_open:
            return True
        return self.mode.over(text, self.serial_open)

    def running_step(self):
        return self.mode.running_step()

    def screenshot(self, deadline):
        """DOSBox's capture of its next frame."""
        self.x.press(self.window, "ctrl+F5")
        while True:
            found = sorted(glob.glob(os.path.join(self.captures, "*.png")))
            if found and complete_png(found[0]):
                with open(found[0], "rb") as f:
                    return f.read()
            if deadline.expired():
                raise Failure(f"DOSBox wrote no capture within {deadline.seconds:g} s")
            deadline.wait(0.02)

    def press_key(self):
        # DOSBox stays up after the program (the runner stops it), so its window is there.
        self.x.press(self.window, "Return")

    def status(self, text):
        return self.mode.status(text)

    def stop(self):
        if self.process is not None:
            session.stop(self.process)
        if self.serial is not None:
            self.serial.close()
        if self.listener is not None:
            self.listener.close()
        if self.x is not None:
            self.x.close()

