// The command line's run: read the six part files, have the core convert
// them in memory, print what it says, and write the image piece by piece,
// each track's progress line before its block; and the names it derives.
#include "cli/cli.h"

#include "core/core.h"
#include "files/files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::cli {

std::string usage_message() { return "Wrong number of arguments.\nUsage: trevok Sixpack [g64image]\n\n"; }

void print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void fail(std::string_view message) {
  std::fflush(stdout);
  print(stderr, message);
}

int output_failed() {
  const int reason = errno;
  std::string message = "Cannot write standard output";
  if (reason != 0) {
    message += ": ";
    message += std::strerror(reason);
  }
  print(stderr, message + ".\n");
  return 1;
}

std::size_t last_component(std::string_view name) {
  const std::size_t sep = name.find_last_of(job::path_separators);
  return sep == std::string::npos ? 0 : sep + 1;
}

namespace {

bool exists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::exists(name, ignored);
}

} // namespace

namespace {

// The D64 and the report, where asked for.  Two outputs of one name, or one
// of the name of `image` (the image written, or the image read): the later
// is refused, and said before any file is written (planned); every other
// is then written on its own, never in the place of a file `input` names.
struct output {
  const std::optional<std::string>& name;
  failure failed;
  std::span<const std::uint8_t> bytes;
  bool refused = false;
};
using outputs = std::array<output, 2>;

outputs planned(const extras& also, const core::conversion& c, const std::string& json,
                const std::string& image) {
  const auto bytes_of = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  outputs planned{output{also.d64, failure::write_d64, c.d64},
                  output{also.report, failure::write_report, bytes_of(json)}};
  for (std::size_t i = 0; i < planned.size(); ++i) {
    output& o = planned[i];
    if (!o.name) {
      continue;
    }
    o.refused = files::same_file(*o.name, image) ||
                std::any_of(planned.begin(), planned.begin() + static_cast<std::ptrdiff_t>(i),
                            [&](const output& before) {
                              return before.name && files::same_file(*o.name, *before.name);
                            });
    if (o.refused) {
      fail(failure_text(o.failed, *o.name));
    }
  }
  return planned;
}

template <typename Input> void write_outputs(const outputs& planned, Input input) {
  // One that goes to the file standard output goes to follows all the run
  // printed.
  std::fflush(stdout);
  for (const output& o : planned) {
    if (!o.name || o.refused) {
      continue;
    }
    if (input(*o.name) || !files::write_whole(*o.name, o.bytes)) {
      fail(failure_text(o.failed, *o.name));
    }
  }
}

// What the run finds of the disk's contents beside the image, where asked:
// its files and fingerprint (--extract), and the report with them.
struct found {
  std::optional<disk_files> files;
  std::vector<dat::match> matches;
  std::string json;
};
found find_out(const extras& also, const core::conversion& c, std::span<const std::uint8_t> g64) {
  found f;
  if (also.extract || !also.dats.empty()) {
    f.files = files_of(c);
  }
  if (!also.dats.empty()) {
    f.matches = job::match_disk(also.dats, c, g64, f.files->files);
  }
  if (also.report) {
    if (f.files) {
      const core::report_more more{job::hex(f.files->content_sha1), job::reported(also.dats, f.matches)};
      f.json = core::report_json(c.report, c.d64_tracks, &c.directory, &more);
    } else {
      f.json = c.json;
    }
  }
  return f;
}

// The report is made with what the run found out, where it found anything.
bool report_made_here(const extras& also) { return also.extract.has_value() || !also.dats.empty(); }

// Prints and writes what was found, after the image and the listing.
void tell(const extras& also, const found& f) {
  if (also.extract) {
    write_files(*f.files, *also.extract);
  }
  if (!also.dats.empty()) {
    print(stdout, match_text(also.dats, f.matches));
  }
}

} // namespace

namespace {

// The image buffer, where the whole image is made before its first byte is
// written (for a run that also makes what is on the disk).
std::array<std::uint8_t, core::image_size> image;

// Opens the image and writes it piece by piece, each piece's bytes as
// `piece_of(piece, track)` gives them (track: the block's track, 0 before
// the first), each track's progress text printed before its block; false
// after printing the failure.
template <typename Piece>
bool write_image(const std::string& image_name, const job::parts_read& parts, Piece piece_of) {
  // Never the archive's own parts, however the image is named.
  const files::handle file = job::is_a_part(image_name, parts) ? files::no_file : files::create(image_name);
  if (file == files::no_file) {
    fail(failure_text(failure::open_image, image_name));
    return false;
  }
  int track = 0;
  for (const core::piece& piece : core::image_pieces()) {
    track += piece.kind == core::piece_kind::track_block ? 1 : 0;
    if (!files::write_piece(file, piece_of(piece, track))) {
      fail(failure_text(job::write_failure(piece.kind)));
      files::close(file);
      return false;
    }
  }
  files::close(file);
  return true;
}

// A run that makes nothing but the image: each track is converted into the
// same block, its text printed and the block written, before the next.
void convert_track_by_track(const core::joined_request& request, const std::string& image_name,
                            const job::parts_read& parts) {
  core::track_by_track steps(request);
  const core::conversion& c = steps.so_far();
  print(stdout, c.out);
  if (c.error != TREVOK_OK) {
    fail(c.err);
    return;
  }
  std::array<std::uint8_t, core::image_start_size> start{};
  core::image_start(start);
  std::array<std::uint8_t, core::track_block_size> block{};
  write_image(image_name, parts, [&](const core::piece& piece, int) -> std::span<const std::uint8_t> {
    if (piece.kind != core::piece_kind::track_block) {
      return std::span(start).subspan(piece.at, piece.size);
    }
    print(stdout, steps.next_track(block));
    return block;
  });
}

} // namespace

std::uint8_t id_byte(const char* text) {
  // Automatic base, clamped to the signed 32-bit range, then the low 8 bits.
  const long long value = std::clamp<long long>(std::strtoll(text, nullptr, 0), INT32_MIN, INT32_MAX);
  return static_cast<std::uint8_t>(value & 0xFF);
}

std::string name_with_ending(const std::string& name, const std::string& ending) {
  const std::size_t base = last_component(name);
  const std::size_t dot = name.rfind('.');
  // Only a dot inside the last component, and not one that begins it.
  if (dot != std::string::npos && dot > base) {
    return name.substr(0, dot) + ending;
  }
  return name + ending;
}

std::string image_name_for(const std::string& archive_name) { return name_with_ending(archive_name, ".g64"); }

std::string archive_for_argument(const std::string& argument) {
  const std::size_t base = last_component(argument);
  const std::string_view last = std::string_view(argument).substr(base);
  // "N!!NAME.prg", N from 1 to 6, the ending in any case, NAME not empty.
  constexpr std::string_view ending = ".prg";
  if (last.size() < 3 + 1 + ending.size() || last[0] < '1' || last[0] > '6' || last.substr(1, 2) != "!!") {
    return argument;
  }
  const std::string_view tail = last.substr(last.size() - ending.size());
  if (!std::equal(tail.begin(), tail.end(), ending.begin(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
    return argument;
  }
  const std::string part1 = core::part_file_name(1, argument);
  if (exists(part1) || exists(part1.substr(0, part1.size() - 4) + ".PRG")) {
    return argument; // an archive really named like a part
  }
  return argument.substr(0, base) + std::string(last.substr(3, last.size() - 3 - ending.size()));
}

void convert(const std::string& archive_name, const std::string& image_name, files::reader& reader,
             const extras& also) {
  job::parts_read parts;
  if (const auto failed = job::read_parts(archive_name, reader, parts)) {
    print(stdout,
          core::size_text(archive_name, parts.names, std::span(parts.lengths).first(failed->measured)));
    fail(failed->message);
    return;
  }
  core::joined_request request = job::request_for(archive_name, parts);
  request.contents = also.wants_contents();
  request.json = also.report.has_value() && !report_made_here(also);
  request.sectors = also.verify;
  if (!request.contents && !request.sectors) {
    convert_track_by_track(request, image_name, parts);
    return;
  }
  const core::conversion c = core::convert(request, image);
  const std::string_view out = c.out;
  if (c.error != TREVOK_OK) {
    print(stdout, out);
    fail(c.err);
    return;
  }
  print(stdout, out.substr(0, c.track_text_at[0]));

  // Two outputs of one name: the later is refused, and said before any
  // file is written; every other output is then written as usual.
  const found findings = find_out(also, c, image);
  const outputs planned_outputs = planned(also, c, findings.json, image_name);

  const bool image_written = write_image(image_name, parts, [&](const core::piece& piece, int track) {
    if (piece.kind == core::piece_kind::track_block) {
      const std::size_t from = c.track_text_at[static_cast<std::size_t>(track - 1)];
      print(stdout, out.substr(from, c.track_text_at[static_cast<std::size_t>(track)] - from));
    }
    return std::span<const std::uint8_t>(image).subspan(piece.at, piece.size);
  });
  // The archive's bytes are all converted: their room serves the read-back.
  parts.archive.reset();
  // Read back from the file as it now lies on the medium, not from memory,
  // into the image's own buffer: what it held is written.
  core::verification checked;
  if (image_written && also.verify) {
    checked = job::verify_written(c, image_name, image, reader);
  }
  // The progress text ends without a line break; the listing with one.
  bool line_ended = false;
  if (image_written && also.list) {
    print(stdout, "\n\n");
    print(stdout, c.listing);
    line_ended = true;
  }
  if (image_written && findings.files) {
    print(stdout, line_ended ? "" : "\n");
    tell(also, findings);
    line_ended = true;
  }
  // Each output on its own, never in the place of a part.
  write_outputs(planned_outputs, [&](const std::string& name) { return job::is_a_part(name, parts); });
  if (image_written && also.verify) {
    if (checked.passed) {
      print(stdout, line_ended ? "" : "\n");
      print(stdout, checked.out);
    } else {
      fail(checked.err);
    }
  }
}

bool names_g64_image(const std::string& argument) {
  const std::string part1 = core::part_file_name(1, argument);
  if (exists(part1) || exists(part1.substr(0, part1.size() - 4) + ".PRG")) {
    return false;
  }
  // A name ending in ".g64" is an image whatever it holds: one without the
  // signature is refused as such, not taken for an archive's name.
  constexpr std::string_view ending = ".g64";
  const bool named_g64 =
      argument.size() > ending.size() &&
      std::equal(argument.end() - static_cast<std::ptrdiff_t>(ending.size()), argument.end(), ending.begin(),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return files::begins_with(argument, core::g64_signature) ||
         (named_g64 && files::leads_to_a_file(argument).value_or(false));
}

void read_image(const std::string& name, files::reader& reader, const extras& also) {
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> bytes;
  if (!job::read_whole(reader, name, image, owned, bytes)) {
    fail(failure_text(failure::read_image, name));
    return;
  }
  const core::conversion c = core::read_g64(
      {name, bytes, also.wants_contents(), also.report.has_value() && !report_made_here(also)});
  print(stdout, c.out);
  if (c.error != TREVOK_OK) {
    fail(c.err);
    return;
  }
  const found findings = find_out(also, c, bytes);
  if (also.list) {
    print(stdout, "\n");
    print(stdout, c.listing);
  }
  if (findings.files) {
    print(stdout, "\n");
    tell(also, findings);
  }
  write_outputs(planned(also, c, findings.json, name), [](const std::string&) { return false; });
}

} // namespace trevok::cli
