#!/usr/bin/env python3
"""Boot floppies for the bare-PC programs: a 1.44 MB FAT12 image whose reserved sectors hold the
boot sector's loader and the program's memory image, loaded and started as a multiboot (v1)
loader would, with the command line this builder writes into the image.

  make-floppy build --boot-sector B --loader L [--cmdline TEXT] PROGRAM.elf IMAGE
  make-floppy cmdline IMAGE [TEXT]       print the image's command line, or replace it

Layout: sector 0 the boot sector (its BPB's reserved-sector count covers what follows),
sector 1 the parameter block, sectors 2-5 the loader, sector 6 on the memory image, then two
FATs and the root directory of an empty FAT12 volume.
"""

import argparse
import hashlib
import os
import struct
import sys

SECTOR = 512
TOTAL_SECTORS = 2880  # 80 cylinders, 2 heads, 18 sectors a track
LOADER_SECTORS = 4
IMAGE_LBA = 2 + LOADER_SECTORS
FAT_SECTORS = 9
ROOT_SECTORS = 14  # 224 entries of 32 bytes
PARAMS_OFFSET = SECTOR
SIGNATURE = b"PCBOOT1\0"
CMDLINE_OFFSET = PARAMS_OFFSET + 0x20
CMDLINE_MAX = SECTOR - 0x20 - 1  # characters, without the NUL
# The loader reads the image to 10000h and keeps below 90000h (the EBDA may start at 9FC00h).
STAGING_MAX = 0x90000 - 0x10000
MULTIBOOT_MAGIC = 0x1BADB002
MULTIBOOT_SEARCH = 8192
# Header flags the loader honours: 0 (modules page-aligned: there are none), 1 (memory sizes).
SUPPORTED_FLAGS = 0x3


class FloppyError(Exception):
    pass


def memory_image(elf, name):
    """The program as it lies in memory: (load address, bytes, end address, entry address)."""
    if len(elf) < 52 or elf[:4] != b"\x7fELF":
        raise FloppyError(f"{name}: not an ELF file")
    if elf[4] != 1 or elf[5] != 1:
        raise FloppyError(f"{name}: not a 32-bit little-endian ELF file")
    (e_type, e_machine, _, e_entry, e_phoff, _, _, _, e_phentsize, e_phnum) = struct.unpack_from(
        "<HHIIIIIHHH", elf, 16)
    if e_type != 2 or e_machine != 3:
        raise FloppyError(f"{name}: not an i386 executable")
    check_multiboot_header(elf, name)
    segments = []
    for i in range(e_phnum):
        offset = e_phoff + i * e_phentsize
        if offset + 32 > len(elf):
            raise FloppyError(f"{name}: program header {i} lies outside the file")
        p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz = struct.unpack_from(
            "<IIIIII", elf, offset)
        if p_type != 1 or p_memsz == 0:  # PT_LOAD only
            continue
        if p_filesz > p_memsz or p_offset + p_filesz > len(elf):
            raise FloppyError(f"{name}: segment {i} is larger than the file")
        segments.append((p_paddr, p_vaddr, p_memsz, elf[p_offset:p_offset + p_filesz]))
    if not segments:
        raise FloppyError(f"{name}: no loadable segment")
    low = min(s[0] for s in segments)
    end = max(s[0] + s[2] for s in segments)
    file_end = max(s[0] + len(s[3]) for s in segments)
    if low < 0x100000:
        raise FloppyError(f"{name}: loads at {low:#x}, below 1 MiB")
    if end > 0xFFFFF000:
        raise FloppyError(f"{name}: ends above 4 GiB")
    image = bytearray(file_end - low)
    for paddr, _, _, data in segments:
        image[paddr - low:paddr - low + len(data)] = data
    for paddr, vaddr, memsz, _ in segments:
        if vaddr <= e_entry < vaddr + memsz:
            return low, bytes(image), end, e_entry - vaddr + paddr
    raise FloppyError(f"{name}: the entry {e_entry:#x} lies in no loadable segment")


def check_multiboot_header(elf, name):
    for offset in range(0, min(len(elf), MULTIBOOT_SEARCH) - 11, 4):
        magic, flags, checksum = struct.unpack_from("<III", elf, offset)
        if magic == MULTIBOOT_MAGIC and (magic + flags + checksum) & 0xFFFFFFFF == 0:
            if flags & 0x10000:
                raise FloppyError(f"{name}: its multiboot header asks for load addresses of its "
                                  "own (flag 16); the floppy loads the ELF segments")
            unknown = flags & 0xFFFF & ~SUPPORTED_FLAGS
            if unknown:
                raise FloppyError(f"{name}: its multiboot header requires flags {unknown:#x}, "
                                  "which the floppy loader does not provide")
            return
    raise FloppyError(f"{name}: no multiboot header in its first {MULTIBOOT_SEARCH} bytes")


def check_cmdline(text):
    data = text.encode("ascii", errors="replace")
    if len(data) > CMDLINE_MAX:
        raise FloppyError(f"the command line is {len(data)} characters; at most {CMDLINE_MAX} fit")
    if any(c < 0x20 or c > 0x7E for c in data):
        raise FloppyError("the command line must be printable ASCII")
    return data


def build(boot_sector, loader, elf, elf_name, cmdline):
    if len(boot_sector) != SECTOR or boot_sector[510:] != b"\x55\xaa":
        raise FloppyError("the boot sector must be 512 bytes ending in 55h AAh")
    if len(loader) > LOADER_SECTORS * SECTOR:
        raise FloppyError(f"the loader is {len(loader)} bytes; at most {LOADER_SECTORS * SECTOR}")
    load_addr, image, end_addr, entry = memory_image(elf, elf_name)
    image_sectors = -(-len(image) // SECTOR)
    if image_sectors * SECTOR > STAGING_MAX:
        raise FloppyError(f"{elf_name}: {len(image)} bytes; the loader takes at most {STAGING_MAX}")
    reserved = IMAGE_LBA + image_sectors
    if reserved + 2 * FAT_SECTORS + ROOT_SECTORS >= TOTAL_SECTORS:
        raise FloppyError(f"{elf_name}: does not fit on the floppy")

    disk = bytearray(TOTAL_SECTORS * SECTOR)
    disk[0:SECTOR] = boot_sector
    struct.pack_into("<H", disk, 0x0E, reserved)
    struct.pack_into("<I", disk, 0x27, int.from_bytes(hashlib.sha256(image).digest()[:4], "little"))
    struct.pack_into("<8sIIIIII", disk, PARAMS_OFFSET, SIGNATURE, IMAGE_LBA, image_sectors,
                     load_addr, len(image), end_addr, entry)
    set_cmdline(disk, cmdline)
    disk[2 * SECTOR:2 * SECTOR + len(loader)] = loader
    disk[IMAGE_LBA * SECTOR:IMAGE_LBA * SECTOR + len(image)] = image
    for fat in range(2):
        start = (reserved + fat * FAT_SECTORS) * SECTOR
        disk[start:start + 3] = b"\xf0\xff\xff"  # media byte F0h, end-of-chain for cluster 1
    return bytes(disk)


def parameter_block(disk):
    if len(disk) != TOTAL_SECTORS * SECTOR or disk[PARAMS_OFFSET:PARAMS_OFFSET + 8] != SIGNATURE:
        raise FloppyError("not a boot floppy of these programs")


def is_floppy(path):
    """Whether the file is a boot floppy of these programs (rather than an ELF image)."""
    try:
        with open(path, "rb") as f:
            head = f.read(PARAMS_OFFSET + len(SIGNATURE))
        return (os.path.getsize(path) == TOTAL_SECTORS * SECTOR
                and head[PARAMS_OFFSET:] == SIGNATURE)
    except OSError:
        return False


def cmdline_of(disk):
    parameter_block(disk)
    field = disk[CMDLINE_OFFSET:PARAMS_OFFSET + SECTOR]
    return field[:field.index(0)].decode("ascii")


def set_cmdline(disk, text):
    parameter_block(disk)
    data = check_cmdline(text)
    disk[CMDLINE_OFFSET:PARAMS_OFFSET + SECTOR] = data.ljust(CMDLINE_MAX + 1, b"\0")


def main(argv):
    parser = argparse.ArgumentParser(prog="make-floppy", description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build", help="make a boot floppy from a multiboot ELF program")
    b.add_argument("--boot-sector", required=True)
    b.add_argument("--loader", required=True)
    b.add_argument("--cmdline", help="the command line (default: the program's file name)")
    b.add_argument("program")
    b.add_argument("image")
    c = sub.add_parser("cmdline", help="print or replace an image's command line")
    c.add_argument("image")
    c.add_argument("text", nargs="?")
    args = parser.parse_args(argv)
    try:
        if args.command == "build":
            boot_sector = read_file(args.boot_sector)
            loader = read_file(args.loader)
            elf = read_file(args.program)
            name = args.program.rsplit("/", 1)[-1]
            disk = build(boot_sector, loader, elf, args.program,
                         name if args.cmdline is None else args.cmdline)
            write_file(args.image, disk)
        else:
            disk = bytearray(read_file(args.image))
            try:
                parameter_block(disk)
            except FloppyError as e:
                raise FloppyError(f"{args.image}: {e}") from None
            if args.text is None:
                print(cmdline_of(disk))
            else:
                set_cmdline(disk, args.text)
                write_file(args.image, disk)
    except FloppyError as e:
        print(f"make-floppy: {e}", file=sys.stderr)
        return 2
    return 0


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise FloppyError(f"cannot read {path}: {e.strerror}") from None


def write_file(path, data):
    try:
        with open(path, "wb") as f:
            f.write(data)
    except OSError as e:
        raise FloppyError(f"cannot write {path}: {e.strerror}") from None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
