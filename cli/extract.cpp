// The disk's files written out: each into the folder --extract names, under
// its name on this system, never in the place of a file there, and the
// manifest beside them.
#include "cli/cli.h"
#include "job/job.h"

#include "contents/contents.h"
#include "files/files.h"

namespace trevok::cli {

namespace {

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

void write_files(const disk_files& d, const std::string& dir) {
  const std::string manifest = job::in_folder(dir, job::manifest_name);
  if (!files::make_folders_above(manifest)) {
    fail(failure_text(failure::make_folder, dir));
    return;
  }
  std::size_t written = 0;
  for (std::size_t f = 0; f < d.files.size(); ++f) {
    written += write_one(job::in_folder(dir, d.names[f]), d.files[f].bytes) ? 1 : 0;
  }
  const bool listed = write_one(manifest, bytes_of(job::manifest_csv(d)));
  print(stdout, "Extracted " + std::to_string(written) + " of " + std::to_string(d.files.size()) +
                    " files into " + dir + (listed ? ", listed in " + manifest : std::string()) + ".\n");
  print(stdout, "Content SHA-1: " + job::hex(d.content_sha1) + "\n");
}

} // namespace trevok::cli
