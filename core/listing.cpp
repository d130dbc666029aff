// The directory as a 1541 lists it.
#include "core/core.h"

#include "core/text.h"

namespace trevok::core {

namespace {

// Turns a parsed directory into listing text: the disk name and ID, a line for each entry in chain
// order, then the free block count. listing_text walks the directory and takes type words and
// damage notes from the two helpers. A damaged sector's note comes before its entries, which are
// still listed.
const char* file_type_name(int type) {
  const char* name = word(TREVOK_LIST_FILE_TYPE, type);
  return name != nullptr ? name : "???";
}

// A note on a damaged directory sector: where, its error byte, its DOS error.
std::string damaged(int track, int sector, std::uint8_t error) {
  std::string text = "SECTOR ";
  text::number(text, track);
  text += '/';
  text::number(text, sector);
  text += " IS DAMAGED (ERROR BYTE ";
  text::hex(text, error, true);
  text += ", DOS ERROR ";
  text::number(text, dos_error(error));
  text += "), READ AS IT IS.\n";
  return text;
}

} // namespace

std::string listing_text(const contents::directory& dir) {
  std::string text = "0 \"";
  for (const std::uint8_t c : dir.disk_name) {
    text += contents::ascii_of(c);
  }
  text += "\" ";
  for (const std::uint8_t c : dir.id_field) {
    text += contents::ascii_of(c);
  }
  text += '\n';
  if (dir.bam_error != TREVOK_SECTOR_OK) {
    text += damaged(contents::directory_track, contents::bam_sector, dir.bam_error);
  }
  for (const contents::chain_sector& cs : dir.chain) {
    if (cs.error != TREVOK_SECTOR_OK) {
      text += damaged(cs.track, cs.sector, cs.error);
    }
    for (const contents::entry& e : cs.entries) {
      const std::string blocks = std::to_string(e.blocks);
      // Names start at column 5: a count of 12 gets three spaces. A count of five digits or more
      // still gets one, so it never runs into the name.
      text += blocks + std::string(blocks.size() < 5 ? 5 - blocks.size() : 1, ' ');
      text += contents::listed_name(e.name);
      text += (e.type & contents::type_closed) != 0 ? ' ' : '*';
      // The flag bits are masked off so that only the type number is looked up.
      text += file_type_name(e.type & contents::type_mask);
      if ((e.type & contents::type_locked) != 0) {
        text += '<';
      }
      text += '\n';
    }
  }
  // Tested first so that an empty note leaves no blank line.
  if (!dir.end.empty()) {
    text += dir.end + "\n";
  }
  text += std::to_string(dir.blocks_free) + " BLOCKS FREE.\n";
  return text;
}

} // namespace trevok::core
