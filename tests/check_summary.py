#!/usr/bin/env python3
"""Checks a collection's summary against what each archive's files say.

check_summary.py SUMMARY [LAUNCHER...] TREVOK: run in the folder the
collection was converted from, with --d64 and --report.  The summary is read
with Python's csv module; each converted row is checked against the JSON
report beside its image (the disk ID as the DOS reads it, tracks, the
sector counts and error bytes), against the directory the single form
lists (disk name, files, blocks free), against sha1sum and zlib.crc32 of
the files written, and the duplicates against the D64 hashes.  Prints what differs; exits 1 if any.
"""
import csv
import json
import os
import re
import subprocess
import sys
import zlib

COLUMNS = ("archive,status,message,disk_id,disk_name,tracks,sectors_copied,sectors_generated,sectors_damaged,"
           "error_02,error_04,error_05,error_06,error_09,error_0b,files,blocks_free,image,g64_sha1,d64_sha1,"
           "d64_crc32,duplicate_of,verified,content_sha1,content_duplicate_of,dat,dat_game,dat_rom,dat_match").split(",")
ERRORS = {"error_02": 2, "error_04": 4, "error_05": 5, "error_06": 6, "error_09": 9, "error_0b": 11}

faults = []


def expect(row, column, got, wanted):
    if str(got) != str(wanted):
        faults.append(f"{row['archive']}: {column} is {got!r}, the files say {wanted!r}")


def petscii(b):
    """A PETSCII byte as a 1541's listing shows it, in the mixed-case set."""
    if b == 0x20 or 0x21 <= b <= 0x40 or b in (0x5B, 0x5D):
        return chr(b)
    if 0x41 <= b <= 0x5A:
        return chr(b - 0x41 + ord("a"))
    if 0x61 <= b <= 0x7A or 0xC1 <= b <= 0xDA:
        return chr(b - (0x61 if b <= 0x7A else 0xC1) + ord("A"))
    return " " if b == 0xA0 else "?"


def sha1sum(name):
    out = subprocess.run(["sha1sum", "--", name], check=True, capture_output=True).stdout
    return out.split()[0].decode()


def listing(trevok, archive):
    """The directory as the single form's --list prints it."""
    image = "check-summary-listing.g64"
    out = subprocess.run(trevok + ["--list", "--", archive, image], capture_output=True).stdout
    os.remove(image)
    text = out.decode("latin-1").replace("\r\n", "\n")
    text = text[text.index("\n\n0 \"", text.index("Track: ")) + 2:]
    lines = text.splitlines()
    name = re.match(r'0 "(.{16})"', lines[0]).group(1).rstrip(" ")
    files = sum(1 for line in lines[1:] if re.match(r"\d+\s+\"", line))
    free = int(re.match(r"(\d+) BLOCKS FREE\.", lines[-1]).group(1))
    return name, files, free


def main():
    summary, trevok = sys.argv[1], sys.argv[2:]
    with open(summary, newline="", encoding="utf-8") as f:
        header, *rows = list(csv.reader(f, strict=True))
    if header != COLUMNS:
        faults.append(f"header {header}")
    rows = [dict(zip(header, r)) for r in rows]
    paths = [r["archive"].encode() for r in rows]
    if paths != sorted(paths):
        faults.append("rows not in byte order of their paths")
    first_of = {}
    for row in rows:
        if row["status"] != "converted":
            faults.append(f"{row['archive']}: {row['status']} {row['message']}")
            continue
        image = row["image"]
        d64 = image[:-4] + ".d64"
        with open(image[:-4] + ".json", encoding="utf-8") as f:
            report = json.load(f)
        tracks = report["d64_tracks"]
        sectors = [s for t in report["tracks"][:tracks] for s in t["sectors"]]
        expect(row, "disk_id", row["disk_id"],
               "".join(petscii(b) for b in (report["dos_id"]["first"], report["dos_id"]["second"]) if b)[:2]
               if report["dos_id"]["first"] else "")
        expect(row, "tracks", row["tracks"], tracks)
        expect(row, "sectors_copied", row["sectors_copied"], sum(s["source"] == "copied" for s in sectors))
        expect(row, "sectors_generated", row["sectors_generated"], sum(s["source"] == "generated" for s in sectors))
        expect(row, "sectors_damaged", row["sectors_damaged"],
               sum(s["source"] == "copied" and s["error"] != 1 for s in sectors))
        for column, byte in ERRORS.items():
            expect(row, column, row[column], sum(s["error"] == byte for s in sectors))
        name, files, free = listing(trevok, row["archive"])
        expect(row, "disk_name", row["disk_name"], name)
        expect(row, "files", row["files"], files)
        expect(row, "blocks_free", row["blocks_free"], free)
        expect(row, "g64_sha1", row["g64_sha1"], sha1sum(image))
        expect(row, "d64_sha1", row["d64_sha1"], sha1sum(d64))
        with open(d64, "rb") as f:
            expect(row, "d64_crc32", row["d64_crc32"], f"{zlib.crc32(f.read()):08x}")
        first = first_of.setdefault(row["d64_sha1"], row["archive"])
        expect(row, "duplicate_of", row["duplicate_of"], "" if first == row["archive"] else first)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
