"""QEMU's adapter: a multiboot ELF image on QEMU's own loader, or a boot floppy from drive A or
a USB stick, on SeaBIOS with the chosen VGA model. The program's text comes on the debug port
(isa-debugcon at E9h, a socket); its exit through isa-debug-exit at F4h ends QEMU; the runner
drives QEMU through QMP for the screendump and the key press."""

import json
import os
import select
import socket
import subprocess
import tempfile

from pcboot import floppy

from . import session
from .emulator import Emulator
from .session import USAGE_STATUS, Failure

# The display adapters: QEMU's -vga models, and the device each one is (to give it another
# video BIOS ROM); bochs-display and isa (the ISA card, its frame buffer at E0000000h) have no
# -vga model.
VGA_DEVICES = {
    "std": "VGA",
    "isa": "isa-vga",
    "cirrus": "cirrus-vga",
    "vmware": "vmware-svga",
    "qxl": "qxl-vga",
    "virtio": "virtio-vga",
    "bochs-display": "bochs-display",
    "none": None,
}
DISPLAYS = {"none": "none", "window": "gtk", "gtk": "gtk", "sdl": "sdl"}


class MonitorClosed(Failure):
    pass


class Qmp:
    """A QMP connection: one JSON object a line; events are set aside."""

    def __init__(self, sock, deadline):
        self.sock = sock
        self.deadline = deadline
        self.buffer = b""
        self._receive()  # the greeting
        self.command("qmp_capabilities")

    def _receive(self):
        while b"\n" not in self.buffer:
            left = self.deadline.left()
            if left == 0:
                raise Failure("no answer from QEMU's monitor in time")
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise Failure("no answer from QEMU's monitor in time") from None
            except OSError:
                data = b""
            if not data:
                raise MonitorClosed("QEMU closed its monitor")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._receive()
            if "event" in reply:
                continue
            if "error" in reply:
                raise Failure(f"QEMU refused {name}: {reply['error'].get('desc', reply['error'])}")
            return reply.get("return")


def check_image(path):
    """A boot floppy of these programs, or an ELF file with a multiboot header, which QEMU's
    own loader takes; anything else is named and refused before QEMU starts."""
    if floppy.is_floppy(path):
        return
    try:
        with open(path, "rb") as f:
            head = f.read(floppy.MULTIBOOT_SEARCH)
    except OSError as e:
        raise Failure(f"{path}: {e.strerror}", USAGE_STATUS) from None
    if not head.startswith(b"\x7fELF"):
        raise Failure(f"{path}: neither a multiboot ELF image (build/pc/*.elf) nor a boot floppy "
                      "of these programs (build/pc/*.img)", USAGE_STATUS)
    try:
        floppy.check_multiboot_header(head, path)
    except floppy.FloppyError as e:
        raise Failure(str(e), USAGE_STATUS) from None


class Qemu(Emulator):
    program = "qemu-run"
    name = "QEMU"
    command = "qemu"
    default_command = "qemu-system-i386"
    package = "qemu-system-x86"
    description = ("Boot a bare-PC program image (build/pc/*.elf, on QEMU's multiboot loader) "
                   "or its boot floppy (build/pc/*.img) under QEMU, on SeaBIOS.")
    image_help = "the program image, e.g. build/pc/noise.elf, or its boot floppy, build/pc/noise.img"
    image_example = "a program image, e.g. build/pc/noise.elf"
    screenshot_help = "QEMU's screendump"
    displays = sorted(DISPLAYS)
    display_help = " (= gtk) or sdl"
    frames_timeout = 30.0
    memory = 64

    @classmethod
    def add_arguments(cls, parser):
        parser.add_argument("--vga", default="std", choices=sorted(VGA_DEVICES),
                            help="the display adapter (default std)")
        parser.add_argument("--rom", metavar="FILE",
                            help="the adapter's video BIOS ROM in place of QEMU's own, e.g. "
                            "/usr/share/vgabios/vgabios.bin")
        parser.add_argument("--usb-stick", action="store_true",
                            help="boot a floppy image from a USB stick instead of drive A")

    @classmethod
    def check_options(cls, options, parser):
        if options.rom and options.vga == "none":
            parser.error("--rom: --vga none has no adapter to give it to")
        if options.usb_stick and not floppy.is_floppy(options.image):
            parser.error("--usb-stick: needs a boot floppy image (build/pc/*.img)")

    def __init__(self, options, directory, output):
        super().__init__(options, directory, output)
        self.loader = floppy.is_floppy(options.image)
        self.debug = None
        self.qmp = None

    def prepare(self):
        self.require()
        self.check_file(self.options.image)
        if self.options.rom is not None:
            self.check_file(self.options.rom, "--rom")
        check_image(self.options.image)
        self.boot = self.boot_arguments()

    def command_line(self):
        words = list(self.options.program_arguments)
        if self.options.frames is not None:
            words = ["--frames", str(self.options.frames)] + words
        session.check_words(words)
        return " ".join(words)

    def boot_arguments(self):
        """QEMU's multiboot loader for an ELF image; for a boot floppy, drive A with a copy of
        it whose command line is the image's name (its first word now) and the run's words."""
        options = self.options
        if not self.loader:
            return ["-kernel", options.image, "-append", self.command_line()]
        copy = session.image_for_run(options.image, self.directory, options.frames,
                                     options.program_arguments)
        if options.usb_stick:
            # SeaBIOS boots it as a hard disk (drive 80h), as a PC's BIOS may boot a USB stick.
            return ["-drive", f"file={copy},if=none,id=stick,format=raw",
                    "-device", "usb-ehci", "-device", "usb-storage,drive=stick"]
        return ["-drive", f"file={copy},if=floppy,format=raw", "-boot", "a"]

    def adapter_arguments(self):
        device = VGA_DEVICES[self.options.vga]
        if self.options.rom:
            return ["-vga", "none", "-device",
                    f"{device},romfile={os.path.abspath(self.options.rom)}"]
        if self.options.vga in ("bochs-display", "isa"):
            return ["-vga", "none", "-device", device]
        return ["-vga", self.options.vga]

    def start(self, deadline):
        options = self.options
        debug_path = os.path.join(self.directory, "debug.sock")
        qmp_path = os.path.join(self.directory, "qmp.sock")
        listeners = []
        for path in (debug_path, qmp_path):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(1)
            listeners.append(listener)
        self.errors = tempfile.TemporaryFile(dir=self.directory)
        self.process = session.start(
            [options.qemu, "-M", "pc", "-m", str(options.memory), "-accel", "tcg",
             "-no-reboot", "-display", DISPLAYS[options.display]] + self.boot + [
                "-chardev", f"socket,id=debug,path={debug_path}",
                "-device", "isa-debugcon,iobase=0xe9,chardev=debug",
                "-chardev", f"socket,id=qmp,path={qmp_path}",
                "-mon", "chardev=qmp,mode=control",
                "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
            ] + self.adapter_arguments(),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.errors)
        self.debug = self.accept(listeners[0], "debug port", deadline)
        self.qmp = Qmp(self.accept(listeners[1], "monitor", deadline), deadline)
        # QMP's answers are waited for as long as the run may take, from now.
        self.qmp.deadline = session.Deadline(options.timeout)

    def accept(self, listener, what, deadline):
        while True:
            if self.process.poll() is not None:
                raise Failure(f"QEMU ended before it opened its {what}: {self.qemu_errors()}")
            if deadline.expired():
                raise Failure(f"QEMU did not open its {what} within {deadline.seconds:g} s")
            ready, _, _ = select.select([listener], [], [], 0.05)
            if ready:
                connection, _ = listener.accept()
                return connection

    def qemu_errors(self):
        self.errors.seek(0)
        text = self.errors.read().decode(errors="replace").strip()
        return text or "no message"

    def channels(self):
        return [self.debug] if self.debug is not None else []

    def read(self, channel):
        data = channel.recv(65536)
        if not data:
            self.debug = None
        return data

    def over(self, text):
        # QEMU ends at the program's exit (isa-debug-exit), and its status tells a reset.
        return self.debug is None and self.process.poll() is not None

    def screenshot(self, deadline):
        path = os.path.join(self.directory, "screen.png")
        self.qmp.command("screendump", filename=path, format="png")
        with open(path, "rb") as f:
            return f.read()

    def press_key(self):
        try:
            self.qmp.command("send-key", keys=[{"type": "qcode", "data": "ret"}])
        except MonitorClosed:
            pass  # the key ended the program, and QEMU, before QEMU answered

    def status(self, text):
        if text.exit_status is not None:
            return text.exit_status
        qemu_status = self.process.wait()
        if qemu_status == 0:
            raise Failure("the guest reset the machine (a triple fault?) without the program's "
                          "exit")
        if qemu_status > 0 and qemu_status & 1:
            return qemu_status >> 1
        raise Failure(f"QEMU ended with status {qemu_status}: {self.qemu_errors()}")
