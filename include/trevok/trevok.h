/* trevok: a Sixpack archive of a 1541 disk, in memory, to a G64 image and a
 * sector-by-sector report of what the archive held.
 *
 * Memory in, memory out.  The caller reads the six part files (each whole,
 * its 3-byte prefix included) and hands them in with their names; trevok
 * fills the caller's 333744-byte image buffer and returns a result that holds
 * the console text a command-line run prints, the failure if any, and the
 * report.  Nothing here opens a file, prints or ends the process.
 *
 *     trevok_part parts[6] = {{"1!!game.prg", data1, size1}, ...};
 *     unsigned char image[TREVOK_IMAGE_SIZE];
 *     trevok_result *result = NULL;
 *     int rc = trevok_convert("game", parts, image, sizeof image, TREVOK_FINDINGS, &result);
 *     if (rc < 0) fprintf(stderr, "%s\n", trevok_strerror(rc));
 *     trevok_report report = {sizeof report};
 *     trevok_result_report(result, &report);
 *     trevok_result_free(result);
 *
 * Versions: TREVOK_VERSION at build time and trevok_version() at run time;
 * a report struct starts with its own size, set by the caller, so that later
 * versions can grow it at the end without breaking older callers. */
#ifndef TREVOK_TREVOK_H
#define TREVOK_TREVOK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0.14 as 14; major * 10000 + minor * 100 + patch. */
#define TREVOK_VERSION 1400
unsigned trevok_version(void);

#define TREVOK_IMAGE_SIZE 333744
#define TREVOK_PARTS 6
#define TREVOK_TRACKS 42      /* tracks 1 to 42 in the image */
#define TREVOK_MAX_SECTORS 21 /* sectors on tracks 1 to 17 */

/* Failures: each a negative code; trevok_strerror names it. */
enum trevok_error {
  TREVOK_OK = 0,
  TREVOK_E_ARGUMENT = -1,       /* a null pointer, an image buffer too small, a report size too small */
  TREVOK_E_OPEN_PART = -2,      /* "Cannot open Sixpack file NAME." */
  TREVOK_E_NO_MEMORY = -3,      /* "Cannot allocate memory." */
  TREVOK_E_PART_TOO_SHORT = -4, /* "Error: File too short!": a part holds its prefix alone */
  TREVOK_E_PART_ENDED = -5,     /* "Error: File ended too soon!" */
  TREVOK_E_OPEN_IMAGE = -6,     /* "Cannot open G64 image NAME." */
  TREVOK_E_WRITE_HEADER = -7,   /* "Cannot write G64 header." */
  TREVOK_E_WRITE_OFFSETS = -8,  /* "Cannot write track header." */
  TREVOK_E_WRITE_SPEEDS = -9,   /* "Cannot write speed header." */
  TREVOK_E_WRITE_TRACK = -10,   /* "Cannot write track data." */
  TREVOK_E_WRITE_D64 = -11,     /* "Cannot write D64 image NAME." */
  TREVOK_E_WRITE_REPORT = -12,  /* "Cannot write report NAME." */
  TREVOK_E_USAGE = -13          /* "Wrong number of arguments." */
};
const char* trevok_strerror(int code);

/* Where a sector of the image comes from. */
enum trevok_source { TREVOK_COPIED = 1, TREVOK_GENERATED = 2 };

/* Why a sector was generated (formatted, empty); 0 for a copied one. */
enum trevok_reason {
  TREVOK_HELD = 0,
  TREVOK_BEYOND_ARCHIVE = 1,   /* the track lies beyond the end of the archive */
  TREVOK_TRACK_41_42 = 2,      /* tracks 41 and 42 are never in an archive */
  TREVOK_NOT_IN_RECORD = 3,    /* the sector number is not below the record's count */
  TREVOK_RECORD_CUT_SHORT = 4, /* its sector record is cut short by the end of the archive */
  TREVOK_COUNT_ABOVE_24 = 5    /* the record claims more than 24 sectors */
};

/* The check markers of a copied sector, as the progress text shows them. */
#define TREVOK_MARK_HEADER 0x01 /* '!': mark, sector or track wrong, or an invalid code in that half */
#define TREVOK_MARK_ID 0x02     /* '.': an ID byte matches the disk ID */
#define TREVOK_MARK_NO_ID 0x04  /* '-': neither ID byte matches */

/* What is wrong with a copied sector, beyond the markers.  The data block
 * findings are made only when asked for (TREVOK_FINDINGS). */
#define TREVOK_DATA_BAD_CODE 0x01       /* the data block holds a value that is no GCR code */
#define TREVOK_DATA_BAD_MARK 0x02       /* its first byte is not 0x07 */
#define TREVOK_DATA_BAD_CHECKSUM 0x04   /* its checksum does not match its 256 data bytes */
#define TREVOK_HEADER_BAD_CHECKSUM 0x08 /* the header's checksum does not match it */

/* The error byte of a sector, as a D64's error table holds it: the first of
 * these that applies, in the order a drive meets them. */
enum trevok_error_byte {
  TREVOK_SECTOR_OK = 0x01,        /* DOS error 00: sound */
  TREVOK_HEADER_NOT_FOUND = 0x02, /* DOS error 20: not in the archive, or its header marked '!' */
  TREVOK_DATA_NOT_FOUND = 0x04,   /* DOS error 22: data block mark not 0x07 */
  TREVOK_DATA_CHECKSUM = 0x05,    /* DOS error 23: data block checksum wrong */
  TREVOK_DATA_CODE = 0x06,        /* DOS error 24: a value in the data block that is no GCR code */
  TREVOK_HEADER_CHECKSUM = 0x09,  /* DOS error 27: header checksum wrong */
  TREVOK_ID_MISMATCH = 0x0B       /* DOS error 29: no ID byte matches ('-') */
};

typedef struct trevok_sector {
  uint8_t source;   /* enum trevok_source */
  uint8_t reason;   /* enum trevok_reason */
  uint8_t markers;  /* TREVOK_MARK_* */
  uint8_t findings; /* TREVOK_DATA_* and TREVOK_HEADER_BAD_CHECKSUM */
  uint8_t error;    /* enum trevok_error_byte; 0 until the data block findings are made */
  uint8_t reserved[3];
} trevok_sector;

typedef struct trevok_track {
  int16_t stored;  /* the record's sector count as stored (byte 255), -1: no record for the track */
  uint8_t sectors; /* sectors of the track on a 1541: 21, 19, 18 or 17 */
  uint8_t reserved;
  trevok_sector sector[TREVOK_MAX_SECTORS]; /* sector[0] to sector[sectors - 1] */
} trevok_track;

typedef struct trevok_report {
  uint32_t size;                     /* set by the caller: sizeof(trevok_report) */
  uint8_t id_read;                   /* 1 when the disk ID was read from the archive */
  uint8_t id1, id2;                  /* the disk ID: first and second character (both 0 when unread) */
  uint8_t findings;                  /* 1 when the data block findings were made */
  trevok_track track[TREVOK_TRACKS]; /* track[0] is track 1 */
} trevok_report;

/* One part file: its name as opened and its whole content. */
typedef struct trevok_part {
  const char* name;
  const unsigned char* data;
  size_t size;
} trevok_part;

#define TREVOK_FINDINGS 0x01 /* make the data block findings (about 44,000 group decodes a disk) */
#define TREVOK_CONTENTS 0x02 /* and the D64, the directory and the JSON report (implies TREVOK_FINDINGS) */

typedef struct trevok_result trevok_result;

/* Converts the six parts of the archive `name` into image (image_size at
 * least TREVOK_IMAGE_SIZE).  Returns 0 or a negative trevok_error.  When
 * result is not NULL it receives a result, also after a failure of the
 * conversion (with its console text); free it with trevok_result_free. */
int trevok_convert(const char* name, const trevok_part parts[TREVOK_PARTS], unsigned char* image,
                   size_t image_size, unsigned flags, trevok_result** result);

/* The console text of the run: what goes to standard output, then what goes
 * to standard error after it (the failure, or nothing).  Zero-terminated;
 * *length (if not NULL) receives its length. */
const char* trevok_result_out(const trevok_result* result, size_t* length);
const char* trevok_result_err(const trevok_result* result, size_t* length);
/* The failure that ended the conversion (0: none). */
int trevok_result_error(const trevok_result* result);
/* Copies the report into *report, as much as report->size holds.  Returns
 * 0, or TREVOK_E_ARGUMENT when the size is below the first version's. */
int trevok_result_report(const trevok_result* result, trevok_report* report);
/* With TREVOK_CONTENTS: the D64 of the disk (35 tracks, or 40 where the
 * archive holds a track above 35; the error table appended where any sector
 * is not sound), its directory as text, and the report as JSON.  NULL
 * without it.  The D64 is built from the data blocks the image holds. */
const unsigned char* trevok_result_d64(const trevok_result* result, size_t* size);
const char* trevok_result_listing(const trevok_result* result, size_t* length);
const char* trevok_result_json(const trevok_result* result, size_t* length);

/* One directory entry, as the disk's DOS holds it. */
typedef struct trevok_entry {
  uint16_t blocks;       /* its size in blocks, as the entry says */
  uint8_t type;          /* the file type byte: bits 0-2 DEL SEQ PRG USR REL, 0x40 locked, 0x80 closed */
  uint8_t track, sector; /* where the file begins */
  uint8_t dir_track, dir_sector; /* the directory sector that holds the entry */
  uint8_t dir_error;             /* that sector's error byte */
  unsigned char name[16];        /* PETSCII, padded with 0xA0 */
  char shown[17];                /* the name as ASCII, no byte without a printable form (those are '?') */
} trevok_entry;
/* The number of entries, and entry i (0 or TREVOK_E_ARGUMENT). */
size_t trevok_result_entry_count(const trevok_result* result);
int trevok_result_entry(const trevok_result* result, size_t i, trevok_entry* entry);

void trevok_result_free(trevok_result* result);

#ifdef __cplusplus
}
#endif

#endif
