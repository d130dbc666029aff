#include "sixpack/sixpack.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace sixpack {

namespace {

using gcr::group_data_size;
using gcr::group_size;

// The copied sector image: the frame of a generated one, with the archive's
// raw header and its 326-byte sector record in place of the encoded blocks.
constexpr std::size_t image_record_at = gcr::image_data_at;
constexpr std::size_t image_record_tail_at = image_record_at + (sector_record_size - record_tail_size);
constexpr std::size_t image_copied_gap_at = image_record_at + sector_record_size;
static_assert(image_record_tail_at == 285 && image_copied_gap_at == 355);

// Decodes one raw header group; nothing when it holds an invalid code.
std::optional<std::array<std::uint8_t, group_data_size>> decode_group(const std::uint8_t* raw) {
  std::array<std::uint8_t, group_data_size> bytes{};
  if (gcr::convert_4bytes_from_GCR(gcr::group(raw, group_size), bytes) != 1) {
    return std::nullopt;
  }
  return bytes;
}

// Start of track's record, or nothing when the archive holds no whole header
// area for it.  The records before it are walked by their sector counts.
std::optional<std::size_t> find_track_record(archive data, int track) {
  std::size_t at = 0;
  for (int t = 1; t < track; ++t) {
    if (at + header_area_size > data.size()) {
      return std::nullopt;
    }
    at += header_area_size + sector_record_size * data[at + sector_count_at];
    if (at >= data.size()) {
      return std::nullopt;
    }
  }
  if (at + header_area_size > data.size()) {
    return std::nullopt;
  }
  return at;
}

} // namespace

int read_sixpack_id(archive data, disk_id& id) {
  std::optional<std::array<std::uint8_t, group_data_size>> group;
  if (data.size() >= disk_id_end) {
    group = decode_group(data.data() + disk_id_at);
  }
  if (!group) {
    id = {0, 0, 0};
    std::printf("WARNING: Couldn't read disk ID!\n");
    return 0;
  }
  // The group holds header bytes 4 to 7: second ID byte, first ID byte, 0F, 0F.
  id = {(*group)[1], (*group)[0], 0};
  std::printf("Disk ID: %s (0x%02x 0x%02x)\n", reinterpret_cast<const char*>(id.data()), id[0], id[1]);
  return 1;
}

int convert_sixpack_sector(int sector, int count) {
  if (count > max_sector_count || sector < 0 || sector >= count) {
    return -1;
  }
  std::array<bool, max_sector_count> taken{};
  int x = 0;
  for (int k = 0; k < count; ++k) {
    if (x == sector) {
      return k;
    }
    taken[static_cast<std::size_t>(x)] = true;
    if (count <= interleave) {
      ++x;
    } else {
      x += interleave;
      if (x >= count) {
        x -= count;
      }
      while (x < count && taken[static_cast<std::size_t>(x)]) {
        ++x;
      }
    }
    if (x >= count) {
      return -1; // the walk never runs off the end for a valid count
    }
  }
  return -1;
}

int convert_GCR_sector(archive data, gcr::sector_image out, int track, int sector, std::uint8_t id1,
                       std::uint8_t id2) {
  if (track > archive_tracks) {
    return 0;
  }
  const std::optional<std::size_t> record = find_track_record(data, track);
  if (!record) {
    return 0;
  }
  const int count = data[*record + sector_count_at];
  if (sector == 0) {
    std::printf("(%02d) ", count);
  }
  if (sector >= count) {
    return 0;
  }
  // A record of more sectors than the walk's table is damaged beyond use;
  // so is a sector whose record runs past the end of the archive.
  const int position = convert_sixpack_sector(sector, count);
  if (position < 0) {
    return 0;
  }
  const std::size_t sector_at =
      *record + header_area_size + sector_record_size * static_cast<std::size_t>(position);
  if (sector_at + sector_record_size > data.size()) {
    return 0;
  }

  // Header and ID checks.  A group with an invalid code matches nothing.
  const std::uint8_t* header = data.data() + *record + header_slot_size * static_cast<std::size_t>(sector);
  const auto first = decode_group(header);
  const auto second = decode_group(header + group_size);
  if (!first || (*first)[gcr::header_mark_at] != gcr::header_mark ||
      (*first)[gcr::header_sector_at] != sector || (*first)[gcr::header_track_at] != track) {
    std::printf("!");
  }
  constexpr std::size_t id1_at = gcr::header_id1_at - group_data_size;
  constexpr std::size_t id2_at = gcr::header_id2_at - group_data_size;
  const bool id_matches = second && ((*second)[id1_at] == id1 || (*second)[id2_at] == id2);
  std::printf(id_matches ? "." : "-");

  const std::uint8_t* raw = data.data() + sector_at;
  auto at = out.begin();
  at = std::fill_n(at, gcr::sync_size, gcr::sync_byte);
  at = std::copy_n(header, header_slot_size, at);
  at = std::fill_n(at, gcr::header_gap_size, gcr::gap_byte);
  at = std::fill_n(at, gcr::sync_size, gcr::sync_byte);
  at = std::copy(raw + record_tail_size, raw + sector_record_size, at);
  at = std::copy_n(raw, record_tail_size, at);
  std::fill(at, out.end(), gcr::gap_byte);
  return 1;
}

} // namespace sixpack
