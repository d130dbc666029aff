// The collection form of the command line: every archive under the folders
// (and every archive of the part files) given, converted by a pool of
// workers over the in-memory core, each file written whole or not at all,
// one line per archive as it finishes and a summary of them all as CSV.
//
// Summary layout (RFC 4180, lines end in CR LF): a header row of the column
// names, then one row per archive in byte order of its shown path:
//
//     archive status message disk_id disk_name tracks sectors_copied
//     sectors_generated sectors_damaged error_02 error_04 error_05 error_06
//     error_09 error_0b files blocks_free image g64_sha1 d64_sha1 d64_crc32
//     duplicate_of verified
//
// Counts are over the D64's tracks (35, or 40); the hashes are of the image
// and of the D64 as --d64 writes it, in lower-case hex.
#ifndef TREVOK_CLI_COLLECTION_COLLECTION_H
#define TREVOK_CLI_COLLECTION_COLLECTION_H

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::cli::collection {

// Runs the collection form; args are the program's arguments after its
// name, "--all" among them.  Returns the exit status: 0 when every archive
// found was converted or unchanged and every output written, 1 when any
// failed, a folder could not be read, the summary could not be written or
// no archive was found, 2 for a usage error, 128 + the signal after SIGINT
// or SIGTERM.
int run(std::span<char* const> args);

// A name made safe for a terminal and for UTF-8 text: valid UTF-8 is kept,
// each control character (C0, DEL, C1) and each byte that is no part of
// valid UTF-8 becomes '?'.
std::string shown(std::string_view bytes);

// The error bytes the summary counts, in its columns' order.
inline constexpr std::array<std::uint8_t, 6> counted_errors = {0x02, 0x04, 0x05, 0x06, 0x09, 0x0B};

enum class status { converted, unchanged, failed, read };

// One archive's row of the summary; everything after `message` is filled
// where the conversion got that far.
struct row {
  std::string archive; // shown
  status state = status::failed;
  std::string message; // the failure's message, without its line end
  bool described = false;
  std::string disk_id, disk_name;
  int tracks = 0;
  unsigned copied = 0, generated = 0, damaged = 0;
  std::array<unsigned, counted_errors.size()> errors{};
  std::vector<std::array<int, 2>> damaged_sectors; // track and sector of each, for the line shown
  unsigned files = 0, blocks_free = 0;
  std::string image; // shown
  std::string g64_sha1, d64_sha1, d64_crc32;
  std::string duplicate_of; // shown
  std::string verified;     // with --verify: "yes" or "no"; else empty
};

// The summary of the rows, in the order given.
std::string summary_csv(std::span<const row> rows);
// One field as RFC 4180 has it: in double quotes, each inner one doubled,
// where it holds a comma, a double quote or a line end; else as it is.
std::string csv_field(std::string_view text);

// Lower-case hex digests, from kept libraries.
std::string sha1_hex(std::span<const std::uint8_t> bytes);
std::string md5_hex(std::span<const std::uint8_t> bytes);
std::string crc32_hex(std::span<const std::uint8_t> bytes);

} // namespace trevok::cli::collection

#endif
