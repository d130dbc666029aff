// libFuzzer target: a D64 laid out from arbitrary bytes, its files taken
// out as a drive reads them.  The first byte chooses 35 or 40 tracks and
// whether the image has an error table; then each 258 bytes are a sector's
// number (two bytes, taken modulo the disk's sectors) and its 256 bytes;
// the error table, where there is one, is the rest's bytes, cycled.  Checks
// that no file is longer than the disk's data blocks hold and that every
// host name is one a file system takes, once.
#include "contents/contents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const char* what, const std::string& name) {
  std::fprintf(stderr, "invariant broken: %s (%s)\n", what, name.c_str());
  std::abort();
}

constexpr std::size_t record = 2 + trevok::contents::sector_size;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  using namespace trevok::contents;
  const int tracks = (input[0] & 1) != 0 ? d64_tracks_max : d64_tracks_standard;
  const bool with_errors = (input[0] & 2) != 0;
  const std::size_t sectors = d64_sectors(tracks);
  std::vector<std::uint8_t> d64(sectors * sector_size, 0);
  std::size_t at = 1;
  for (; at + record <= size; at += record) {
    const std::size_t s = (std::size_t{input[at]} << 8 | input[at + 1]) % sectors;
    std::copy_n(input + at + 2, sector_size, d64.begin() + static_cast<std::ptrdiff_t>(s * sector_size));
  }
  if (with_errors) {
    for (std::size_t s = 0; s < sectors; ++s) {
      d64.push_back(at < size ? input[at + s % (size - at)] : std::uint8_t{TREVOK_SECTOR_OK});
    }
  }
  const directory dir = read_directory(d64, tracks);
  const std::vector<file> files = extract_files(d64, tracks, dir);
  for (const file& f : files) {
    if (f.bytes.size() > data_blocks(tracks) * data_per_block) {
      broken("a file longer than the disk holds", std::to_string(f.bytes.size()));
    }
  }
  for (const host system : {host::posix, host::windows}) {
    std::set<std::string> seen;
    for (const std::string& name : host_names(files, system)) {
      if (name.size() < 5 || name.find('/') != std::string::npos ||
          std::any_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        broken("a name a file system refuses", name);
      }
      std::string folded = name;
      if (system == host::windows) {
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        if (folded.find_first_of("<>:\"\\|?*") != std::string::npos) {
          broken("a name Windows refuses", name);
        }
      }
      if (!seen.insert(folded).second) {
        broken("a name given twice", name);
      }
    }
  }
  return 0;
}
