"""The key press of a headless run: a byte on standard input, or its end. A terminal there is
read a key at a time without echo, as the native programs read it, and put back as it was
however the run ends; Ctrl-C keeps its meaning and ends the run as the break key
(see break_key)."""

import os
import signal
import sys
import termios

from .session import Deadline

# Once the key is taken and the guest has started, it has this long to end: a run whose key
# was taken always ends, even one that never reads the keyboard. The clock starts with the
# guest, not with the key (a pipe gives it at once), so a slow start-up does not count.
SECONDS_AFTER_THE_KEY = 30.0


class StandardInputKey:
    """Watches standard input when asked; the key is held until the guest reads the keyboard
    (a key sent while its BIOS still sets the keyboard up is lost)."""

    def __init__(self, watch):
        self.fd = sys.stdin.fileno() if watch else None
        self.saved = None
        self.taken = False
        self.guest_reads = False
        self.sent = False
        self.started = False
        self.deadline = None
        if self.fd is not None and os.isatty(self.fd):
            try:
                self.saved = termios.tcgetattr(self.fd)
            except termios.error:
                return
            mode = termios.tcgetattr(self.fd)
            mode[3] &= ~(termios.ICANON | termios.ECHO)  # ISIG kept: Ctrl-C still interrupts
            mode[6][termios.VMIN] = 1
            mode[6][termios.VTIME] = 0
            termios.tcsetattr(self.fd, termios.TCSANOW, mode)

    def readers(self):
        return [] if self.fd is None or self.taken else [self.fd]

    def take(self):
        """Reads what standard input has (a key, or its end)."""
        try:
            os.read(self.fd, 4096)
        except OSError:
            pass
        self.taken = True
        if self.started:
            self.deadline = Deadline(SECONDS_AFTER_THE_KEY)

    def start_clock(self):
        """The guest has started: the time after the key counts from now."""
        self.started = True
        if self.taken:
            self.deadline = Deadline(SECONDS_AFTER_THE_KEY)

    def guest_reading(self):
        self.guest_reads = True

    def due(self):
        """Whether the key should be pressed now: taken, the guest reading, not yet sent."""
        return self.taken and self.guest_reads and not self.sent

    def expired(self):
        return self.deadline is not None and self.deadline.expired()

    def close(self):
        if self.saved is not None:
            # What was typed after the key is dropped, so that none of it reaches the shell.
            termios.tcsetattr(self.fd, termios.TCSAFLUSH, self.saved)
            self.saved = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def break_key():
    """Ends the runner as Ctrl-C ends the native programs: by SIGINT's default action, with
    no message; the emulator and the terminal were put right on the way out."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.stdout.flush()
    sys.stderr.flush()
    os.kill(os.getpid(), signal.SIGINT)
    os._exit(128 + signal.SIGINT)  # not reached
