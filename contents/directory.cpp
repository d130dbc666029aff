// The directory of a D64 read as the drive's DOS reads it, and PETSCII
// names shown as text.
#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>

namespace trevok::contents {

namespace {

constexpr int first_directory_sector = 1;
constexpr int directory_sectors = 18; // sectors 1 to 18 of track 18

// Block availability map and disk name, in sector 18/0.
constexpr std::size_t bam_entries_at = 0x04; // 4 bytes per track, the free count first
constexpr std::size_t bam_entry_size = 4;
constexpr int bam_tracks = 35;
constexpr std::size_t disk_name_at = 0x90;
constexpr std::size_t id_field_at = 0xA2;

// A directory sector: the link, then 8 entries of 32 bytes.
constexpr std::size_t link_track_at = 0;
constexpr std::size_t link_sector_at = 1;
constexpr std::size_t entries_per_sector = 8;
constexpr std::size_t entry_size = 32;
constexpr std::size_t entry_type_at = 2;
constexpr std::size_t entry_track_at = 3;
constexpr std::size_t entry_sector_at = 4;
constexpr std::size_t entry_name_at = 5;
constexpr std::size_t entry_blocks_at = 30;

constexpr std::uint8_t name_pad = 0xA0;

std::string where(int track, int sector) { return std::to_string(track) + "/" + std::to_string(sector); }

} // namespace

char shown(std::uint8_t c) {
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

std::string shown_name(std::span<const std::uint8_t> name) {
  std::string text;
  for (const std::uint8_t c : name) {
    if (c == name_pad) {
      break;
    }
    text += shown(c);
  }
  return text;
}

directory read_directory(std::span<const std::uint8_t> d64, int tracks) {
  directory dir;
  const std::size_t sectors = d64_sectors(tracks);
  if (d64.size() < sectors * sector_size) {
    dir.end = "THE IMAGE IS SHORTER THAN ITS TRACKS.";
    return dir;
  }
  const bool has_errors = d64.size() >= sectors * (sector_size + 1);
  const auto valid = [&](int t, int s) {
    return t >= 1 && t <= tracks && s >= 0 && s < g64::sectors_on_track(t);
  };
  const auto index = [](int t, int s) { return d64_offset(t, s) / sector_size; };
  const auto error = [&](int t, int s) {
    return has_errors ? d64[sectors * sector_size + index(t, s)] : std::uint8_t{sound};
  };
  const auto sector = [&](int t, int s) { return d64.subspan(d64_offset(t, s), sector_size); };

  const auto bam = sector(directory_track, bam_sector);
  std::copy_n(bam.begin() + disk_name_at, dir.disk_name.size(), dir.disk_name.begin());
  std::copy_n(bam.begin() + id_field_at, dir.id_field.size(), dir.id_field.begin());
  dir.bam_error = error(directory_track, bam_sector);
  for (int t = 1; t <= bam_tracks; ++t) {
    if (t != directory_track) { // the directory's own track is not offered to files
      dir.blocks_free += bam[bam_entries_at + bam_entry_size * static_cast<std::size_t>(t - 1)];
    }
  }

  std::vector<bool> visited(sectors, false);
  int t = directory_track;
  int s = first_directory_sector;
  std::string from = where(directory_track, bam_sector);
  while (t != 0) {
    if (!valid(t, s)) {
      dir.end = "DIRECTORY ENDS AT " + from + ": ITS LINK " + where(t, s) + " LIES OFF THE DISK.";
      break;
    }
    if (visited[index(t, s)]) {
      dir.end =
          "DIRECTORY ENDS AT " + from + ": ITS LINK " + where(t, s) + " COMES BACK TO A SECTOR ALREADY READ.";
      break;
    }
    if (static_cast<int>(dir.chain.size()) == directory_sectors) {
      dir.end = "DIRECTORY ENDS AT " + from + ": THE CHAIN RUNS PAST THE 18 SECTORS OF THE DIRECTORY TRACK.";
      break;
    }
    visited[index(t, s)] = true;
    const auto bytes = sector(t, s);
    chain_sector cs{t, s, error(t, s), {}};
    for (std::size_t e = 0; e < entries_per_sector; ++e) {
      const auto raw = bytes.subspan(entry_size * e, entry_size);
      if (raw[entry_type_at] == 0) {
        continue; // an empty slot, or a scratched file
      }
      entry en;
      en.type = raw[entry_type_at];
      en.track = raw[entry_track_at];
      en.sector = raw[entry_sector_at];
      std::copy_n(raw.begin() + entry_name_at, en.name.size(), en.name.begin());
      en.blocks = static_cast<std::uint16_t>(raw[entry_blocks_at] | raw[entry_blocks_at + 1] << 8);
      cs.entries.push_back(en);
    }
    dir.chain.push_back(std::move(cs));
    from = where(t, s);
    t = bytes[link_track_at];
    s = bytes[link_sector_at];
  }
  return dir;
}

} // namespace trevok::contents
