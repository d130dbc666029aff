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
#include "words/words.h"

#include <array>
#include <cstdint>
#include <functional>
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
// not be opened, read or written, each a message of the list
// (words/messages.def), its line as words::line gives it with the file it
// names: open_part, open_image, write_header, write_offsets, write_speeds,
// write_track, write_d64, write_report, read_image and read_d64 (it cannot
// be opened or read), verify (the image does not read back as written), file_exists,
// write_file, make_folder.
using failure = words::message;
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
core::verification verify_written(const core::result& c, const std::string& name,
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
disk_files files_of(const core::result& c);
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
std::vector<dat::match> match_disk(std::span<const dat::catalogue> dats, const core::result& c,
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
// claimed, so that no output lands on either.  Each is kept by a tag of the
// caller's and a hash of what makes it one file, a few bytes a file
// however many the run has; where two hashes meet, the caller's names for
// the tags (name_of) tell whether they are one file, and name it.
class run_files {
public:
  // The file's name for a tag of a file read or of an output claimed.
  using namer = std::function<std::string(std::uint64_t tag)>;
  run_files(namer read_name, namer output_name, namer owner_name);

  // A file the run reads, by its identity (files::identity); any number at
  // once (reads_from, one each to be added from another thread), all of
  // them before the first claim.
  struct read_file {
    std::uint64_t hash = 0, tag = 0;
  };
  static read_file read(std::string_view identity, std::uint64_t tag);
  void reads(std::vector<read_file> files);
  // Claims output `name` for the tag; where it is a file the run reads, or
  // an output claimed before, the reason it cannot be written ("it is
  // FILE, which this run reads.", "it is FILE, which OWNER writes.").  The
  // hash of what makes the output one file (hash_of) may be had before,
  // on any thread.
  static std::uint64_t hash_of(const std::string& name);
  std::optional<std::string> claim(const std::string& name, std::uint64_t tag);
  std::optional<std::string> claim(const std::string& name, std::uint64_t hash, std::uint64_t tag);
  // The same for a file written after the run (the summary): it may be no
  // file read and no output.
  std::optional<std::string> check(const std::string& name) const;
  // Claims a folder the owner writes files into: it may be no file read
  // and no output, nor hold a file the run reads ("it holds FILE, which
  // this run reads.").
  std::optional<std::string> claim_folder(const std::string& name, std::uint64_t tag);

private:
  std::optional<std::string> check_hashed(const std::string& name, std::uint64_t hash) const;
  namer read_name_, output_name_, owner_name_;
  std::vector<read_file> read_;                                   // by hash
  std::unordered_multimap<std::uint64_t, std::uint64_t> claimed_; // the key's hash to the output's tag
  // The folders the files read lie in, by their keys' hashes, each tagged
  // by one file read in it: made when a folder is first claimed.
  std::optional<std::vector<read_file>> read_in_;
};

// One archive's job, for every form: the single form's (one archive, or one
// G64 image, as the command line names it) and the collection's.
struct outputs {
  std::string image, d64, json; // names; d64 and json where asked for (the image: the one read, for a G64)
  std::string files;            // the folder of the disk's files, where asked for
  std::string refused;          // where not empty, why they cannot be written: the archive fails so
};
struct settings {
  bool d64 = false, report = false, verify = false;
  bool update = false; // an output that already holds what would be written is left alone
  bool hashes = false; // those the summary alone shows: the image's SHA-1, the D64's CRC32
  bool row = true;     // the summary's row: the disk described, the D64's hashes
  // What the conversion makes beside the image: the D64, the directory and
  // (json) the report; both are needed for the row.  Where neither these
  // nor verify are asked for, the image is made and written a track at a
  // time.
  bool contents = true, json = true;
  // How the files are written.  In place: the image's file is created (or
  // truncated) under its name and written piece by piece, one write each,
  // as it is made; else it is written whole, to a new file that takes the
  // name at the end.  The D64 and the report are always written whole.
  bool in_place = false;
  bool make_folders = true; // the folders above an output, where missing
  bool reasons = true;      // a failed write's message ends with the system's reason
  // The job itself refuses an output that would land on another output or
  // the image (said before anything is written) or on one of the parts
  // (said when it would be written); without it they were claimed for the
  // whole run before (run_files) and `refused` says the rest.
  bool check_here = false;
  // After a failed output the other outputs are still written, each on its
  // own; else the job ends at the first.
  bool each_output_on_its_own = false;
  bool files = false;                   // the disk's files written into their folder, with the manifest
  std::span<const dat::catalogue> dats; // to match the disk with
  bool held = false;                    // the roms of the DATs the disk holds (done's held)
};
struct archive {
  std::string name;            // the archive (or the image to read)
  std::string ending = ".prg"; // the one its first part was found by
  // An image to read, as where an archive name stands: no image written.  A
  // G64 is read as a drive finds its sectors, a D64 as its error table says.
  bool g64 = false, d64 = false;
  bool image() const { return g64 || d64; }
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

// What a form does around the job's steps, as they come: where the text it
// shows goes (the single form prints each track's line before its block is
// written, and each message when it arises), and what the form adds to the
// conversion.  By default nothing is shown and nothing added.
class form {
public:
  form() = default;
  form(const form&) = delete;
  form& operator=(const form&) = delete;
  virtual ~form() = default;
  // Progress text: the parts' sizes, the disk ID, each track's line, the
  // conversion's and the read's text.
  virtual void out(std::string_view text);
  // A message, line end included.
  virtual void err(std::string_view text);
  // The disk is converted (or read), its G64 image in `image` (empty for a
  // D64 read): before anything is written.
  virtual void converted(const core::result& c, std::span<const std::uint8_t> image);
  // The report's bytes (s.report): by default the conversion's own.
  virtual std::string report(const core::result& c);
  // Once the image is written (and read back), or could not be: before the
  // D64 and the report are written.
  virtual void before_outputs(const core::result& c, bool image_written);
  // The read-back's text, where it holds what was written.
  virtual void verified(std::string_view text);
};

// Runs the archive's job: converts (or reads), writes each output whole,
// verifies; `image` is the worker's buffer.
done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader);
done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader,
         form& f);

// With --merge: a read's label, to sort the reads of a folder into disks
// cheaply (an archive's from its track 18 alone, an image's from its
// read); nothing where it cannot be read.
std::optional<core::disk_label> label_of(const archive& a, core::image image, files::reader& reader);
// The reads of one folder that bear one label, each read as run reads it
// and all held at once, grouped in path order: a read joins the first
// group (named by its first read) whose every read is of its disk by the
// core's rule and bears its label.  For each read the index of its
// group's first read (its own where it is the first or alone), -1 for one
// that cannot be read.
std::vector<int> group_reads(std::span<const archive> reads, std::span<const outputs> names,
                             files::reader& reader);
// The job of those reads: each group of two or more with an archive among
// them merged into one image (and D64, and report), named as the group's
// first archive names its outputs and written as run writes them; every
// other read run alone.  The rows of the reads, in their order (a merged
// read's says read, no image of its own, and merged_into), and of each
// merged image (its archive and image the image's name, its state merged).
struct reads_done {
  std::vector<done> reads;
  std::vector<done> merged;
};
reads_done run_reads(std::span<const archive> reads, std::span<const outputs> names, const settings& s,
                     files::reader& reader);

} // namespace trevok::job

#endif
