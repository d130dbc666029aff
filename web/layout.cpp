// The C API's layout as the page's scripts see it, printed as JavaScript
// by a build of this file to WebAssembly (the page's own target), so that
// convert.js reads the structs, sizes, flags and list numbers of
// trevok/trevok.h and copies none of them: the image's size, the flags a
// run is asked with, trevok_part, trevok_report and its tracks and
// sectors, trevok_row_names, trevok_file, the lists by number, the error bytes that
// damage a header.
#include "trevok/trevok.h"
#include "words/words.h"

#include <cstddef>
#include <cstdio>

namespace {

void constant(const char* name, long long value) { std::printf("const %s = %lld;\n", name, value); }

// A message of the list as a JavaScript string.
void text(const char* name, trevok::words::message m) {
  std::printf("  %s: '", name);
  for (const char c : trevok::words::text_of(m)) {
    if (c == '\'' || c == '\\') {
      std::putchar('\\');
    }
    std::putchar(c);
  }
  std::printf("',\n");
}

} // namespace

int main() {
  std::printf("// Made by the build from trevok/trevok.h (web/layout.cpp): do not edit.\n'use strict';\n");
  constant("IMAGE_SIZE", TREVOK_IMAGE_SIZE);
  constant("PARTS", TREVOK_PARTS);
  constant("FLAG_CONTENTS", TREVOK_CONTENTS);
  constant("FLAG_JSON_LATER", TREVOK_JSON_LATER);
  // The result a call gives is a pointer, a length a size_t.
  constant("POINTER_SIZE", sizeof(void*));
  constant("LENGTH_SIZE", sizeof(std::size_t));
  // trevok_part, TREVOK_PARTS of them in a table.
  constant("PART_SIZE", sizeof(trevok_part));
  constant("PART_NAME_AT", offsetof(trevok_part, name));
  constant("PART_DATA_AT", offsetof(trevok_part, data));
  constant("PART_BYTES_AT", offsetof(trevok_part, size));
  // trevok_report: its tracks, each with its sectors.
  constant("REPORT_SIZE", sizeof(trevok_report));
  constant("REPORT_TRACKS", TREVOK_TRACKS);
  constant("TRACK_AT", offsetof(trevok_report, track));
  constant("TRACK_SIZE", sizeof(trevok_track));
  constant("TRACK_STORED_AT", offsetof(trevok_track, stored));
  constant("TRACK_SECTORS_AT", offsetof(trevok_track, sectors));
  constant("SECTOR_AT", offsetof(trevok_track, sector));
  constant("SECTOR_SIZE", sizeof(trevok_sector));
  constant("SECTOR_SOURCE_AT", offsetof(trevok_sector, source));
  constant("SECTOR_MARKERS_AT", offsetof(trevok_sector, markers));
  constant("SECTOR_FINDINGS_AT", offsetof(trevok_sector, findings));
  constant("SECTOR_ERROR_AT", offsetof(trevok_sector, error));
  // trevok_row_names: its size, then where each name's pointer lies.
  constant("ROW_NAMES_SIZE", sizeof(trevok_row_names));
  std::printf(
      "const ROW_NAMES_AT = {archive: %zu, image: %zu, message: %zu, g64_sha1: %zu, d64_sha1: %zu, "
      "d64_crc32: %zu, duplicate_of: %zu, verified: %zu, content_sha1: %zu, content_duplicate_of: %zu, "
      "dat: %zu, dat_game: %zu, dat_rom: %zu, dat_match: %zu};\n",
      offsetof(trevok_row_names, archive), offsetof(trevok_row_names, image),
      offsetof(trevok_row_names, message), offsetof(trevok_row_names, g64_sha1),
      offsetof(trevok_row_names, d64_sha1), offsetof(trevok_row_names, d64_crc32),
      offsetof(trevok_row_names, duplicate_of), offsetof(trevok_row_names, verified),
      offsetof(trevok_row_names, content_sha1), offsetof(trevok_row_names, content_duplicate_of),
      offsetof(trevok_row_names, dat), offsetof(trevok_row_names, dat_game),
      offsetof(trevok_row_names, dat_rom), offsetof(trevok_row_names, dat_match));
  // trevok_file: its size, then where each field lies.
  constant("FILE_SIZE", sizeof(trevok_file));
  std::printf("const FILE_FIELDS = {entry: %zu, name: %zu, status: %zu, data: %zu, bytes: %zu, type: %zu};\n",
              offsetof(trevok_file, entry), offsetof(trevok_file, name), offsetof(trevok_file, status),
              offsetof(trevok_file, data), offsetof(trevok_file, bytes), offsetof(trevok_file, type));
  // The lists whose words the page looks up (trevok_word, trevok_describe):
  // the failures, and those of what the report says.
  constant("LIST_FAILURE", TREVOK_LIST_FAILURE);
  std::printf(
      "const LISTS = {source: %d, reason: %d, marker: %d, finding: %d, error: %d, type: %d, merge: %d};\n",
      TREVOK_LIST_SOURCE, TREVOK_LIST_REASON, TREVOK_LIST_MARKER, TREVOK_LIST_FINDING, TREVOK_LIST_ERROR_BYTE,
      TREVOK_LIST_FILE_TYPE, TREVOK_LIST_MERGE);
  // A sector's error byte: sound, or one of the header's own (no header,
  // its checksum, its ID).
  constant("SECTOR_OK", TREVOK_SECTOR_OK);
  std::printf("const HEADER_ERRORS = [%d, %d, %d];\n", TREVOK_HEADER_NOT_FOUND, TREVOK_HEADER_CHECKSUM,
              TREVOK_ID_MISMATCH);
  // The messages the page says as the command line says them, and the
  // words that stand for what a message names, filled in where they stand.
  std::printf("const MESSAGES = {\n");
  text("open_part", trevok::words::message::open_part);
  text("open_image", trevok::words::message::open_image);
  text("run_writes", trevok::words::message::run_writes);
  std::printf("};\nconst PLACEHOLDERS = [");
#define TREVOK_LAYOUT_PLACEHOLDER_(word) std::printf("'%s', ", word);
  TREVOK_PLACEHOLDER_LIST(TREVOK_LAYOUT_PLACEHOLDER_)
#undef TREVOK_LAYOUT_PLACEHOLDER_
  std::printf("];\n");
  return 0;
}
