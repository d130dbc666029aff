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

std::string usage_message() {
  return words::line(words::message::wrong_arguments) + words::line(words::message::short_usage) + "\n";
}

void print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void fail(std::string_view message) {
  std::fflush(stdout);
  print(stderr, message);
}

int output_failed() {
  const int reason = errno;
  print(stderr, words::with_reason(words::line(words::message::write_stdout),
                                   reason != 0 ? std::strerror(reason) : ""));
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

// Whether the run does more with the disk's contents than the conversion:
// writes its files (--extract), matches it (--dat).  Then it has more to
// tell after the listing, and the report is made with what it found.
bool finds_more(const extras& also) { return also.extract.has_value() || !also.dats.empty(); }

// What the run finds of the disk's contents beside the image, where asked:
// its files and fingerprint (--extract, --list), the matches, and the
// report with them.
struct found {
  std::optional<disk_files> files;
  std::vector<dat::match> matches;
  std::string json;
};
found find_out(const extras& also, const core::result& c, std::span<const std::uint8_t> g64) {
  found f;
  if (also.list || finds_more(also)) {
    f.files = files_of(c);
  }
  if (!also.dats.empty()) {
    f.matches = job::match_disk(also.dats, c, g64, f.files->files);
  }
  if (also.report) {
    if (finds_more(also)) {
      const core::report_more more{job::hex(f.files->content_sha1), job::reported(also.dats, f.matches)};
      f.json = core::report_json(c.report, c.d64_tracks, &c.directory, &more);
    } else {
      f.json = c.json;
    }
  }
  return f;
}

void print_fingerprint(const disk_files& files) {
  print(stdout, words::line(words::message::content_sha1, {job::hex(files.content_sha1)}));
}

// The listing, and with it the disk's fingerprint where --extract does not
// print it after the files.
void list(const extras& also, const core::result& c, const found& f) {
  print(stdout, c.listing);
  if (!also.extract) {
    print_fingerprint(*f.files);
  }
}

// Prints and writes what was found, after the image and the listing: the
// files and the fingerprint (where the files' folder is there, or with
// --list), the matches.
void tell(const extras& also, const found& f) {
  if (also.extract && (write_files(*f.files, *also.extract) || also.list)) {
    print_fingerprint(*f.files);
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

// The single form around its archive's job: each text printed as it
// comes, each message on standard error after all that standard output
// holds; the listing, the disk's files and the DATs' matches once the image
// is written (or the image named is read), before the D64 and the report.
class single_form final : public job::form {
public:
  single_form(const extras& also, bool image_read) : also_(also), image_read_(image_read) {}

  void out(std::string_view text) override { print(stdout, text); }
  void err(std::string_view text) override { fail(text); }
  void converted(const core::result& c, std::span<const std::uint8_t> image_bytes) override {
    findings_ = find_out(also_, c, image_bytes);
  }
  std::string report(const core::result&) override { return findings_.json; }
  void before_outputs(const core::result& c, bool image_written) override {
    if (image_read_) {
      if (also_.list) {
        print(stdout, "\n");
        list(also_, c, findings_);
      }
      if (finds_more(also_)) {
        print(stdout, "\n");
        tell(also_, findings_);
      }
    } else if (image_written) {
      // The progress text ends without a line break; the listing with one.
      if (also_.list) {
        print(stdout, "\n\n");
        list(also_, c, findings_);
        line_ended_ = true;
      }
      if (finds_more(also_)) {
        print(stdout, line_ended_ ? "" : "\n");
        tell(also_, findings_);
        line_ended_ = true;
      }
    }
    // An output that goes to the file standard output goes to follows all
    // the run printed.
    std::fflush(stdout);
  }
  void verified(std::string_view text) override {
    print(stdout, line_ended_ ? "" : "\n");
    print(stdout, text);
  }

private:
  const extras& also_;
  bool image_read_;
  found findings_;
  bool line_ended_ = false;
};

// The job as the single form runs it: the image written in place, piece by
// piece as it is made (a track at a time where nothing else needs the whole
// image); every output checked here against the image, the others and the
// parts; each written on its own whatever became of another; the messages
// as the single form has always worded them.
void run_single(const job::archive& a, const std::string& image_name, files::reader& reader,
                const extras& also) {
  job::settings s;
  s.d64 = also.d64.has_value();
  s.report = also.report.has_value();
  s.verify = also.verify;
  s.row = false;
  s.contents = also.wants_contents();
  s.json = s.report && !finds_more(also);
  s.in_place = true;
  s.make_folders = false;
  s.reasons = false;
  s.check_here = true;
  s.each_output_on_its_own = true;
  job::outputs o;
  o.image = image_name;
  o.d64 = also.d64.value_or("");
  o.json = also.report.value_or("");
  single_form shown(also, a.image());
  job::run(a, o, s, image, reader, shown);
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

namespace {

// Whether an archive of this name has its first part, ".prg" or ".PRG".
bool has_part1(const std::string& archive_name) {
  return exists(job::part_name(1, archive_name)) ||
         exists(job::part_name(1, archive_name, job::part_ending_upper));
}

} // namespace

std::string archive_for_argument(const std::string& argument) {
  const std::size_t base = last_component(argument);
  const auto part = core::part_of(std::string_view(argument).substr(base));
  if (!part || has_part1(argument)) {
    return argument; // no part's name, or an archive really named like a part
  }
  return argument.substr(0, base) + std::string(part->archive);
}

void run_archive(const std::string& archive_name, const std::string& image_name, files::reader& reader,
                 const extras& also) {
  run_single({archive_name, std::string(job::part_ending), false}, image_name, reader, also);
}

bool ends_in(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool names_g64_image(const std::string& argument) {
  if (has_part1(argument)) {
    return false;
  }
  // A name ending in ".g64" is an image whatever it holds: one without the
  // signature is refused as such, not taken for an archive's name.
  return files::begins_with(argument, core::g64_signature) ||
         (ends_in(argument, ".g64") && files::leads_to_a_file(argument).value_or(false));
}

bool names_d64_image(const std::string& argument) {
  // A D64 has no signature: its name says it, and its size is checked as
  // it is read.
  return ends_in(argument, ".d64") && !names_g64_image(argument) && !has_part1(argument) &&
         files::leads_to_a_file(argument).value_or(false);
}

void read_image(const std::string& name, files::reader& reader, const extras& also, bool d64) {
  job::archive a{name, std::string(job::part_ending)};
  a.g64 = !d64;
  a.d64 = d64;
  run_single(a, name, reader, also);
}

} // namespace trevok::cli
