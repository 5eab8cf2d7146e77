"""Bochs's adapter: a boot floppy on Bochs's BIOS and the LGPL VGABIOS, on its VBE display
device or its Cirrus Logic adapter, shown through its X window (display_library x) on a private
Xvfb or on your display. The program's port E9h text reaches the runner on Bochs's standard
output (a terminal, so that it comes line by line). Bochs returns no status of the guest's; a
panic (a triple fault) stops it in its debugger, which its log tells.

Bochs's display updates run on its emulated clock (the VGA timer's realtime=0), as the
program's timer ticks do: the three ticks the program lets pass after frame N before it says
so hold several updates, so the window shows the frame by the time the wait line arrives,
however slowly the host runs Bochs. On the host's clock (Bochs's default) the update lagged
the guest by tens of milliseconds, and a loaded host got a black screenshot."""

import os
import pty
import subprocess

from . import session
from .emulator import Emulator
from .session import USAGE_STATUS, Failure

BIOS = "/usr/share/bochs/BIOS-bochs-latest"
# Bochs's display adapters: the configuration lines, and the LGPL VGABIOS build for each.
ADAPTERS = {
    "vbe": ("vga: extension=vbe, update_freq=30, realtime=0",
            "/usr/share/bochs/VGABIOS-lgpl-latest"),
    "cirrus": ("vga: extension=cirrus, update_freq=30, realtime=0\n"
               "pci: enabled=1, chipset=i440fx, slot1=cirrus",
               "/usr/share/vgabios/vgabios.cirrus.bin"),
}
WINDOW_NAME = "Bochs"
# Bochs's X window: a 32-pixel button bar above the guest's screen, an 18-pixel status bar
# below it; the window is as wide as the screen.
HEADER_BAR = 32
STATUS_BAR = 18
# Bochs's own lines on standard output, besides the guest's port E9h text.
BOCHS_LINES = ("====", "Bochs x86 Emulator", "Built from", "Timestamp:", "Next at t=", "(0)")

CONFIG = """\
megs: {memory}
romimage: file={bios}
vgaromimage: file={vga_bios}
{adapter}
floppya: 1_44="{image}", status=inserted
boot: floppy
display_library: x
port_e9_hack: enabled=1
mouse: enabled=0
clock: sync=none
cpu: reset_on_triple_fault=0
log: {log}
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
"""


def log_tail(path, lines=8):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:]).rstrip() or "(empty)"
    except OSError:
        return "(no log)"


class Bochs(Emulator):
    program = "bochs-run"
    name = "Bochs"
    command = "bochs"
    default_command = "bochs"
    package = "bochs, bochs-x"
    description = ("Boot a bare-PC program's boot floppy (build/pc/*.img) under Bochs, on its "
                   "BIOS and the LGPL VGABIOS.")
    image_help = "the boot floppy, e.g. build/pc/noise.img"
    image_example = "a boot floppy, e.g. build/pc/noise.img"
    screenshot_help = "the window's screen"

    @classmethod
    def add_arguments(cls, parser):
        parser.add_argument("--vga", default="vbe", choices=sorted(ADAPTERS),
                            help="the display adapter: vbe (Bochs's VBE device, default) or "
                            "cirrus (a Cirrus Logic GD5446 on PCI)")
        parser.add_argument("--rom", metavar="FILE",
                            help="the video BIOS ROM (default the LGPL VGABIOS built for the "
                            "adapter)")

    def __init__(self, options, directory, output):
        super().__init__(options, directory, output)
        self.terminal = None
        self.x = None
        self.log = os.path.join(directory, "bochs.log")
        self.log_read = 0

    def prepare(self):
        options = self.options
        self.require()
        if not os.path.isfile(BIOS):
            raise Failure(f"{BIOS} not found (Debian package bochsbios)", USAGE_STATUS)
        adapter, default_rom = ADAPTERS[options.vga]
        rom = options.rom or default_rom
        if options.rom is not None:
            self.check_file(rom, "--rom")
        elif not os.path.isfile(rom):
            raise Failure(f"{rom}: no such file (Debian package vgabios)", USAGE_STATUS)
        self.check_file(options.image)
        image = session.image_for_run(options.image, self.directory, options.frames,
                                      options.program_arguments)
        self.config = os.path.join(self.directory, "bochsrc")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(memory=options.memory, bios=BIOS, adapter=adapter,
                                  vga_bios=os.path.abspath(rom), image=image, log=self.log))
        self.commands = os.path.join(self.directory, "commands")
        with open(self.commands, "w") as f:
            f.write("c\n")  # the debugger's first prompt: continue

    def start(self, deadline):
        self.x = session.XServer(own_display=self.options.display == "none")
        # Bochs was seen once, on a loaded machine, to end before it opened its window; a
        # second start tells a passing failure from one of the configuration, and its log's
        # last lines are shown when it fails again.
        for attempt in (1, 2):
            before = set(self.x.windows(WINDOW_NAME))
            # A terminal, not a pipe: Bochs's standard output is then line-buffered, so the
            # guest's lines arrive as it writes them.
            terminal, output = pty.openpty()
            self.process = session.start(
                [self.options.bochs, "-q", "-f", self.config, "-rc", self.commands],
                env=self.x.environment(), stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.DEVNULL)
            os.close(output)
            self.terminal = terminal
            try:
                self.window = self.x.find_window(WINDOW_NAME, deadline, self.process, before)
                return
            except Failure as failure:
                ended = self.process.poll() is not None
                self.stop_bochs()
                if not ended:
                    raise
                if attempt == 2:
                    raise Failure(f"{failure}; the end of its log:\n{log_tail(self.log)}")

    def channels(self):
        self.check_log()
        return [self.terminal] if self.terminal is not None else []

    def read(self, channel):
        try:
            data = os.read(channel, 65536)
        except OSError:  # the terminal's other end is closed: Bochs has ended
            data = b""
        if not data:
            os.close(self.terminal)
            self.terminal = None
        return data

    def program_line(self, line):
        return None if line.strip().startswith(BOCHS_LINES) else line

    def check_log(self):
        """A panic (a triple fault, say) stops Bochs in its debugger, where it would stay."""
        try:
            with open(self.log, "rb") as f:
                f.seek(self.log_read)
                data = f.read()
        except OSError:
            return
        self.log_read += len(data)
        for line in data.decode(errors="replace").splitlines():
            if ">>PANIC<<" in line:
                raise Failure(f"Bochs stopped: {line.split('>>PANIC<<', 1)[1].strip()}")

    def screenshot(self, deadline):
        """The guest's screen: the window's picture less the bars."""
        picture = self.x.still_picture(self.window, deadline)
        height = picture.height - HEADER_BAR - STATUS_BAR
        if height <= 0:
            raise Failure(f"a {picture.width}x{picture.height} window has no screen")
        return picture.crop(0, HEADER_BAR, picture.width, height).png()

    def press_key(self):
        self.x.press(self.window, "Return")

    def status(self, text):
        if text.exit_status is None:
            self.check_log()
        return super().status(text)

    def stop_bochs(self):
        if self.process is not None:
            session.stop(self.process)
        if self.terminal is not None:
            os.close(self.terminal)
            self.terminal = None

    def stop(self):
        self.stop_bochs()
        if self.x is not None:
            self.x.close()
