// The DAT files given with --dat, read before anything is converted, and
// the disk matched with their entries: its D64, the D64 without its error
// table, its G64 and its files.
#include "cli/cli.h"
#include "job/job.h"

#include "dat/dat.h"

#include <optional>

namespace trevok::cli {

// Parses the named DAT files into catalogues and words the matches found in them as text, one line
// for each match. Reading stops at the first file that fails and returns its message, leaving in
// dats the catalogues read before it; no value means success. A match refers to its catalogue by
// position, so match_text needs dats in the order the matches were made against.
std::optional<std::string> read_dats(std::span<const std::string> names, files::reader& reader,
                                     std::vector<dat::catalogue>& dats) {
  dats.clear();
  for (const std::string& name : names) {
    std::unique_ptr<std::uint8_t[]> owned;
    std::span<const std::uint8_t> bytes;
    if (!job::read_whole(reader, name, {}, owned, bytes)) {
      return "Cannot read DAT file " + name + ".\n";
    }
    // Made afresh for each file, so nothing is carried over from the catalogue moved out below.
    dat::catalogue c;
    if (const std::optional<dat::fault> f = dat::read(name, bytes, c)) {
      return "Cannot read DAT file " + name + ": line " + std::to_string(f->line) + ": " + f->what + ".\n";
    }
    dats.push_back(std::move(c));
  }
  return std::nullopt;
}

std::string match_text(std::span<const dat::catalogue> dats, std::span<const dat::match> matches) {
  if (matches.empty()) {
    return "No DAT entry matches the disk.\n";
  }
  std::string text;
  for (const dat::match& m : matches) {
    const dat::catalogue& cat = dats[m.dat];
    text += "In " + core::shown(cat.name) + ": ";
    // A files match is worded by its game, so m.rom is not used as an index for it.
    const std::string rom = m.what == dat::match::files ? std::string() : core::shown(cat.roms[m.rom].name);
    switch (m.what) {
    case dat::match::files:
      // With found 3 and of 5, the line ends "3 of its 5 files."
      text += core::shown(cat.games[m.game].name) + ", " + std::to_string(m.found) + " of its " +
              std::to_string(m.of) + " files.\n";
      break;
    case dat::match::d64: text += rom + ", the D64.\n"; break;
    case dat::match::d64_without_errors: text += rom + ", the D64 without its error table.\n"; break;
    case dat::match::g64: text += rom + ", the G64.\n"; break;
    }
  }
  return text;
}

} // namespace trevok::cli
