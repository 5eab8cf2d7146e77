"""What the runner's loop asks of an emulator's adapter, with the defaults most of them keep."""

import os

from . import session
from .session import USAGE_STATUS, Failure


class Emulator:
    # The runner's name, the emulator's in messages, the option naming its program (--qemu)
    # and that program by default, and its Debian package.
    program = ""
    name = ""
    command = ""
    default_command = ""
    package = ""
    description = ""
    image_help = ""
    image_example = ""
    screenshot_help = "the screen"
    output_help = ("the program's own text (all but the handshake lines) into FILE instead of "
                   "standard error, '-' for standard output, e.g. for vbeinfo's --profile")
    displays = ["none", "window"]
    display_help = " (your X display)"
    frames_timeout = 60.0
    memory = 32
    # The floppy's loader's own lines are on the channel (a boot floppy).
    loader = True
    # The program reads the keyboard from its start: a held key may go at once.
    reads_keys_at_once = False

    def __init__(self, options, directory, output):
        self.options = options
        self.directory = directory
        self.output = output
        self.process = None

    @classmethod
    def add_arguments(cls, parser):
        pass

    @classmethod
    def check_options(cls, options, parser):
        pass

    @classmethod
    def text_stream(cls, options):
        """Where the program's text goes without --output: None for standard error."""
        return None

    def require(self):
        session.require(getattr(self.options, self.command), self.package)

    def check_file(self, path, what=None):
        if not os.path.isfile(path):
            reason = "a folder" if os.path.isdir(path) else "no such file"
            raise Failure(f"{what + ' ' if what else ''}{path}: {reason}", USAGE_STATUS)

    def prepare(self):
        """Everything checked and written before the emulator starts (usage failures)."""

    def start(self, deadline):
        """Starts the emulator and returns once the guest runs and its channels are open."""

    def channels(self):
        """The open channels the program's text comes on."""
        return []

    def read(self, channel):
        """What the channel has; b"" once it is closed."""
        return b""

    def program_line(self, line):
        """A line of the program's own text as the user sees it, or None for the emulator's."""
        return line

    def screenshot(self, deadline):
        """The screen after the frame, as a PNG file's bytes."""
        raise NotImplementedError

    def press_key(self):
        raise NotImplementedError

    def over(self, text):
        """Whether the run is over: by default at the program's exit line, or once the
        emulator has ended and its channels are closed."""
        if text.exit_status is not None:
            return True
        return not self.channels() and (self.process is None or self.process.poll() is not None)

    def running_step(self):
        """The step that runs, where a run has several (DOS's --first commands), for the
        timeout's message."""
        return None

    def status(self, text):
        if text.exit_status is None:
            raise Failure(f"{self.name} ended without the program's exit")
        return text.exit_status

    def stop(self):
        if self.process is not None:
            session.stop(self.process)
