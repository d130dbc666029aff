// The disk's files written out: each into the folder --extract names, under
// its name on this system, never in the place of a file there, and the
// manifest beside them.
#include "cli/cli.h"
#include "job/job.h"

#include "contents/contents.h"
#include "files/files.h"

namespace trevok::cli {

namespace {

#ifdef _WIN32
constexpr contents::host this_host = contents::host::windows;
#else
constexpr contents::host this_host = contents::host::posix;
#endif

constexpr std::string_view manifest_name = "files.csv";
#ifdef _WIN32
constexpr std::string_view last_separator = "\\";
#else
constexpr std::string_view last_separator = "/";
#endif

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Written, or its message said: false where it was not.
bool write_one(const std::string& name, std::span<const std::uint8_t> bytes) {
  switch (files::write_new(name, bytes)) {
  case files::new_file::written: return true;
  case files::new_file::exists: fail(words::line(failure::file_exists, {name})); break;
  case files::new_file::failed: fail(words::line(failure::write_file, {name})); break;
  }
  return false;
}

} // namespace

disk_files files_of(const core::result& c) {
  disk_files d;
  d.files = contents::extract_files(c.d64, c.d64_tracks, c.directory);
  d.names = contents::host_names(d.files, this_host);
  d.content_sha1 = job::sha1_hex(contents::fingerprint_bytes(d.files));
  return d;
}

std::string manifest_csv(const disk_files& d) {
  const auto line = [](std::span<const std::string_view> fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += i == 0 ? "" : ",";
      text += core::csv_field(fields[i]);
    }
    return text + "\r\n";
  };
  std::string csv = line(contents::manifest_columns);
  for (std::size_t f = 0; f < d.files.size(); ++f) {
    const auto row = contents::manifest_row(d.files[f], d.names[f], job::sha1_hex(d.files[f].bytes));
    const std::array<std::string_view, row.size()> fields = [&] {
      std::array<std::string_view, row.size()> views;
      std::copy(row.begin(), row.end(), views.begin());
      return views;
    }();
    csv += line(fields);
  }
  return csv;
}

bool write_files(const disk_files& d, const std::string& dir) {
  // "/" on every system: Windows takes it too, and the names read the same.
  const std::string folder =
      dir.ends_with('/') || dir.ends_with(std::string_view(last_separator)) ? dir : dir + "/";
  const std::string manifest = folder + std::string(manifest_name);
  if (!files::make_folders_above(manifest)) {
    fail(words::line(failure::make_folder, {dir}));
    return false;
  }
  std::size_t written = 0;
  for (std::size_t f = 0; f < d.files.size(); ++f) {
    written += write_one(folder + d.names[f], d.files[f].bytes) ? 1 : 0;
  }
  const bool listed = write_one(manifest, bytes_of(manifest_csv(d)));
  print(stdout, words::line(listed ? words::message::extracted_listed : words::message::extracted,
                            {std::to_string(written), std::to_string(d.files.size()), dir, manifest}));
  return true;
}

} // namespace trevok::cli
