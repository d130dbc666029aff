// The conversion, in memory: the six part files' bytes in; the G64 image,
// the console text a run prints and the report of every sector out.  No
// file, no standard stream, no exit: the front ends (the command line, the
// C API and the page built on it) read the files and show what comes back.
#ifndef TREVOK_CORE_CORE_H
#define TREVOK_CORE_CORE_H

#include "contents/contents.h"
#include "g64/g64.h"
#include "trevok/trevok.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::core {

inline constexpr int part_count = TREVOK_PARTS;
static_assert(g64::image_size == TREVOK_IMAGE_SIZE && g64::track_count == TREVOK_TRACKS);

// One part file: its name as opened and its whole content, prefix included.
struct part {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

struct request {
  std::string_view archive_name; // as the size lines' total names it
  std::array<part, part_count> parts;
  bool findings = false; // the data block findings: about 44,000 group decodes a disk
  bool contents = false; // and the D64, the directory and the JSON report
};

// The same for a front end that reads the parts' contents (what lies behind
// each 3-byte prefix) straight into one buffer: the names, the whole files'
// lengths, and that buffer, the archive data as the parts join it.
struct joined_request {
  std::string_view archive_name;
  std::array<std::string_view, part_count> names;
  std::array<std::uint64_t, part_count> lengths{};
  std::span<const std::uint8_t> archive;
  bool findings = false;
  bool contents = false;
};

struct conversion {
  int error = TREVOK_OK; // or the failure that ended the conversion
  std::string out;       // standard output's text
  std::string err;       // standard error's text, after all of out: the failure's message
  // Track t's progress text is out[track_text_at[t - 1], track_text_at[t]);
  // what comes before track 1 (size lines, disk ID) ends at track_text_at[0].
  std::array<std::size_t, g64::track_count + 1> track_text_at{};
  trevok_report report{};
  // With contents asked for: what is on the disk.
  std::vector<std::uint8_t> d64;
  contents::directory directory;
  std::string listing; // the directory as text
  std::string json;    // the report
};

using image = std::span<std::uint8_t, g64::image_size>;

// Converts; on a failure the image is left as it was and out holds what the
// run printed before it.
conversion convert(const request& r, image out);
// The archive must hold exactly what the lengths say the parts hold: the
// sum of (length - 3) over parts of at least 3 bytes.
conversion convert(const joined_request& r, image out);

// The size lines of the parts measured so far (one per length), and the
// total line once all six are: what a run prints before it reads them.
std::string size_text(std::string_view archive_name, std::span<const std::string> names,
                      std::span<const std::uint64_t> lengths);

// A failure's message as the console shows it, line end included; name is
// the file a message names ("Cannot open Sixpack file NAME.").
std::string failure_text(int error, std::string_view name = {});

// A short description of each error code.
const char* error_name(int error);

} // namespace trevok::core

#endif
