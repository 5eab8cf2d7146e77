"""A DOS program's run in DOSBox's DOS: the mounted folder holding the program, the host
(DPMIHOST.EXE, from beside the program unless --host says otherwise) and each --first file,
and the batch file that runs them: the host is loaded, then each --first command, then the
program with its arguments (and --frames N first when asked, which the DOS build takes out of
its tail and answers with the bare PC's handshake on COM1). Each command's standard output is
kept in a file; a program's standard error too, through ERRTO.COM (DOSBox's shell redirects
standard output only); its errorlevel is written to a file, so that a program that ends
without the handshake (a fault, a bad tail) still gives its status and its messages. Last, the
batch file writes END_LINE to COM1, behind everything the program wrote there, so the runner
knows the run has ended and nothing of it is still on its way."""

import os
import shutil
import sys

from . import session
from .session import USAGE_STATUS, Failure

BATCH_COMMAND = "call RUN.BAT"
END_LINE = "dosbox-run: the batch file has ended"
# A DOS command tail holds 126 characters; these would be read by DOSBox's shell.
TAIL_MAX = 126
SHELL_CHARACTERS = set('<>|"%')
HOST = "the DPMI host"

# ERRTO.COM FILE PROGRAM [TAIL], assembled from errto.asm beside this file by
# `nasm -f bin -o ERRTO.COM errto.asm` (the suite checks that the two agree).
ERRTO = bytes.fromhex(
    "bc0010b44abb0001cd21be8100bfad01e86c00bffd01e86600bf4e0231c9ac3c0d7404aa41ebf7b00daa880e4d02b43c"
    "31c9baad01cd21724189c3b446b90200cd217236b43ecd218c0ea1018c0ea5018c0ea9018926ab01b8004bbafd01bb9d"
    "01cd21fa8ccc8ed42e8b26ab01fb0e1f7208b44dcd21b44ccd21b8ff4ccd21ac3c2074fb3c0974f73c20740c3c097408"
    "3c0d7404aaacebf04ec60500c300004d0200005c0000006c000000")
# ERRTO's errorlevel when DOS cannot run the program.
ERRTO_FAILED = 255


def errorlevel_batch():
    """STATUS.BAT FILE: the errorlevel in FILE. DOSBox's shell has no FOR, and IF ERRORLEVEL N
    holds for N and above, so the levels are tried from the top."""
    lines = ["@echo off"]
    lines += [f"if errorlevel {n} goto l{n}" for n in range(255, 0, -1)]
    lines.append("goto l0")
    for n in range(255, -1, -1):
        lines += [f":l{n}", f"echo {n}> %1", "goto end"]
    lines.append(":end")
    return "\r\n".join(lines) + "\r\n"


def dos_name(path, what=None):
    """The file's name as DOS takes it (8.3, upper case), or a usage failure."""
    name = os.path.basename(path).upper()
    stem, _, extension = name.partition(".")
    if not stem or len(stem) > 8 or len(extension) > 3 or "." in extension or any(
            c in SHELL_CHARACTERS or c.isspace() or c in "*?" for c in name):
        raise Failure(f"{what + ' ' if what else ''}{path}: not a DOS file name (8.3)",
                      USAGE_STATUS)
    return name


def dos_tail(words, room=TAIL_MAX):
    session.check_words(words)
    for word in words:
        if SHELL_CHARACTERS & set(word):
            raise Failure(f"a DOS command line cannot carry {word!r}", USAGE_STATUS)
    tail = " ".join(words)
    if len(tail) > room:
        raise Failure(f"the command tail is {len(tail)} characters; DOS takes {room} here",
                      USAGE_STATUS)
    return tail


class Step:
    def __init__(self, what, program, tail, line, number, errors):
        self.what = what  # HOST, "--first 'COMMAND'", or None for the program
        self.program = program
        self.command = f"{program} {tail}".rstrip()  # as the user would type it
        self.line = line  # as the batch file runs it
        self.output = f"OUT{number}.TXT"
        self.status_file = f"STATUS{number}.TXT"
        # Where its standard error is kept (ERRTO's file), or None.
        self.errors = errors


class Batch:
    def __init__(self, options, directory):
        self.directory = directory
        self.steps = []
        self.files = {}
        host = options.host
        if host is None:
            host = os.path.join(os.path.dirname(options.image), "DPMIHOST.EXE")
            if not os.path.isfile(host):
                raise Failure(f"{host}: no DPMI host there (the dos preset builds it; "
                              "--host FILE names another, --host none runs without one)",
                              USAGE_STATUS)
        elif host != "none" and not os.path.isfile(host):
            raise Failure(f"--host {host}: no such file", USAGE_STATUS)
        if host != "none":
            self.add(HOST, self.place(host, "--host"), through_errto=False)
        for command in options.first:
            words = command.split()
            if not words:
                raise Failure("--first: an empty command", USAGE_STATUS)
            if os.path.isfile(words[0]):
                self.add(f"--first {command}", self.place(words[0], "--first"), words[1:])
            else:
                # A DOS command of the shell's (DIR, MEM): it writes to standard output only.
                self.add(f"--first {command}", dos_name(words[0], "--first"), words[1:],
                         through_errto=False)
        if not os.path.isfile(options.image):
            raise Failure(f"{options.image}: no such file", USAGE_STATUS)
        words = list(options.program_arguments)
        if options.frames is not None:
            words = ["--frames", str(options.frames)] + words
        self.add(None, self.place(options.image), words)
        batch = ["@echo off"]
        for step in self.steps:
            batch += [f"{step.line} > {step.output}", f"call STATUS.BAT {step.status_file}"]
        batch.append(f"echo {END_LINE}> COM1")
        with open(os.path.join(directory, "RUN.BAT"), "w", newline="") as f:
            f.write("\r\n".join(batch) + "\r\n")
        with open(os.path.join(directory, "STATUS.BAT"), "w", newline="") as f:
            f.write(errorlevel_batch())
        with open(os.path.join(directory, "ERRTO.COM"), "wb") as f:
            f.write(ERRTO)

    def place(self, path, what=None):
        name = dos_name(path, what)
        if name in ("ERRTO.COM", "RUN.BAT", "STATUS.BAT") or (
                name in self.files and self.files[name] != os.path.abspath(path)):
            raise Failure(f"{path}: a second file named {name}", USAGE_STATUS)
        if name not in self.files:
            try:
                shutil.copyfile(path, os.path.join(self.directory, name))
            except OSError as e:
                raise Failure(f"{path}: {e.strerror}", USAGE_STATUS) from None
            self.files[name] = os.path.abspath(path)
        return name

    def add(self, what, program, words=(), through_errto=True):
        n = len(self.steps)
        if through_errto:
            errors = f"ERR{n}.TXT"
            prefix = f"ERRTO {errors} {program}"
        else:
            errors = None
            prefix = program
        # ERRTO's own tail holds the file's name and the program's before the program's tail:
        # " FILE PROGRAM TAIL".
        room = TAIL_MAX - (len(errors) + len(program) + 3 if through_errto else 0)
        tail = dos_tail(list(words), room)
        self.steps.append(Step(what, program, tail, f"{prefix} {tail}".rstrip(), n, errors))

    def read(self, name):
        try:
            with open(os.path.join(self.directory, name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return None

    def step_status(self, step):
        level = (self.read(step.status_file) or "").strip()
        return int(level) if level.isdigit() else None

    def running_step(self):
        """The --first command or host that had not ended, for the timeout's message; None
        when it is the program."""
        for step in self.steps:
            if self.step_status(step) is None:
                return step.what
        return None

    def report(self, program_output, messages_seen):
        """Copies each command's output and messages to standard error (the program's output
        to program_output, its messages unless messages_seen: with --frames they came on
        COM1), says how the others than the program ended, and returns the program's status,
        or None when it did not end."""
        status = None
        for step in self.steps:
            status = self.step_status(step)
            if step.errors is not None and status == ERRTO_FAILED and not (
                    self.read(step.errors) or "").strip():
                print(f"dosbox-run: DOS could not run {step.program}", file=sys.stderr,
                      flush=True)
            # The host's one line on a good load is not the run's news.
            show = step.what != HOST or status != 0
            for line in (self.read(step.output) or "").splitlines() if show else []:
                if step.what is None:
                    program_output.write(line.rstrip())
                elif line.strip():
                    print(line.rstrip(), file=sys.stderr, flush=True)
            if step.errors is not None and not (step.what is None and messages_seen):
                for line in (self.read(step.errors) or "").splitlines():
                    if line.strip():
                        print(line.rstrip(), file=sys.stderr, flush=True)
            if step.what is not None and status != 0:
                said = "did not end" if status is None else f"ended with status {status}"
                print(f"dosbox-run: {step.what} ({step.command}) {said}", file=sys.stderr,
                      flush=True)
        return status
