/* trevok: a Sixpack archive of a 1541 disk, in memory, to a G64 image and a
 * sector-by-sector report of what the archive held.
 *
 * Memory in, memory out.  The caller reads the six part files (each whole,
 * its 3-byte prefix included) and hands them in with their names; trevok
 * fills the caller's 333744-byte image buffer and returns a result that holds
 * the console text a command-line run prints, the failure if any, and the
 * report.  Nothing here opens a file, prints or ends the process.
 *
 *     int convert_game(const trevok_part parts[TREVOK_PARTS]) {
 *       static unsigned char image[TREVOK_IMAGE_SIZE];
 *       trevok_result* result = NULL;
 *       trevok_report report;
 *       int rc = trevok_convert("game", parts, image, sizeof image, TREVOK_FINDINGS, &result);
 *       if (rc < 0) fprintf(stderr, "%s\n", trevok_strerror(rc));
 *       report.size = sizeof report;
 *       if (result != NULL && trevok_result_report(result, &report) == 0)
 *         printf("track 1 holds %d sectors\n", report.track[0].stored);
 *       trevok_result_free(result);
 *       return rc;
 *     }
 *
 * The header needs C99 or C++11 (its lists are variadic macros, its enums
 * end with a comma); the library itself is C++20.
 *
 * Threads: the library keeps no state of its own between calls.  Calls on
 * different results may run on any threads at once; calls on one result
 * need the caller's lock if they can overlap with trevok_result_make_json
 * or trevok_result_free on it (the other accessors only read).  The
 * strings trevok_strerror, trevok_word and trevok_describe return are
 * constants.  No call throws, prints or ends the process: an exception
 * inside the library becomes its failure code (TREVOK_E_NO_MEMORY, or
 * TREVOK_E_INTERNAL for anything unforeseen).  `man 3 trevok` says the
 * same of every function.
 *
 * Versions: TREVOK_VERSION at build time and trevok_version() at run time.
 * The structs the caller hands in (trevok_report, trevok_entry) start with
 * their own size, set by the caller, so that later versions can grow them
 * at the end without breaking older callers.  Every pointer an accessor
 * returns belongs to the result and stays valid until trevok_result_free. */
#ifndef TREVOK_TREVOK_H
#define TREVOK_TREVOK_H

#include <stddef.h>
#include <stdint.h>

/* What the library exports: the functions below, marked TREVOK_API, and
 * nothing else (it is built with hidden visibility).  No DLL is made for
 * Windows, where the library is linked statically. */
#if defined(__GNUC__) && !defined(_WIN32)
#define TREVOK_API __attribute__((visibility("default")))
#else
#define TREVOK_API
#endif

/* TREVOK_VERSION_MAJOR, _MINOR, _PATCH and TREVOK_VERSION (major * 10000 +
 * minor * 100 + patch), made from the project's version when it is built. */
#include "trevok/version.h"

/* The report's layout and its words: the enums trevok_error (the failures,
 * each a negative code that trevok_strerror names), trevok_source,
 * trevok_reason, trevok_marker, trevok_finding, trevok_error_byte and
 * trevok_file_type, and the structs trevok_sector, trevok_track and
 * trevok_report. */
#include "trevok/report.h"

#ifdef __cplusplus
extern "C" {
#endif

TREVOK_API unsigned trevok_version(void);

#define TREVOK_IMAGE_SIZE 333744
#define TREVOK_PARTS 6

/* The message of a failure as the command line words it ("Error: File
 * ended too soon!"), without the file's name or track where the console
 * names them ("Cannot read G64 image: a track holds 0 bytes."); "unknown
 * error" for a code that is none of them.  A constant string. */
TREVOK_API const char* trevok_strerror(int code);

/* One part file: its name as opened and its whole content. */
typedef struct trevok_part {
  const char* name;
  const unsigned char* data;
  size_t size;
} trevok_part;

#define TREVOK_FINDINGS 0x01 /* make the data block findings (about 44,000 group decodes a disk) */
#define TREVOK_CONTENTS 0x02 /* and the D64, the directory and the JSON report (implies TREVOK_FINDINGS) */
/* With TREVOK_CONTENTS: the JSON report made by trevok_result_make_json, not in the run. */
#define TREVOK_JSON_LATER 0x08
/* Any other bit of flags is refused with TREVOK_E_ARGUMENT. */

typedef struct trevok_result trevok_result;

/* Converts the six parts of the archive `name` into image (image_size at
 * least TREVOK_IMAGE_SIZE).  Returns 0 or a negative trevok_error.  When
 * result is not NULL it receives a result, also after a failure of the
 * conversion (with its console text); free it with trevok_result_free.
 * Where the arguments are refused, or memory runs out before a result can
 * be made, *result is NULL: a result always holds the console text. */
TREVOK_API int trevok_convert(const char* name, const trevok_part parts[TREVOK_PARTS], unsigned char* image,
                              size_t image_size, unsigned flags, trevok_result** result);

/* Reads a G64 image's bytes (size of them) as a 1541 finds its sectors:
 * syncs at any bit position, each sector's header after a sync and its data
 * block after the next, around the end of the track; tracks 1 to 42, half
 * tracks noted in the console text and not read.  Every sector of the 1541
 * geometry gets the error byte a drive gives for it and, where its header is
 * found, its 256 data bytes; its source is TREVOK_READ.  The disk ID the
 * headers are compared with is the one in the header of track 18 sector 0,
 * else in the lowest sector of track 18 whose ID decodes.  With
 * TREVOK_CONTENTS the D64 (40 tracks where a sector of tracks 36 to 40 holds
 * anything but 256 zero bytes or the BAM covers them, else 35), the
 * directory and the JSON report.  A fault of the image as a whole
 * (TREVOK_E_G64_*: its console text names the file) fails the read; a table
 * entry the file cannot give has a line of its own and its track, like one
 * the image does not hold, one without sync and one all sync, gives its
 * sectors error byte 03 (DOS 21).  name is the file's name,
 * for the console text: a size line, the disk ID, a line per track with each
 * sector's number and, where it is not sound, its DOS error number in
 * parentheses.  Returns 0 or a negative trevok_error, and the result as
 * trevok_convert does. */
TREVOK_API int trevok_read_g64(const char* name, const unsigned char* data, size_t size, unsigned flags,
                               trevok_result** result);
/* Reads a D64's bytes (35 or 40 tracks, with or without an error table):
 * each sector's state from the error table, or sound without one, its
 * source TREVOK_READ; the console text as trevok_read_g64's, a line for
 * each of the D64's tracks (an error byte without a DOS error number shown
 * as "(byte 0C)").  With TREVOK_CONTENTS the D64 (the same bytes), the
 * directory and the JSON report.  TREVOK_E_D64_SIZE for any other size. */
TREVOK_API int trevok_read_d64(const char* name, const unsigned char* data, size_t size, unsigned flags,
                               trevok_result** result);

/* The console text of the run: what goes to standard output, then what goes
 * to standard error after it (the failure, or nothing).  Zero-terminated;
 * *length (if not NULL) receives its length. */
TREVOK_API const char* trevok_result_out(const trevok_result* result, size_t* length);
TREVOK_API const char* trevok_result_err(const trevok_result* result, size_t* length);
/* The failure that ended the conversion (0: none). */
TREVOK_API int trevok_result_error(const trevok_result* result);
/* Copies the report into *report, as much as report->size holds.  Returns
 * 0, or TREVOK_E_ARGUMENT when the size is below the first version's. */
TREVOK_API int trevok_result_report(const trevok_result* result, trevok_report* report);
/* With TREVOK_CONTENTS, after a conversion that did not fail: the D64 of
 * the disk (35 tracks, or 40 where the archive holds a sector above track 35; the
 * error table appended where any sector is not sound), its directory as
 * text, and the report as JSON.  NULL, with *size or *length 0, where they
 * were not asked for or the conversion failed.  The D64 is built from the
 * data blocks the image holds. */
TREVOK_API const unsigned char* trevok_result_d64(const trevok_result* result, size_t* size);
TREVOK_API const char* trevok_result_listing(const trevok_result* result, size_t* length);
TREVOK_API const char* trevok_result_json(const trevok_result* result, size_t* length);
/* Makes the JSON report of a run asked for TREVOK_JSON_LATER (which
 * trevok_result_json gives as NULL until then), the same as the run would
 * have made; for any other result, and once it is made, does nothing.
 * Returns 0, TREVOK_E_ARGUMENT for a NULL result, or TREVOK_E_NO_MEMORY.
 * A caller that shows the report's struct first (trevok_result_report) has
 * it without waiting for the text. */
TREVOK_API int trevok_result_make_json(trevok_result* result);

/* One directory entry, as the disk's DOS holds it. */
typedef struct trevok_entry {
  uint32_t size;         /* set by the caller: sizeof(trevok_entry) */
  uint16_t blocks;       /* its size in blocks, as the entry says */
  uint8_t type;          /* the file type byte: bits 0-2 DEL SEQ PRG USR REL, 0x40 locked, 0x80 closed */
  uint8_t track, sector; /* where the file begins */
  uint8_t dir_track, dir_sector; /* the directory sector that holds the entry */
  uint8_t dir_error;             /* that sector's error byte */
  unsigned char name[16];        /* PETSCII, padded with 0xA0 */
  char shown[17];                /* the name as ASCII, no byte without a printable form (those are '?') */
  uint8_t chain_end;             /* why its file's chain of blocks ended: enum trevok_chain_end */
  uint16_t file_sectors;         /* the sectors in that chain (trevok_result_entry_sectors) */
} trevok_entry;
/* The number of entries, and entry i into *entry, as much as entry->size
 * holds (0, or TREVOK_E_ARGUMENT when there is no entry i or the size is
 * below the first version's). */
TREVOK_API size_t trevok_result_entry_count(const trevok_result* result);
TREVOK_API int trevok_result_entry(const trevok_result* result, size_t i, trevok_entry* entry);

/* One sector of the disk. */
typedef struct trevok_block {
  uint8_t track, sector;
} trevok_block;
/* The sectors of entry i's file, as the DOS follows the chain of its blocks
 * from the entry's track and sector: each sector's first two bytes link to
 * the next, a link to track 0 ends it.  It also ends, safely, at a link off
 * the disk or back to a sector already in it (trevok_entry's chain_end), so
 * it holds no sector twice.  Writes the first `capacity` of them to blocks
 * (NULL where capacity is 0) and returns how many the chain holds; 0 where
 * there is no entry i. */
TREVOK_API size_t trevok_result_entry_sectors(const trevok_result* result, size_t i, trevok_block* blocks,
                                              size_t capacity);

/* One read of a disk for trevok_merge: an archive's six parts, or a G64's
 * or a D64's bytes, with its name (for the console text and the report). */
#define TREVOK_INPUT_ARCHIVE 1
#define TREVOK_INPUT_G64 2
#define TREVOK_INPUT_D64 3
typedef struct trevok_input {
  int kind; /* TREVOK_INPUT_* */
  const char* name;
  const trevok_part* parts;  /* an archive's: TREVOK_PARTS of them */
  const unsigned char* data; /* a G64's or a D64's bytes */
  size_t size;
} trevok_input;

/* Merges `count` (2 or more) reads of one disk into one, each read as
 * trevok_convert, trevok_read_g64 and trevok_read_d64 read it alone, into
 * image (image_size at least TREVOK_IMAGE_SIZE): for each sector a sound
 * read, the data most sound reads hold (contested), a vote of three or
 * more damaged reads whose checksum is then right (voted), a fault alike
 * in every read kept, else the read whose fault comes latest; every sector
 * laid as its read holds it (a voted one and one from a D64 encoded anew).
 * The result holds the merged disk's report, D64, directory and the merge's
 * JSON report (format "trevok-merge/1"; flags as for trevok_convert, the
 * contents always made), its console text a line per input and one that
 * sums up.  Returns 0; TREVOK_E_NOT_SAME_DISK for reads of two disks (the
 * result's err says which, the image is untouched); the failure of an
 * input that cannot be read (the result holds that read's console text);
 * TREVOK_E_ARGUMENT for arguments it refuses. */
TREVOK_API int trevok_merge(const trevok_input* inputs, size_t count, unsigned char* image, size_t image_size,
                            unsigned flags, trevok_result** result);
/* Of a merge's result, sector `sector` of track `track` (of its D64's
 * tracks): how it was chosen (enum trevok_merge, > 0), and in *input (if
 * not NULL) the input it came from, counted from 0 (-1 for a voted or a
 * missing one); TREVOK_E_ARGUMENT for any other result or sector. */
TREVOK_API int trevok_result_merged(const trevok_result* result, int track, int sector, int* input);

/* The disk's files, as trevok --extract writes them (of a result made with
 * TREVOK_CONTENTS that did not fail; a merge's too): every entry of the
 * directory but scratched (DEL) ones and those of no file type, in
 * directory order, each with the bytes a drive's LOAD or a sequential read
 * gives (a chain followed only while it is sound, never longer than the
 * disk's data blocks), its name on this system's file system and how its
 * chain ended. */
typedef struct trevok_file {
  uint32_t size;             /* set by the caller: sizeof(trevok_file) */
  uint32_t entry;            /* its directory entry, counted from 0 as trevok_result_entry counts them */
  const char* name;          /* its host name as --extract names it ("GAME.prg", "GAME (2).prg"), UTF-8 */
  const char* status;        /* as the manifest says it: "complete", "not closed", "loops", "links off the
                                disk", "damaged sector T/S", "too long" */
  const unsigned char* data; /* its bytes (NULL where it has none) */
  size_t bytes;              /* how many */
  uint8_t type;              /* enum trevok_file_type: bits 0-2 of the entry's type byte (never DEL) */
  uint8_t record_length;     /* a REL file's, else 0 */
} trevok_file;
/* The number of files (0 where there are none or the result has no
 * contents), and file i into *file, as much as file->size holds: 0, or
 * TREVOK_E_ARGUMENT when there is no file i or the size is below the first
 * version's.  The files are made on the first call of either (the caller's
 * lock is not needed: they are made once). */
TREVOK_API size_t trevok_result_file_count(const trevok_result* result);
TREVOK_API int trevok_result_file(const trevok_result* result, size_t i, trevok_file* file);
/* The manifest --extract writes beside the files (files.csv: RFC 4180,
 * lines ending in CR LF), with each file's SHA-1 in lower-case hex from the
 * caller (sha1[i] for file i; NULL or a NULL entry leaves it empty).
 * Written into buffer and its whole length returned as trevok_summary_row
 * does; 0 for a result without contents. */
TREVOK_API size_t trevok_result_manifest(const trevok_result* result, const char* const* sha1, char* buffer,
                                         size_t capacity);
/* The bytes the disk's content fingerprint (the summary's content_sha1,
 * which --extract prints) is the SHA-1 of: of each file in directory order
 * its type, its length as 4 bytes little-endian and its bytes; *size (if
 * not NULL) receives their length.  NULL with *size 0 where the disk holds
 * no file or the result has no files to give (the SHA-1 of no bytes is the
 * fingerprint of a disk without files). */
TREVOK_API const unsigned char* trevok_result_fingerprint(const trevok_result* result, size_t* size);

TREVOK_API void trevok_result_free(trevok_result* result);

/* A collection's summary, as the command line's --all --summary writes it:
 * CSV (RFC 4180), a header row of the column names, then a row an archive,
 * each line ending in CR LF; the columns, their order and their words are
 * the library's (see the manual page's SUMMARY).  The caller names the
 * archive and its image and gives the hashes of the files it made. */
typedef struct trevok_row_names {
  uint32_t size;            /* set by the caller: sizeof(trevok_row_names) */
  const char* archive;      /* the archive's path (its bytes; the row escapes what is not printable) */
  const char* image;        /* the image's name */
  const char* message;      /* with no result: the failure's message (one line) */
  const char* g64_sha1;     /* the image's SHA-1 in lower-case hex, or NULL */
  const char* d64_sha1;     /* the D64's */
  const char* d64_crc32;    /* the D64's CRC-32, 8 lower-case hex digits */
  const char* duplicate_of; /* the first archive with the same D64, or NULL */
  const char* verified;     /* "yes" or "no" where the image was read back, else NULL */
  /* Read where size covers them (NULL for none): */
  const char* content_sha1;         /* the disk's content fingerprint in lower-case hex */
  const char* content_duplicate_of; /* the first archive with the same files and another D64 */
  const char* dat;                  /* the DAT entry it matches: the catalogue's name, */
  const char* dat_game;             /* the game's, */
  const char* dat_rom;              /* the rom's (NULL for files), */
  const char* dat_match;            /* and what matched: "d64", "files: 3 of 4"... */
} trevok_row_names;
/* The header row, and the row of one archive: the disk's columns from the
 * result (of trevok_convert, trevok_read_g64 or trevok_read_d64, with
 * TREVOK_CONTENTS), its status "converted" or "read", or "failed" with the
 * first line of the result's standard error text; with result NULL a
 * failed row with names->message.  Each writes up to capacity - 1 bytes of
 * the row and a terminating 0 into buffer (nothing where capacity is 0)
 * and returns the row's whole length, as snprintf does: a caller calls
 * again with a larger buffer where it did not fit.  0 where names is NULL,
 * its size is below the first version's or archive or image is NULL. */
TREVOK_API size_t trevok_summary_header(char* buffer, size_t capacity);
TREVOK_API size_t trevok_summary_row(const trevok_result* result, const trevok_row_names* names, char* buffer,
                                     size_t capacity);

/* The report's words, for showing it: the name the JSON report gives a
 * value of one list ("bad-checksum", "PRG"; a marker's character), and a
 * sentence that says what it means; NULL for a value the list does not
 * have.  For TREVOK_LIST_ERROR_BYTE the name is the DOS error number as
 * text ("23").  The lists: enum trevok_list in trevok/report.h. */
TREVOK_API const char* trevok_word(int list, int value);
TREVOK_API const char* trevok_describe(int list, int value);
/* Sectors on a track of the 1541 (1 to 42), 0 for any other number. */
TREVOK_API int trevok_sectors_on_track(int track);

/* A Sixpack archive's part files by name.  Part N (1 to TREVOK_PARTS) of
 * the archive NAME is "N!!NAME.prg", the number in front of the name's
 * last path component ("games/disk" gives "games/1!!disk.prg"):
 * trevok_part_name writes it into buffer as trevok_summary_row writes a
 * row, and returns its whole length; 0 for another part number or archive
 * NULL.  trevok_part_of goes the other way: the part a file is by its name
 * (without its folder), where that is "N!!NAME.prg" with N from 1 to 6,
 * NAME not empty and the ending in any case, and where NAME lies in it (its
 * first byte and its length, to name_at and name_size where they are not
 * NULL); 0 for any other name. */
TREVOK_API size_t trevok_part_name(int part, const char* archive, char* buffer, size_t capacity);
TREVOK_API int trevok_part_of(const char* file_name, size_t* name_at, size_t* name_size);

#ifdef __cplusplus
}
#endif

#endif
