#!/usr/bin/env python3
"""convert.py NAME IMAGE: converts the Sixpack archive NAME (the six part
files 1!!NAME.prg to 6!!NAME.prg in the current folder) into the G64 image
IMAGE through the shared trevok C library, libtrevok.so.0, with ctypes
alone, and lists the sectors that are damaged or missing: the same as
convert.c, and the same lines.  The structures below are those of
trevok/trevok.h, field for field."""
import ctypes
import sys

IMAGE_SIZE = 333744  # TREVOK_IMAGE_SIZE
PARTS = 6  # TREVOK_PARTS
TRACKS = 42  # TREVOK_TRACKS
MAX_SECTORS = 21  # TREVOK_MAX_SECTORS
FINDINGS = 0x01  # TREVOK_FINDINGS
COPIED = 1  # TREVOK_COPIED
MARK_HEADER = 0x01  # TREVOK_MARK_HEADER
MARK_NO_ID = 0x04  # TREVOK_MARK_NO_ID


class Sector(ctypes.Structure):
    _fields_ = [("source", ctypes.c_uint8), ("reason", ctypes.c_uint8), ("markers", ctypes.c_uint8),
                ("findings", ctypes.c_uint8), ("error", ctypes.c_uint8), ("reserved", ctypes.c_uint8 * 3)]


class Track(ctypes.Structure):
    _fields_ = [("stored", ctypes.c_int16), ("sectors", ctypes.c_uint8), ("reserved", ctypes.c_uint8),
                ("sector", Sector * MAX_SECTORS)]


class Report(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("id_read", ctypes.c_uint8), ("id1", ctypes.c_uint8),
                ("id2", ctypes.c_uint8), ("findings", ctypes.c_uint8), ("track", Track * TRACKS),
                ("dos_id1", ctypes.c_uint8), ("dos_id2", ctypes.c_uint8), ("dos_id_from", ctypes.c_uint8),
                ("reserved", ctypes.c_uint8 * 1)]


class Part(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("size", ctypes.c_size_t)]


def load():
    lib = ctypes.CDLL("libtrevok.so.0")
    result_p = ctypes.c_void_p
    lib.trevok_convert.argtypes = [ctypes.c_char_p, ctypes.POINTER(Part), ctypes.c_char_p, ctypes.c_size_t,
                                   ctypes.c_uint, ctypes.POINTER(result_p)]
    lib.trevok_convert.restype = ctypes.c_int
    lib.trevok_result_err.argtypes = [result_p, ctypes.POINTER(ctypes.c_size_t)]
    lib.trevok_result_err.restype = ctypes.c_char_p
    lib.trevok_result_report.argtypes = [result_p, ctypes.POINTER(Report)]
    lib.trevok_result_report.restype = ctypes.c_int
    lib.trevok_result_free.argtypes = [result_p]
    lib.trevok_result_free.restype = None
    lib.trevok_strerror.argtypes = [ctypes.c_int]
    lib.trevok_strerror.restype = ctypes.c_char_p
    return lib


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: convert NAME IMAGE\n")
        return 2
    lib = load()
    name = argv[1]
    parts = (Part * PARTS)()
    keep = []  # the buffers and names stay alive until the conversion is done
    for p in range(PARTS):
        part_name = "%d!!%s.prg" % (p + 1, name)
        try:
            with open(part_name, "rb") as f:
                data = f.read()
        except OSError:
            sys.stderr.write("cannot read %s\n" % part_name)
            return 1
        buffer = (ctypes.c_ubyte * len(data)).from_buffer_copy(data)
        keep += [buffer, part_name.encode()]
        parts[p] = Part(keep[-1], buffer, len(data))

    image = ctypes.create_string_buffer(IMAGE_SIZE)
    result = ctypes.c_void_p()
    rc = lib.trevok_convert(name.encode(), parts, image, IMAGE_SIZE, FINDINGS, ctypes.byref(result))
    try:
        if rc < 0:
            err = lib.trevok_result_err(result, None) if result else b""
            sys.stderr.write(err.decode(errors="replace"))
            sys.stderr.write("trevok: %s\n" % lib.trevok_strerror(rc).decode())
            return 1
        try:
            with open(argv[2], "wb") as out:
                out.write(image.raw)
        except OSError:
            sys.stderr.write("cannot write %s\n" % argv[2])
            return 1
        report = Report()
        report.size = ctypes.sizeof(Report)
        if lib.trevok_result_report(result, ctypes.byref(report)) != 0:
            sys.stderr.write("trevok: the report does not fit\n")
            return 1
    finally:
        lib.trevok_result_free(result)

    print("disk ID %s (0x%02x 0x%02x)" % ("read" if report.id_read else "unreadable", report.id1, report.id2))
    damaged = missing = 0
    for t in range(TRACKS):
        track = report.track[t]
        for s in range(track.sectors):
            sector = track.sector[s]
            if sector.source != COPIED:
                missing += 1
            elif sector.findings != 0 or sector.markers & (MARK_HEADER | MARK_NO_ID):
                print("track %d sector %d: markers 0x%02x findings 0x%02x" % (t + 1, s, sector.markers,
                                                                              sector.findings))
                damaged += 1
    print("%d damaged sectors, %d sectors not in the archive" % (damaged, missing))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
