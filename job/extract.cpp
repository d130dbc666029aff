// The files out of a disk as the command line writes them: their names on
// this system, the manifest, the disk's content fingerprint; and the
// collection's folder of them, written whole file by file.
#include "job/job.h"

#include "contents/contents.h"

namespace trevok::job {

disk_files files_of(const core::result& c) {
  disk_files d;
  d.files = contents::extract_files(c.d64, c.d64_tracks, c.directory);
  d.names = contents::host_names(d.files, contents::this_host);
  d.content_sha1 = sha1_of(contents::fingerprint_bytes(d.files));
  return d;
}

std::string manifest_csv(const disk_files& d) {
  std::vector<std::string> sha1;
  sha1.reserve(d.files.size());
  for (const contents::file& f : d.files) {
    sha1.push_back(sha1_hex(f.bytes));
  }
  return core::manifest_csv(d.files, d.names, sha1);
}

std::string in_folder(const std::string& folder, std::string_view name) {
  // "/" on every system: Windows takes it too, and the names read the same.
  const bool ends_in_separator =
      !folder.empty() && path_separators.find(folder.back()) != std::string_view::npos;
  return (ends_in_separator ? folder : folder + "/") + std::string(name);
}

} // namespace trevok::job
