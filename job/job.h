// One archive's whole job, below the command line's two forms: read its
// six parts, convert, refuse outputs that would land on a file the run
// reads or on another output, write each file whole, read the image back
// (--verify), and make the summary's row.  Everything here reports what it
// did; nothing prints or exits.
#ifndef TREVOK_JOB_JOB_H
#define TREVOK_JOB_JOB_H

#include "core/core.h"
#include "dat/dat.h"
#include "files/files.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trevok::job {

// The failures of the files, beside the conversion's (core.h): what could
// not be opened or written.
enum class failure {
  open_part,     // "Cannot open Sixpack file NAME."
  open_image,    // "Cannot open G64 image NAME."
  write_header,  // "Cannot write G64 header."
  write_offsets, // "Cannot write track header."
  write_speeds,  // "Cannot write speed header."
  write_track,   // "Cannot write track data."
  write_d64,     // "Cannot write D64 image NAME."
  write_report,  // "Cannot write report NAME."
  read_image,    // "Cannot read G64 image NAME.": it cannot be opened or read
  verify,        // "Verification failed.": the image does not read back as written
  file_exists,   // "Cannot write file NAME: a file of that name exists."
  write_file,    // "Cannot write file NAME."
  make_folder,   // "Cannot make folder NAME."
};
// Its message as the console shows it, line end included; name is the file
// it names.
std::string failure_text(failure f, std::string_view name = {});
// The failure of a write of the image's piece of that kind.
failure write_failure(core::piece_kind kind);

// The ending the single form reads parts with first, and its upper-case
// twin, tried where a part does not exist with it.
inline constexpr std::string_view part_ending = ".prg";
inline constexpr std::string_view part_ending_upper = ".PRG";

// The six parts as read: names as opened, the files' lengths, and their
// contents behind the prefixes, read straight into one buffer.
struct parts_read {
  std::array<std::string, core::part_count> names;
  std::array<std::uint64_t, core::part_count> lengths{};
  std::unique_ptr<std::uint8_t[]> archive; // every byte of it is read before it is used
  std::size_t archive_size = 0;
};
// Why the parts could not be read: the failure's message, and how many
// parts were measured before it.
struct part_failure {
  std::string message;
  std::size_t measured = 0;
};
// A part's name with an ending in place of ".prg".
std::string part_name(int part, const std::string& archive_name, std::string_view ending = part_ending);
// Measures all six parts, then reads them: each "N!!NAME" with `ending`
// (the one its first part was found by), else ".prg", else ".PRG".
std::optional<part_failure> read_parts(const std::string& archive_name, files::reader& reader,
                                       parts_read& parts, std::string_view ending = part_ending);
// The core's request for the parts read.
core::joined_request request_for(const std::string& archive_name, const parts_read& parts);
// True when `name` leads to one of the parts' files.
bool is_a_part(const std::string& name, const parts_read& parts);

// A whole file, as it is, in `room` where it fits (a buffer whose pages are
// in use already) or else in `owned`; false where it cannot be opened or
// read.
bool read_whole(files::reader& reader, const std::string& name, std::span<std::uint8_t> room,
                std::unique_ptr<std::uint8_t[]>& owned, std::span<const std::uint8_t>& bytes);

// Reads the image `name` back from the medium into `room` and checks it
// against the conversion that wrote it; a verification whose err says why
// where it cannot be read.
core::verification verify_written(const core::conversion& c, const std::string& name,
                                  std::span<std::uint8_t> room, files::reader& reader);

// Lower-case hex digests, from kept libraries.
std::string sha1_hex(std::span<const std::uint8_t> bytes);
std::string md5_hex(std::span<const std::uint8_t> bytes);
std::string crc32_hex(std::span<const std::uint8_t> bytes);
// A SHA-1 digest's bytes.
using sha1_bytes = std::array<std::uint8_t, 20>;
sha1_bytes sha1_of(std::span<const std::uint8_t> bytes);
std::string hex(std::span<const std::uint8_t> bytes);

// The disk's files, as they come out of it, their names on this system
// and the disk's content fingerprint.
struct disk_files {
  std::vector<contents::file> files; // pointing into the conversion's directory
  std::vector<std::string> names;
  sha1_bytes content_sha1{};
};
disk_files files_of(const core::conversion& c);
// The manifest of the files as CSV, lines ending in CR LF; its name in the
// folder of the files.
std::string manifest_csv(const disk_files& files);
inline constexpr std::string_view manifest_name = "files.csv";
// What separates a path's components on this system.
#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\";
#else
inline constexpr std::string_view path_separators = "/";
#endif
// A name in a folder.
std::string in_folder(const std::string& folder, std::string_view name);

// The DAT entries a disk matches: its D64 as --d64 writes it, the same
// without its error table, its G64 image (`g64`, where there is one), and
// the games of which any rom is one of its files.
std::vector<dat::match> match_disk(std::span<const dat::catalogue> dats, const core::conversion& c,
                                   std::span<const std::uint8_t> g64, std::span<const contents::file> files,
                                   std::vector<dat::rom_place>* held = nullptr);
// The match the summary gives of them: the first of the D64, then of the
// D64 without its error table, then of the G64, in the order of the DATs
// and their roms; else the game of which the files are the most roms (the
// first of those); nothing where none matched.
std::optional<dat::match> best_match(std::span<const dat::match> matches);
// The matches as the report gives them.
std::vector<core::report_more::match> reported(std::span<const dat::catalogue> dats,
                                               std::span<const dat::match> matches);

// What makes a file one file: its identity where it exists (device and
// inode, through links), else the place writing its name would make it.
std::string file_key(const std::string& name);

// The files of one run: every file it reads and every output it has
// claimed, each by its key, so that no output lands on either.
class run_files {
public:
  // A file the run reads.
  void reads(const std::string& name);
  // Claims output `name` for `owner` (an archive's name); where it is a file
  // the run reads, or an output another owner has claimed, the reason it
  // cannot be written ("it is FILE, which this run reads.").
  std::optional<std::string> claim(const std::string& name, const std::string& owner);
  // The same for a file written after the run (the summary): it may be no
  // file read and no output.
  std::optional<std::string> check(const std::string& name) const;
  // Claims a folder the owner writes files into: it may be no file read
  // and no output, nor hold a file the run reads ("it holds FILE, which
  // this run reads.").
  std::optional<std::string> claim_folder(const std::string& name, const std::string& owner);

private:
  std::unordered_map<std::string, std::string> read_; // key to a name it is read by
  // The folders the files read lie in: by name, one file read in each; by
  // key once a folder is claimed.
  std::unordered_map<std::string, std::string> read_in_;
  std::optional<std::unordered_map<std::string, std::string>> read_in_by_key_;
  std::unordered_map<std::string, std::pair<std::string, std::string>> claimed_; // key to the name and owner
};

// One archive's job in the collection form.
struct outputs {
  std::string image, d64, json; // names; d64 and json where asked for
  std::string files;            // the folder of the disk's files, where asked for
  std::string refused;          // where not empty, why they cannot be written: the archive fails so
};
struct settings {
  bool d64 = false, report = false, verify = false;
  bool update = false;                  // an output that already holds what would be written is left alone
  bool hashes = false;                  // the image's SHA-1 and the content fingerprint (for the summary)
  bool files = false;                   // the disk's files written into their folder, with the manifest
  std::span<const dat::catalogue> dats; // to match the disk with
  bool held = false;                    // the roms of the DATs the disk holds (done's held)
};
struct archive {
  std::string name;            // the archive (or the G64 image to read)
  std::string ending = ".prg"; // the one its first part was found by
  bool g64 = false;            // an image to read, as where an archive name stands: no image written
};
struct done {
  core::summary_row row; // its name and image's as given
  std::string err;       // every message, each line ending in "\n" (--verify's sector lines among them)
  bool medium = false;   // a write failed for the medium's sake (full, read-only): no other will do better
  // With the hashes, the files or the DATs: the content fingerprint, and
  // whether the disk holds any file.
  std::optional<sha1_bytes> content_sha1;
  bool holds_files = false;
  std::optional<dat::match> best;   // with the DATs
  std::vector<dat::rom_place> held; // with held
};
// Runs the archive's job: converts (or reads), writes each output whole,
// verifies; `image` is the worker's buffer.
done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader);

} // namespace trevok::job

#endif
