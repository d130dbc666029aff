// The conversion, in memory: the six part files' bytes in; the G64 image,
// the console text a run prints and the report of every sector out.  No
// file, no standard stream, no exit: the front ends (the command line, the
// C API and the page built on it) read the files and show what comes back.
#ifndef TREVOK_CORE_CORE_H
#define TREVOK_CORE_CORE_H

#include "contents/contents.h"
#include "g64/g64.h"
#include "sixpack/sixpack.h"
#include "words/words.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::core {

inline constexpr int part_count = sixpack::part_count;

// A part file's first bytes, which hold nothing of the disk.
inline constexpr std::size_t part_prefix_size = sixpack::part_prefix_size;
// "1!!name.prg" to "6!!name.prg": the part number stands in front of the
// archive name's last path component ("games/disk" gives "games/1!!disk.prg").
std::string part_file_name(int part, const std::string& archive_name);
// The other way, a file's name (no folder in it) as a part's: its number,
// its archive's name and its ending, for "N!!NAME.prg" (N from 1 to 6,
// NAME not empty, the ending in any case) alone.
using sixpack::part_named;
using sixpack::part_of;
// The bytes the contents of parts of these lengths add up to.
std::uint64_t content_size(const std::array<std::uint64_t, part_count>& lengths);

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
  bool sectors = false;  // or, of them, every sector's error byte and data bytes alone (sector_data)
  bool json = true;      // with contents: the JSON report too (a front end that writes none skips it)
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
  bool sectors = false;
  bool json = true;
};

// What a conversion gives, and as much of it a read of an image (its
// source "read") and a merge of reads: the console text, the report, the
// disk's contents as asked for.
struct result {
  int error = TREVOK_OK; // or the failure that ended the conversion or the read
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
  // With contents or sectors asked for, and for a read image without its
  // contents (whose D64 is then made of these bytes) or with its GCR
  // asked for: every sector's 256
  // data bytes, tracks 1 to 40, laid out as a D64 of 40 tracks (a generated
  // or unfound sector's zero).
  std::vector<std::uint8_t> sector_data;
  int d64_tracks = 35; // the D64's tracks: 35, or 40
  // A read image's half tracks that hold data (entry 2(t-1)+1: track t.5).
  std::vector<std::size_t> half_tracks;
  // A read image's table entries it cannot give, each read as a track
  // without sync: the entry (2(t-1) for track t) and the message that
  // refuses an image for it, line end included ("Cannot read G64 image
  // NAME: track 5 holds 0 bytes.").
  struct table_fault {
    std::size_t entry = 0;
    std::string message;
  };
  std::vector<table_fault> table_faults;
  // A read image's: how often the drive met each sector's header, by its
  // index in the D64's order (tracks 1 to 40).
  std::vector<std::uint8_t> headers_met;
  // A G64 read with its GCR asked for: every found sector's header (10
  // bytes) and data block (325) as the drive read them, 335 bytes for each
  // sector of tracks 1 to 42 in a D64's order; zero where none is found.
  std::vector<std::uint8_t> sector_gcr;
};

// The image: its size, and the pieces it is written in, in file order, each
// with one write (the header, the two tables, the 42 track blocks).
inline constexpr std::size_t image_size = g64::image_size;
using image = std::span<std::uint8_t, image_size>;
using piece = g64::piece;
using piece_kind = g64::piece_kind;
inline std::array<piece, g64::piece_count> image_pieces() { return g64::image_pieces(); }
// Its first bytes, the header and both tables; a track's block.
inline constexpr std::size_t image_start_size = g64::first_track_at;
inline constexpr std::size_t track_block_size = g64::track_block_size;
using track_block = g64::track_block;

// Converts; on a failure the image is left as it was and out holds what the
// run printed before it.
result convert(const request& r, image out);
// The archive must hold exactly what the lengths say the parts hold: the
// sum of (length - 3) over parts of at least 3 bytes.
result convert(const joined_request& r, image out);
// Both into `into`, for a caller that converts many archives in turn: it
// holds nothing of the disk it held, but its sector and D64 buffers keep
// their capacity.
void convert(const request& r, image out, result& into);
void convert(const joined_request& r, image out, result& into);

// A disk's label: the disk ID the DOS reads and the disk name of its
// directory's header, the 16 bytes of 18/0 from 0x90 (label_of, below).
struct disk_label {
  std::array<std::uint8_t, 2> dos_id{};
  std::array<std::uint8_t, 16> name{};
  bool operator==(const disk_label&) const = default;
};

// The same conversion a track at a time, for a front end that writes each
// track's block as soon as it is made and so never holds the image whole.
// Made, it has measured the parts and made the text before track 1, or
// failed there as convert fails (so_far's error and err); then each call
// of next_track lays the next track's block, tracks 1 to 42 in turn, adding
// its progress text to so_far's out; finish, after track 42, gives what
// convert gives (its report and track_text_at, the findings and contents
// asked for).
class track_by_track {
public:
  explicit track_by_track(const joined_request& r);
  // The same, refilling the buffers of a spent result (as convert's `into`).
  track_by_track(const joined_request& r, result&& spent);
  ~track_by_track();
  track_by_track(const track_by_track&) = delete;
  track_by_track& operator=(const track_by_track&) = delete;

  const result& so_far() const;
  // The track's progress text, as it now stands in so_far's out.
  std::string_view next_track(track_block block);
  result finish();

private:
  struct state;
  friend std::optional<disk_label> label_of(const joined_request& r);
  std::unique_ptr<state> s_;
};

// The image's first bytes as convert lays them: the header and both tables.
void image_start(std::span<std::uint8_t, image_start_size> out);

// The bytes a G64 image begins with.
inline constexpr auto g64_signature = g64::signature;

// An image's bytes, to be read as a drive reads the disk.
struct image_request {
  std::string_view name; // the file's, for the console text
  std::span<const std::uint8_t> bytes;
  bool contents = false; // the D64, the directory and the JSON report
  bool json = true;      // with contents: the JSON report too
  bool gcr = false;      // a G64's: every found sector's GCR as read (sector_gcr)
};

// Reads a G64 image as a 1541 finds its sectors: the report (every sector's
// source "read", its error byte), the console text (a line per track, each
// sector's number and, where it is not sound, its DOS error number), with
// contents the D64, the directory, the JSON.  A structural fault fails the
// read, its message naming the file and the track.
result read_g64(const image_request& r);
// The same into `into`, for a caller that reads many images in turn: it
// holds nothing of the image it held, but its sector buffers keep their
// capacity.
void read_g64(const image_request& r, result& into);
// Reads a D64 (35 or 40 tracks, with or without an error table): each
// sector's error byte from the table, or sound; the console text as a G64
// read's, a line for each of the D64's tracks.
result read_d64(const image_request& r);

// Whether an image read back holds what the conversion wrote: every copied
// sector of the conversion's D64 with its error byte and data (for error
// byte 02 only that no header is found), every generated one as the
// formatted, empty sector it is.  The conversion must have its sectors (or
// contents), the image be read without its contents.  A read that failed,
// or an entry of its table it could not give, fails with the read's own
// message; a sector whose header the image holds more than once is said to
// be one the archive holds twice.
struct verification {
  bool passed = false;
  std::string out; // "Verified: ..." when passed
  std::string err; // a line per sector that differs
};
verification verify(const result& written, const result& read);

// One sound disk from several damaged reads of it.  Each read is what
// reading its input alone gives: an archive converted with its sectors
// (and the image it converted to, whose slots hold each sector's GCR as the
// archive holds it), a G64 read with its GCR, a D64 read with its contents.
enum class read_kind : std::uint8_t { archive, g64, d64 };
struct merge_input {
  std::string_view name;
  read_kind kind = read_kind::archive;
  const result* read = nullptr;
  std::span<const std::uint8_t> image; // an archive's converted image
};

// How one sector of the merged disk was chosen.
struct merge_choice {
  std::uint8_t how = TREVOK_MERGE_MISSING; // enum trevok_merge
  std::uint8_t error = TREVOK_HEADER_NOT_FOUND;
  int input = -1; // the read it came from; -1 for a voted or a missing one
  // Contested: for each read, the data it held, numbered 1 (the winner's)
  // up in the order the reads hold them; 0 for a read not sound there.
  // Voted: 1 for each read that voted.
  std::vector<std::uint8_t> reads;
};

struct merge_result {
  int error = TREVOK_OK; // TREVOK_E_NOT_SAME_DISK, TREVOK_E_ARGUMENT
  std::string out;       // a line per read, how many sectors it gave, and the sum
  std::string err;       // why the reads were refused
  // The merged disk as a read of it gives it: the report (each sector's as
  // the read it came from has it, its error byte the merge's), the D64, the
  // directory and its listing, and the merge's JSON report when asked for.
  result disk;
  std::vector<merge_choice> sector; // tracks 1 to disk.d64_tracks, in a D64's order
  std::vector<int> gave, sound;     // for each read: the sectors it gave, those it reads soundly
  int best_single = 0;              // sound sectors of the best read alone
  int sound_sectors = 0, contested = 0, voted = 0, damaged = 0; // damaged: not sound, missing ones too
};

// Merges two or more reads into the image `out` (left as it was when they
// are refused): every sector of 35 tracks, or 40 where a read holds one
// above track 35, laid as the read it came from holds it (a voted one, and
// one from a D64, encoded anew with the disk's ID and its error byte).
merge_result merge(std::span<const merge_input> reads, image out, bool json = true);

// The rule that tells reads of one disk from reads of two, by which the
// merge refuses its reads and the collection form groups them: b is not of
// a's disk where the DOS reads another disk ID from it (a D64's from its
// directory's header), or where the sectors both read soundly differ in
// more than one in ten of them (and in two or more).  The refusal's
// message, line end included ("Not the same disk: b differs from a in 212
// of 655 sectors read soundly in both."), else empty; a read the merge
// cannot take is refused with the failure of a wrong argument.
std::string not_the_same_disk(const merge_input& a, const merge_input& b);

// What names a disk to its owner: its label, the ID as the rule above
// compares it and the name as the read holds it.
disk_label label_of(const merge_input& read);
// The same of an archive from its track 18 alone, a fortieth of its
// conversion: what label_of gives of the archive converted; nothing where
// the conversion fails.
std::optional<disk_label> label_of(const joined_request& r);

// The merge's JSON report, format "trevok-merge/1": the reads by name and
// every sector's read and how it was chosen.
std::string merge_json(const merge_result& m, std::span<const merge_input> reads);

// The size lines of the parts measured so far (one per length), and the
// total line once all six are: what a run prints before it reads them.
std::string size_text(std::string_view archive_name, std::span<const std::string> names,
                      std::span<const std::uint64_t> lengths);

// A failure's message as the console shows it, line end included.
std::string failure_text(int error);

// The report's words (words/trevok/report.h): for a value of one list its name in
// the JSON report (a marker's character; for an error byte its DOS error
// number) and a sentence; nullptr for a value the list does not have.
const char* word(trevok_list list, int value);
const char* describe(trevok_list list, int value);
// The DOS error number of an error byte, -1 for none.
int dos_error(std::uint8_t error_byte);

// Every sector's error byte, tracks 1 to `tracks`, as a D64's error table
// holds them.
std::vector<std::uint8_t> error_bytes(const trevok_report& report, int tracks);

// What a front end found out beside the conversion, for the report: the
// disk's content fingerprint (the SHA-1 of contents::fingerprint_bytes, in
// lower-case hex) and each DAT entry the disk matches, with what of it
// matched ("d64", "d64 without errors", "g64", "files: N of M").
struct report_more {
  std::string content_sha1;
  struct match {
    std::string dat, game, rom; // rom: empty for files
    std::string word;           // what matched
  };
  std::vector<match> dat_matches;
};

// The report as one JSON document, format "trevok-report/2", with the
// directory where it is given, and, where `more` is given, the content
// fingerprint ("content_sha1") and the DAT matches ("dat_matches").
std::string report_json(const trevok_report& report, int d64_tracks, const contents::directory* dir,
                        const report_more* more = nullptr);

// The listing in the layout of a 1541's own: the header line, one line per
// entry, the end note if any, "N BLOCKS FREE.".  Every line ends in "\n".
std::string listing_text(const contents::directory& dir);

// A collection's summary: one row an archive, its columns, their order and
// their words defined once, here (the command line's summary.csv and the
// page's are made of them).  RFC 4180: a header row of the column names,
// then the rows, each line ending in CR LF:
//
//     archive status message disk_id disk_name tracks sectors_copied
//     sectors_generated sectors_damaged error_02 error_04 error_05 error_06
//     error_09 error_0b files blocks_free image g64_sha1 d64_sha1 d64_crc32
//     duplicate_of verified merged_into content_sha1 content_duplicate_of
//     dat dat_game dat_rom dat_match
//
// Counts are over the D64's tracks (35, or 40); the hashes are the
// caller's (of the image and of the D64 as written), in lower-case hex.

// The error bytes the summary counts, in its columns' order.
// Each column is named by its byte: "error_02".
inline constexpr std::array<std::uint8_t, 6> counted_errors = {TREVOK_HEADER_NOT_FOUND, TREVOK_DATA_NOT_FOUND,
                                                               TREVOK_DATA_CHECKSUM,    TREVOK_DATA_CODE,
                                                               TREVOK_HEADER_CHECKSUM,  TREVOK_ID_MISMATCH};

// merged: the row of an image merged from several reads of one disk (its
// `archive` the image's name); each read's row says read, and merged_into.
enum class row_status { converted, unchanged, failed, read, merged };

struct summary_row {
  std::string archive; // the name's bytes as they are (the summary writes them, see written_name)
  row_status state = row_status::failed;
  std::string message;            // the failure's message, one line, without its line end
  bool filled = false;            // everything below `message` filled, from the result (fill_row)
  std::string disk_id, disk_name; // as a 1541's listing shows them
  int tracks = 0;
  unsigned copied = 0, generated = 0, damaged = 0;
  std::array<unsigned, counted_errors.size()> errors{};
  std::vector<std::array<int, 2>> damaged_sectors; // track and sector of each, for the line shown
  unsigned files = 0, blocks_free = 0;
  std::string image; // the name's bytes
  std::string g64_sha1, d64_sha1, d64_crc32;
  std::string duplicate_of;                      // the name's bytes
  std::string verified;                          // "yes" or "no" where the image was read back; else empty
  std::string merged_into;                       // a read merged with others: the merged image's name
  std::string content_sha1;                      // the disk's content fingerprint, where it was made
  std::string content_duplicate_of;              // the name's bytes
  std::string dat, dat_game, dat_rom, dat_match; // the DAT match the summary gives, where any
};

// Fills a row's description of the disk from a conversion or a read: the
// DOS's disk ID and name, the counts, the files; not the hashes.
void fill_row(summary_row& row, const result& c);

// The header row; a row.
std::string summary_header();
std::string summary_line(const summary_row& row);
// The same, and where in it the duplicate_of and content_duplicate_of
// fields begin: a row kept before the duplicates are known gets each field
// there, as duplicate_field(FIRST) gives it (FIRST: the name's bytes), the
// later one first.
struct duplicate_places {
  std::size_t duplicate_of = 0, content_duplicate_of = 0;
};
std::string summary_line(const summary_row& row, duplicate_places& duplicate_at);
std::string duplicate_field(std::string_view first);
// One field as RFC 4180 has it: in double quotes, each inner one doubled,
// where it holds a comma, a double quote or a line end; else as it is.
std::string csv_field(std::string_view text);

// The manifest --extract writes beside a disk's files (files.csv): the
// header row of contents::manifest_columns, then a row a file with its host
// name and its SHA-1 (names[i] and sha1[i] for files[i]), as RFC 4180 has
// it, each line ending in CR LF.
std::string manifest_csv(std::span<const contents::file> files, std::span<const std::string> names,
                         std::span<const std::string> sha1);

// A name made safe for a terminal and for UTF-8 text: valid UTF-8 is kept,
// each control character (C0, DEL, C1) and each byte that is no part of
// valid UTF-8 becomes '?'.
std::string safe_text(std::string_view bytes);
// A name as the summary writes it, so that two names are told apart: as it
// is where it is printable UTF-8 without a backslash; otherwise each
// backslash doubled and each byte of no printable character as \xHH (two
// lower-case hex digits).
std::string written_name(std::string_view bytes);

// An archive's line, as the collection form prints it when it finishes:
// its name made safe (safe_text), what became of it, and for a disk its ID,
// its name, how many sectors were generated and damaged (the damaged by
// place), and the image a read was merged into.
std::string archive_line(const summary_row& row);

// A byte of a disk shown on a terminal: '?' for each control byte (C0, DEL
// and C1), so that no escape sequence reaches it.
char terminal_safe(std::uint8_t byte);

} // namespace trevok::core

#endif
