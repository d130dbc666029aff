/* The report of every sector, and its words: what a sector of the image can
 * be, why a conversion failed, and the directory's file types.  Each list is
 * written here once; the enums and flags, the JSON report's names, the
 * console's markers and messages and the sentences the page shows are all
 * expanded from it.  Plain C, so that the C API's header includes this very
 * file for its enums and the report's layout (installed beside it as
 * trevok/report.h); the rest of the drive's vocabulary, in C++, is
 * words/drive.h.
 *
 * Each list calls X(NAME, value, "name", "sentence"), the C name being
 * TREVOK_<NAME>; a list with other columns says so above it. */
#ifndef TREVOK_REPORT_H
#define TREVOK_REPORT_H

#include <stdint.h>

/* Failures: each a negative code.  X(NAME, code, "message as the console
 * shows it, for NAME the file it names", "what went wrong"). */
#define TREVOK_FAILURE_LIST(X)                                                                               \
  X(E_ARGUMENT, -1, "Invalid argument.",                                                                     \
    "a null pointer, an image buffer too small, a size too small, unknown flags")                            \
  X(E_INTERNAL, -2, "Internal error.", "an unexpected fault inside the library, caught where it returns")    \
  X(E_NO_MEMORY, -3, "Cannot allocate memory.", "no memory for the archive")                                 \
  X(E_PART_TOO_SHORT, -4, "Error: File too short!", "a part holds nothing behind its 3-byte prefix")         \
  X(E_PART_ENDED, -5, "Error: File ended too soon!", "a part is shorter than its prefix")                    \
  X(E_G64_TRUNCATED, -14, "Cannot read G64 image NAME: the file ends inside its header or tables.",          \
    "the G64 image ends inside its header or its tables")                                                    \
  X(E_G64_SIGNATURE, -15, "Cannot read G64 image NAME: no G64 signature.", "no GCR-1541 signature")          \
  X(E_G64_VERSION, -16, "Cannot read G64 image NAME: its G64 version is not 0.",                             \
    "a G64 version other than 0")                                                                            \
  X(E_G64_ENTRIES, -17, "Cannot read G64 image NAME: more than 84 track entries.",                           \
    "more than 84 track entries")                                                                            \
  X(E_G64_OFFSET, -18, "Cannot read G64 image NAME: track T begins beyond the end of the file.",             \
    "a track's block begins beyond the end of the file")                                                     \
  X(E_G64_EMPTY_TRACK, -19, "Cannot read G64 image NAME: track T holds 0 bytes.", "a track of 0 bytes")      \
  X(E_G64_TRACK_SIZE, -20,                                                                                   \
    "Cannot read G64 image NAME: track T is longer than the image's maximum track size.",                    \
    "a track longer than the image's maximum track size")                                                    \
  X(E_G64_TRACK_CUT, -21, "Cannot read G64 image NAME: track T runs past the end of the file.",              \
    "a track's bytes run past the end of the file")                                                          \
  X(E_G64_SPEED, -22, "Cannot read G64 image NAME: track T has a speed entry out of range.",                 \
    "a speed entry that is no zone 0 to 3 and no speed map in the file")                                     \
  X(E_D64_SIZE, -23, "Cannot read D64 image NAME: no D64 has that size.",                                    \
    "a size no D64 has (174848, 175531, 196608 or 197376 bytes)")                                            \
  X(E_NOT_SAME_DISK, -24, "Not the same disk.",                                                              \
    "reads given to be merged differ in their disk ID or in more than one in ten sectors read soundly")      \
  X(E_G64_NO_ENTRIES, -25, "Cannot read G64 image NAME: its table has 0 track entries.",                     \
    "a G64 image whose table has 0 track entries")

/* Where a sector of the image comes from. */
#define TREVOK_SOURCE_LIST(X)                                                                                \
  X(COPIED, 1, "copied", "copied from the archive")                                                          \
  X(GENERATED, 2, "generated", "not in the archive: written formatted and empty")                            \
  X(READ, 3, "read", "read from an image as a drive finds it")

/* Why a sector was generated (formatted, empty); HELD for a copied one. */
#define TREVOK_REASON_LIST(X)                                                                                \
  X(HELD, 0, "held", "the archive holds it")                                                                 \
  X(BEYOND_ARCHIVE, 1, "beyond-archive", "the track lies beyond the end of the archive")                     \
  X(TRACK_41_42, 2, "track-41-42", "tracks 41 and 42 are never in an archive")                               \
  X(NOT_IN_RECORD, 3, "not-in-record", "the sector number is not below the count of its track record")       \
  X(RECORD_CUT_SHORT, 4, "record-cut-short", "its record is cut short by the end of the archive")            \
  X(COUNT_ABOVE_24, 5, "count-above-24", "its track record claims more than 24 sectors")

/* The check markers of a copied sector, bits; the JSON name is the
 * character the progress text shows. */
#define TREVOK_MARKER_LIST(X)                                                                                \
  X(MARK_HEADER, 0x01, "!", "the header's mark, sector or track is wrong")                                   \
  X(MARK_ID, 0x02, ".", "an ID byte matches the disk ID")                                                    \
  X(MARK_NO_ID, 0x04, "-", "no ID byte matches the disk ID")

/* What is wrong with a copied sector beyond its markers, bits.  The data
 * block's findings are made only when asked for (TREVOK_FINDINGS). */
#define TREVOK_FINDING_LIST(X)                                                                               \
  X(DATA_BAD_CODE, 0x01, "bad-code",                                                                         \
    "the data block's mark, data or checksum holds a value that is no GCR code")                             \
  X(DATA_BAD_MARK, 0x02, "bad-mark", "the data block's mark is not 07")                                      \
  X(DATA_BAD_CHECKSUM, 0x04, "bad-checksum", "the data block's checksum is wrong")                           \
  X(HEADER_BAD_CHECKSUM, 0x08, "wrong", "the header's checksum is wrong")                                    \
  X(HEADER_UNCHECKED, 0x10, "unchecked",                                                                     \
    "the header's checksum cannot be checked: an invalid code in it or in a byte it covers")

/* The error byte of a sector, as a D64's error table holds it: the first
 * that applies, in this order, which is the order a drive meets them.
 * X(NAME, byte, DOS error number, "sentence"). */
#define TREVOK_ERROR_BYTE_LIST(X)                                                                            \
  X(NO_SYNC, 0x03, 21, "no sync found on the track")                                                         \
  X(HEADER_NOT_FOUND, 0x02, 20, "no header found")                                                           \
  X(HEADER_CHECKSUM, 0x09, 27, "the header's checksum is wrong or cannot be checked")                        \
  X(ID_MISMATCH, 0x0B, 29, "the header does not carry the disk's ID")                                        \
  X(DATA_CODE, 0x06, 24, "the data block holds a value that is no GCR code")                                 \
  X(DATA_NOT_FOUND, 0x04, 22, "the data block's mark is not 07")                                             \
  X(DATA_CHECKSUM, 0x05, 23, "the data block's checksum is wrong")                                           \
  X(SECTOR_OK, 0x01, 0, "sound")

/* The file type in bits 0-2 of a directory entry's type byte. */
#define TREVOK_FILE_TYPE_LIST(X)                                                                             \
  X(FILE_DEL, 0, "DEL", "deleted")                                                                           \
  X(FILE_SEQ, 1, "SEQ", "sequential")                                                                        \
  X(FILE_PRG, 2, "PRG", "program")                                                                           \
  X(FILE_USR, 3, "USR", "user")                                                                              \
  X(FILE_REL, 4, "REL", "relative")

/* Where the ID every header is compared with came from, when not from a
 * header of track 18 (the JSON report then names that sector, "18/S"). */
#define TREVOK_DOS_ID_FROM_LIST(X)                                                                           \
  X(DOS_ID_FROM_ARCHIVE, 0xFF, "archive",                                                                    \
    "no header of track 18 gave it: the disk ID read from the archive")                                      \
  X(DOS_ID_FROM_FIRST_HEADER, 0xFE, "first-header",                                                          \
    "no header of track 18 gave it: the first header of a read image whose ID decodes")

/* Why the chain of a file's blocks ended, as the DOS follows it. */
#define TREVOK_CHAIN_END_LIST(X)                                                                             \
  X(CHAIN_LAST_BLOCK, 0, "last-block", "its last block links to track 0, as it should")                      \
  X(CHAIN_OFF_DISK, 1, "off-disk", "a link to a sector the disk does not have")                              \
  X(CHAIN_COMES_BACK, 2, "comes-back", "a link back to a sector already in the chain")

/* How a merge of several reads of one disk chose a sector. */
#define TREVOK_MERGE_LIST(X)                                                                                 \
  X(MERGE_SOUND, 1, "sound", "a read of it is sound, and every sound read holds the same data")              \
  X(MERGE_CONTESTED, 2, "contested",                                                                         \
    "sound reads hold different data: the data most of them hold, the earliest on a tie")                    \
  X(MERGE_VOTED, 3, "voted",                                                                                 \
    "no read is sound: each byte's strict majority of three or more reads, whose checksum is right")         \
  X(MERGE_DAMAGED, 4, "damaged in every read", "no read is sound: the one whose fault comes latest")         \
  X(MERGE_ALIKE, 5, "alike in every read", "every read holds the same error byte: kept as it is")            \
  X(MERGE_MISSING, 6, "missing", "no read holds it: written formatted and empty")

#define TREVOK_ENUM_ITEM_(name, value, ...) TREVOK_##name = value,
enum trevok_error { TREVOK_OK = 0, TREVOK_FAILURE_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_source { TREVOK_SOURCE_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_reason { TREVOK_REASON_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_marker { TREVOK_MARKER_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_finding { TREVOK_FINDING_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_error_byte { TREVOK_ERROR_BYTE_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_file_type { TREVOK_FILE_TYPE_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_dos_id_from { TREVOK_DOS_ID_FROM_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_chain_end { TREVOK_CHAIN_END_LIST(TREVOK_ENUM_ITEM_) };
enum trevok_merge { TREVOK_MERGE_LIST(TREVOK_ENUM_ITEM_) };
#undef TREVOK_ENUM_ITEM_

/* The lists above, by number, for looking their words up. */
enum trevok_list {
  TREVOK_LIST_FAILURE = 1,
  TREVOK_LIST_SOURCE = 2,
  TREVOK_LIST_REASON = 3,
  TREVOK_LIST_MARKER = 4,
  TREVOK_LIST_FINDING = 5,
  TREVOK_LIST_ERROR_BYTE = 6,
  TREVOK_LIST_FILE_TYPE = 7,
  TREVOK_LIST_DOS_ID_FROM = 8,
  TREVOK_LIST_CHAIN_END = 9,
  TREVOK_LIST_MERGE = 10
};

#define TREVOK_TRACKS 42      /* tracks 1 to 42 in the image */
#define TREVOK_MAX_SECTORS 21 /* sectors on tracks 1 to 17 */

/* One sector of the image. */
typedef struct trevok_sector {
  uint8_t source;   /* enum trevok_source */
  uint8_t reason;   /* enum trevok_reason */
  uint8_t markers;  /* enum trevok_marker bits */
  uint8_t findings; /* enum trevok_finding bits */
  uint8_t error;    /* enum trevok_error_byte; 0 until the data block findings are made */
  uint8_t reserved[3];
} trevok_sector;

typedef struct trevok_track {
  int16_t stored;  /* the record's sector count as stored (byte 255), -1: no record for the track */
  uint8_t sectors; /* sectors of the track on a 1541: 21, 19, 18 or 17 */
  uint8_t reserved;
  trevok_sector sector[TREVOK_MAX_SECTORS]; /* sector[0] to sector[sectors - 1] */
} trevok_track;

/* The report starts with its own size, set by the caller, so that later
 * versions can grow it at the end without breaking older callers. */
typedef struct trevok_report {
  uint32_t size;                     /* sizeof(trevok_report) */
  uint8_t id_read;                   /* 1 when the disk ID was read from the archive */
  uint8_t id1, id2;                  /* the disk ID: first and second character (both 0 when unread) */
  uint8_t findings;                  /* 1 when the data block findings were made */
  trevok_track track[TREVOK_TRACKS]; /* track[0] is track 1 */
  /* Grown since the first version (TREVOK_REPORT_SIZE_FIRST bytes), made
   * with the findings: the ID every header is compared with for its error
   * byte, as the DOS reads it from track 18 (from the first held sector of
   * track 18, 18/0 first, whose ID bytes decode), else id1 and id2. */
  uint8_t dos_id1, dos_id2;
  uint8_t dos_id_from; /* that sector's number, or TREVOK_DOS_ID_FROM_ARCHIVE */
  uint8_t reserved[1];
} trevok_report;
#define TREVOK_REPORT_SIZE_FIRST 7232 /* the first version's trevok_report: up to track */

#endif
