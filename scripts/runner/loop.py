"""The runner: one loop for every emulator. It checks the options and the output paths, starts
the emulator through its adapter (qemu.py, bochs.py, dosbox.py), serves the program's text
channel (the debug port, or COM1 where there is none) and the key from standard input, answers
the --frames handshake with the screenshot and the key, keeps the time limit, and ends with the
program's status.

Handshake on the program's text channel, one line each (platform/pc/README.md):
  "reading the keyboard"              the program's first keyboard poll: a held key may go
  "waiting for a key after frame N"   frame N is presented (--frames N): screenshot, then a key
  "exit status S"                     the program ends with status S (0-255)
Any other line is the program's own text: on standard error, or with --output in a file or on
standard output ('-').

Exit status: the program's own; 2 for a usage error (a bad option, an image, emulator or output
path that cannot be used); 3 when the guest faults, resets or stops, the time limit ends the
run, or the emulator ends without the program's exit, each with a message.
"""

import argparse
import os
import select
import signal
import sys
import tempfile

from .session import USAGE_STATUS, Deadline, Failure, GuestText, ProgramText
from . import session
from .stdin_key import StandardInputKey, break_key

EPILOG = ("Exit status: the program's own; 2 for a usage error (an option, image, emulator or "
          "output path that cannot be used); 3 when the guest faults or resets, the time limit "
          "ends the run, or the emulator ends without the program's exit.")
# How often the loop looks at what has no file to wait on (the emulator's end, Bochs's log,
# the time limit) while the program is quiet.
POLL_SECONDS = 0.05


class Timeout(Failure):
    pass


def parse_arguments(adapter, argv):
    parser = argparse.ArgumentParser(
        prog=adapter.program, description=adapter.description, epilog=EPILOG,
        usage=f"{adapter.program} [OPTION...] IMAGE [PROGRAM_ARGUMENT...]")
    parser.add_argument("image", nargs="?", metavar="IMAGE", help=adapter.image_help)
    parser.add_argument("program_arguments", nargs=argparse.REMAINDER,
                        metavar="PROGRAM_ARGUMENT",
                        help="the program's own options, if any, e.g. --size 640x480")
    parser.add_argument("--display", default="none", choices=adapter.displays,
                        help="none (headless, default) or window" + adapter.display_help)
    parser.add_argument("--frames", type=int, metavar="N",
                        help="once N frames have been presented, take the screenshot (if asked) "
                        "and press a key")
    parser.add_argument("--screenshot", metavar="FILE",
                        help=f"with --frames: {adapter.screenshot_help} after frame N, as PNG "
                        "('-': standard output, not a terminal)")
    parser.add_argument("--timeout", type=float, metavar="SECONDS",
                        help=f"stop the run after this long (default {adapter.frames_timeout:g} "
                        "with --frames, else none)")
    parser.add_argument("--output", metavar="FILE", help=adapter.output_help)
    parser.add_argument("--memory", type=int, default=adapter.memory, metavar="MIB",
                        help=f"guest memory in MiB (default {adapter.memory})")
    adapter.add_arguments(parser)
    parser.add_argument(f"--{adapter.command}", default=adapter.default_command,
                        metavar="PROGRAM",
                        help=f"the emulator to run (default {adapter.default_command})")
    options = parser.parse_args(argv)
    if options.image is None:
        parser.error(f"no image: give {adapter.image_example}")
    words = list(options.program_arguments)
    if words and words[0] == "--":
        words = words[1:]
    options.program_arguments = words
    if options.frames is not None and options.frames < 0:
        parser.error("--frames: expected a number of frames")
    if options.screenshot is not None and options.frames is None:
        parser.error("--screenshot: needs --frames, to say after which frame")
    if options.screenshot == "-" and options.output == "-":
        parser.error("--screenshot - and --output -: standard output takes one of them")
    if options.screenshot == "-" and os.isatty(sys.stdout.fileno()):
        parser.error("--screenshot -: standard output is a terminal, not a place for a PNG")
    if options.timeout is None and options.frames is not None:
        options.timeout = adapter.frames_timeout
    if options.timeout is not None and options.timeout <= 0:
        parser.error("--timeout: expected a positive number of seconds")
    if options.memory <= 0:
        parser.error("--memory: expected a positive number of MiB")
    adapter.check_options(options, parser)
    return options


def check_writable(path, option):
    """Refuses, before the run, a file the run could not write: its folder missing or not
    writable, or a folder in its place. A file made for the check is removed again."""
    if path is None or path == "-":
        return
    existed = os.path.exists(path)
    try:
        with open(path, "ab"):
            pass
    except OSError as e:
        raise Failure(f"{option} {path}: {e.strerror}", USAGE_STATUS) from None
    if not existed:
        os.unlink(path)


class Run:
    def __init__(self, adapter, options):
        self.adapter = adapter
        self.options = options
        self.name = adapter.name
        self.deadline = None
        self.key_sent = False

    def write_screenshot(self, png):
        if self.options.screenshot == "-":
            sys.stdout.buffer.write(png)
            sys.stdout.flush()
        else:
            with open(self.options.screenshot, "wb") as f:
                f.write(png)

    def after_frames(self, emulator, frame):
        if self.options.frames is None or self.key_sent or frame != self.options.frames:
            return
        if self.options.screenshot is not None:
            self.write_screenshot(emulator.screenshot(self.deadline))
        self.press_key(emulator)

    def press_key(self, emulator):
        self.key_sent = True
        emulator.press_key()

    def timeout(self, deadline, key):
        """One wording for every runner; what the run was waiting for, said plainly."""
        if deadline is key.deadline:
            if key.sent:
                what = "the program did not end"
            else:
                what = "the program did not read the keyboard"
            return Timeout(f"timeout: {what} within {deadline.seconds:g} s of the key on "
                           f"standard input; {self.name} was stopped")
        step = self.emulator.running_step()
        if step is not None:
            what = f"{step} did not end"
        elif self.options.frames is not None and not self.key_sent:
            what = f"frame {self.options.frames} was not presented"
        elif self.key_sent:
            what = "the program did not end after the key press"
        else:
            what = "the run did not end"
        return Timeout(f"timeout: {what} within {deadline.seconds:g} s (--timeout); "
                       f"{self.name} was stopped")

    def serve(self, emulator, text, key):
        while True:
            if emulator.over(text):
                return
            if self.deadline.expired():
                raise self.timeout(self.deadline, key)
            if key.expired():
                raise self.timeout(key.deadline, key)
            channels = emulator.channels()
            left = self.deadline.left()
            wait = POLL_SECONDS if left is None else min(left, POLL_SECONDS)
            ready, _, _ = select.select(channels + key.readers(), [], [], wait)
            for channel in channels:
                if channel not in ready:
                    continue
                data = emulator.read(channel)
                for kind, value in text.feed(data):
                    if kind == "wait":
                        self.after_frames(emulator, value)
                    elif kind == "poll":
                        key.guest_reading()
                    elif kind == "text":
                        line = emulator.program_line(value)
                        if line is not None:
                            self.output.write(line)
            if key.fd is not None and key.fd in ready:
                key.take()
            if key.due():
                key.sent = True
                if not self.key_sent:
                    self.press_key(emulator)

    def run(self):
        options = self.options
        check_writable(options.screenshot, "--screenshot")
        self.output = ProgramText(options.output, self.adapter.text_stream(options))
        try:
            watch_stdin = options.frames is None and options.display == "none"
            with tempfile.TemporaryDirectory(prefix=f"{self.adapter.program}-") as directory, \
                    StandardInputKey(watch_stdin) as key:
                emulator = self.emulator = self.adapter(options, directory, self.output)
                emulator.prepare()
                try:
                    emulator.start(Deadline(session.STARTUP_SECONDS))
                    # The time limit is the guest's, from now; so is the key's.
                    self.deadline = Deadline(options.timeout)
                    key.start_clock()
                    if emulator.reads_keys_at_once:
                        key.guest_reading()
                    text = GuestText(loader=emulator.loader)
                    self.serve(emulator, text, key)
                finally:
                    emulator.stop()
                status = emulator.status(text)
            if options.frames is not None and not self.key_sent and status == 0:
                # A program that presents none (vbeinfo) ends on its own.
                print(f"{self.adapter.program}: the program ended before frame {options.frames} "
                      f"was presented{': no screenshot' if options.screenshot else ''}",
                      file=sys.stderr)
            return status
        finally:
            self.output.close()


def main(adapter):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, session.stopped_by_signal)
    options = parse_arguments(adapter, sys.argv[1:])
    try:
        return Run(adapter, options).run()
    except Failure as failure:
        print(f"{adapter.program}: {failure}", file=sys.stderr)
        return failure.status
    except KeyboardInterrupt:
        break_key()
