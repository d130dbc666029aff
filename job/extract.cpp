// The files out of a disk as the command line writes them: their names on
// this system, the manifest, the disk's content fingerprint; and the
// collection's folder of them, written whole file by file.
#include "job/job.h"

#include "contents/contents.h"

#include <algorithm>

namespace trevok::job {

namespace {

#ifdef _WIN32
constexpr contents::host this_host = contents::host::windows;
#else
constexpr contents::host this_host = contents::host::posix;
#endif

} // namespace

disk_files files_of(const core::result& c) {
  disk_files d;
  d.files = contents::extract_files(c.d64, c.d64_tracks, c.directory);
  d.names = contents::host_names(d.files, this_host);
  d.content_sha1 = sha1_of(contents::fingerprint_bytes(d.files));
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
    const auto row = contents::manifest_row(d.files[f], d.names[f], sha1_hex(d.files[f].bytes));
    std::array<std::string_view, row.size()> fields;
    std::copy(row.begin(), row.end(), fields.begin());
    csv += line(fields);
  }
  return csv;
}

std::string in_folder(const std::string& folder, std::string_view name) {
  // "/" on every system: Windows takes it too, and the names read the same.
  const bool ends_in_separator =
      !folder.empty() && path_separators.find(folder.back()) != std::string_view::npos;
  return (ends_in_separator ? folder : folder + "/") + std::string(name);
}

} // namespace trevok::job
