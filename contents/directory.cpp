// The directory of a D64 read as the drive's DOS reads it, and PETSCII
// names shown as text.
#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>

namespace trevok::contents {

namespace {

// Reads a D64's directory into entries and turns PETSCII names into text. read_directory checks
// the image's size first, takes name, ID and free counts from 18/0, then has follow_chain walk the
// directory's sectors. Each used entry goes through follow_chain again, so its file's blocks are
// known before any file data is read. Error bytes are recorded beside the sectors and do not stop
// the walk.
constexpr int first_directory_sector = 1;

// Block availability map and disk name, in sector 18/0.
constexpr std::size_t bam_entries_at = 0x04; // 4 bytes per track, the free count first
// Track t's entry is at 4 + 4 * (t - 1): track 1 at 0x04, track 35 at 0x8C.
constexpr std::size_t bam_entry_size = 4;
constexpr int bam_tracks = 35;
constexpr std::size_t disk_name_at = 0x90;
constexpr std::size_t id_field_at = words::bam_id_at; // the disk ID, 0xA0, the DOS type

// Every sector of a chain begins with its link; a directory sector then
// holds 8 entries of 32 bytes.
constexpr std::size_t link_track_at = 0;
constexpr std::size_t link_sector_at = 1;
constexpr std::size_t entries_per_sector = 8;
// Entry 0 starts at byte 0 and so shares its first two bytes with the sector's link. That is why
// the field offsets below begin at 2; entry 1's type is at 0x22.
constexpr std::size_t entry_size = 32;
constexpr std::size_t entry_type_at = 2;
constexpr std::size_t entry_track_at = 3;
constexpr std::size_t entry_sector_at = 4;
constexpr std::size_t entry_name_at = 5;
constexpr std::size_t entry_record_length_at = 23;
constexpr std::size_t entry_blocks_at = 30;

constexpr std::uint8_t name_pad = 0xA0;

std::string where(int track, int sector) { return std::to_string(track) + "/" + std::to_string(sector); }

} // namespace

// The two letter ranges swap case against ASCII: 0x41 gives 'a', 0xC1 gives 'A'. 0x5C, 0x5E and
// 0x5F are other characters in PETSCII, so they become '?' although ASCII has printable ones
// there.
char ascii_of(std::uint8_t c) {
  if (c == ' ' || (c >= 0x21 && c <= 0x40) || c == 0x5B || c == 0x5D) {
    return static_cast<char>(c); // punctuation, digits and @ as in ASCII
  }
  if (c >= 0x41 && c <= 0x5A) {
    return static_cast<char>(c - 0x41 + 'a');
  }
  if (c >= 0x61 && c <= 0x7A) {
    return static_cast<char>(c - 0x61 + 'A');
  }
  if (c >= 0xC1 && c <= 0xDA) {
    return static_cast<char>(c - 0xC1 + 'A');
  }
  if (c == name_pad) {
    return ' ';
  }
  return '?';
}

std::string ascii_name(std::span<const std::uint8_t> name) {
  std::string text;
  for (const std::uint8_t c : name) {
    if (c == name_pad) {
      break;
    }
    text += ascii_of(c);
  }
  return text;
}

// The first pad byte becomes the closing quote and uses up its column. "AB" gives a quote, 2
// letters, a quote, 13 spaces and the final space: 18. A name of 16 bytes without padding gets its
// quote at the end instead.
std::string listed_name(std::span<const std::uint8_t, 16> name) {
  std::string text = "\"";
  bool closed = false;
  for (const std::uint8_t c : name) {
    if (c == name_pad && !closed) {
      text += '"';
      closed = true;
    } else {
      text += ascii_of(c);
    }
  }
  text += closed ? ' ' : '"';
  return text;
}

// Each pass marks one new sector or leaves the loop, so a 35-track disk takes at most 683 steps. A
// first block on track 0 gives an empty chain that counts as ended properly. The last block's
// sector number is not kept here; extract_files reads it again from the block.
chain follow_chain(std::span<const std::uint8_t> d64, int tracks, block first) {
  chain c;
  std::vector<bool> read(d64_sectors(tracks), false);
  block at = first;
  while (at.track != 0) {
    // Off the disk too: a sector the image is too short to hold.
    if (at.track > tracks || at.sector >= g64::sectors_on_track(at.track) ||
        d64_offset(at.track, at.sector) + sector_size > d64.size()) {
      c.end = TREVOK_CHAIN_OFF_DISK;
      c.link = at;
      break;
    }
    // Computed only after the bounds check, as the link's bytes may hold any value. Divided by 256
    // it is the sector's index over the whole disk.
    const std::size_t offset = d64_offset(at.track, at.sector);
    if (read[offset / sector_size]) {
      c.end = TREVOK_CHAIN_COMES_BACK;
      c.link = at;
      break;
    }
    read[offset / sector_size] = true;
    c.blocks.push_back(at);
    at = {d64[offset + link_track_at], d64[offset + link_sector_at]};
  }
  return c;
}

// The table's index is the sector's index in the data: for 18/0 on 35 tracks, 174848 + 357 =
// 175205. A table cut short counts as none.
std::uint8_t error_byte_of(std::span<const std::uint8_t> d64, int tracks, block b) {
  const std::size_t sectors = d64_sectors(tracks);
  const std::size_t at = sectors * sector_size + d64_offset(b.track, b.sector) / sector_size;
  return d64.size() >= sectors * (sector_size + 1) && at < d64.size() ? d64[at]
                                                                      : std::uint8_t{TREVOK_SECTOR_OK};
}

directory read_directory(std::span<const std::uint8_t> d64, int tracks) {
  directory dir;
  const std::size_t sectors = d64_sectors(tracks);
  // The sector views below rely on this check; without it subspan could reach past the image.
  if (d64.size() < sectors * sector_size) {
    dir.end = "THE IMAGE IS SHORTER THAN ITS TRACKS.";
    return dir;
  }
  const auto error = [&](int t, int s) {
    return error_byte_of(d64, tracks, {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(s)});
  };
  const auto sector = [&](int t, int s) { return d64.subspan(d64_offset(t, s), sector_size); };

  const auto bam = sector(directory_track, bam_sector);
  std::copy_n(bam.begin() + disk_name_at, dir.disk_name.size(), dir.disk_name.begin());
  std::copy_n(bam.begin() + id_field_at, dir.id_field.size(), dir.id_field.begin());
  dir.bam_error = error(directory_track, bam_sector);
  for (int t = 1; t <= bam_tracks; ++t) {
    if (t != directory_track) { // the directory's own track is not offered to files
      // Adds the stored counts without comparing them with the bit maps. A blank disk gives 683 -
      // 19 = 664.
      dir.blocks_free += bam[bam_entries_at + bam_entry_size * static_cast<std::size_t>(t - 1)];
    }
  }

  // Starts at 18/1 whatever link the BAM sector itself holds.
  const chain sectors_read = follow_chain(d64, tracks, {directory_track, first_directory_sector});
  for (const block& b : sectors_read.blocks) {
    const auto bytes = sector(b.track, b.sector);
    chain_sector cs{b.track, b.sector, error(b.track, b.sector), {}};
    for (std::size_t e = 0; e < entries_per_sector; ++e) {
      const auto raw = bytes.subspan(entry_size * e, entry_size);
      // Only a type byte of zero is skipped. 0x80, a closed DEL, stays in the list and takes a
      // place in extract_files' numbering.
      if (raw[entry_type_at] == 0) {
        continue; // an empty slot, or a scratched file
      }
      entry en;
      en.type = raw[entry_type_at];
      en.track = raw[entry_track_at];
      en.sector = raw[entry_sector_at];
      std::copy_n(raw.begin() + entry_name_at, en.name.size(), en.name.begin());
      // Low byte first: 0x2C 0x01 is 300.
      en.blocks = static_cast<std::uint16_t>(raw[entry_blocks_at] | raw[entry_blocks_at + 1] << 8);
      en.record_length = raw[entry_record_length_at];
      en.file = follow_chain(d64, tracks, {en.track, en.sector});
      cs.entries.push_back(std::move(en));
    }
    dir.chain.push_back(std::move(cs));
  }
  if (sectors_read.end != TREVOK_CHAIN_LAST_BLOCK) {
    // Names the sector holding the bad link. If 18/4 links to 18/1, the text says the directory
    // ends at 18/4 and its link 18/1 comes back.
    const std::string from = sectors_read.blocks.empty()
                                 ? where(directory_track, bam_sector)
                                 : where(sectors_read.blocks.back().track, sectors_read.blocks.back().sector);
    dir.end = "DIRECTORY ENDS AT " + from + ": ITS LINK " +
              where(sectors_read.link.track, sectors_read.link.sector) +
              (sectors_read.end == TREVOK_CHAIN_OFF_DISK ? " LIES OFF THE DISK."
                                                         : " COMES BACK TO A SECTOR ALREADY READ.");
  }
  return dir;
}

} // namespace trevok::contents
