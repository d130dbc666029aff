// The disk's files written out: each into the folder --extract names, under
// its name on this system, never in the place of a file there, and the
// manifest beside them.
#include "cli/cli.h"
#include "job/job.h"

#include "contents/contents.h"
#include "files/files.h"

namespace trevok::cli {

namespace {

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
  case files::new_file::exists: fail(failure_text(failure::file_exists, name)); break;
  case files::new_file::failed: fail(failure_text(failure::write_file, name)); break;
  }
  return false;
}

} // namespace

disk_files files_of(const core::conversion& c) {
  disk_files d;
  d.files = contents::extract_files(c.d64, c.d64_tracks, c.directory);
  d.names = contents::host_names(d.files, contents::this_host);
  d.content_sha1 = job::sha1_hex(contents::fingerprint_bytes(d.files));
  return d;
}

std::string manifest_csv(const disk_files& d) {
  std::vector<std::string> sha1;
  sha1.reserve(d.files.size());
  for (const contents::file& f : d.files) {
    sha1.push_back(job::sha1_hex(f.bytes));
  }
  return core::manifest_csv(d.files, d.names, sha1);
}

void write_files(const disk_files& d, const std::string& dir) {
  // "/" on every system: Windows takes it too, and the names read the same.
  const std::string folder =
      dir.ends_with('/') || dir.ends_with(std::string_view(last_separator)) ? dir : dir + "/";
  const std::string manifest = folder + std::string(manifest_name);
  if (!files::make_folders_above(manifest)) {
    fail(failure_text(failure::make_folder, dir));
    return;
  }
  std::size_t written = 0;
  for (std::size_t f = 0; f < d.files.size(); ++f) {
    written += write_one(folder + d.names[f], d.files[f].bytes) ? 1 : 0;
  }
  const bool listed = write_one(manifest, bytes_of(manifest_csv(d)));
  print(stdout, "Extracted " + std::to_string(written) + " of " + std::to_string(d.files.size()) +
                    " files into " + dir + (listed ? ", listed in " + manifest : std::string()) + ".\n");
  print(stdout, "Content SHA-1: " + d.content_sha1 + "\n");
}

} // namespace trevok::cli
