#include "sixpack/sixpack.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <charconv>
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

// Decodes one raw header group; false when it holds an invalid code.
bool decodes(const std::uint8_t* raw, std::span<std::uint8_t, group_data_size> bytes) {
  return gcr::convert_4bytes_from_GCR(gcr::group(raw, group_size), bytes) == 1;
}

// "(%02d) " with the record's sector count, without the cost of a format.
void print_count(int count) {
  char text[8] = {'('};
  char* end = text + 1;
  if (count < 10) {
    *end++ = '0';
  }
  end = std::to_chars(end, text + sizeof text, count).ptr;
  *end++ = ')';
  *end++ = ' ';
  for (const char* c = text; c != end; ++c) {
    std::fputc(*c, stdout);
  }
}

} // namespace

int read_sixpack_id(archive data, disk_id& id) {
  // The group holds header bytes 4 to 7: second ID byte, first ID byte, 0F, 0F.
  std::array<std::uint8_t, group_data_size> group{};
  if (data.size() < disk_id_end || !decodes(data.data() + disk_id_at, group)) {
    id = {0, 0, 0};
    std::printf("WARNING: Couldn't read disk ID!\n");
    return 0;
  }
  id = {group[1], group[0], 0};
  std::printf("Disk ID: %s (0x%02x 0x%02x)\n", reinterpret_cast<const char*>(id.data()), id[0], id[1]);
  return 1;
}

namespace {

// The interleave walk: storage position of sector s in a record of n
// sectors; -1 unless s < n <= 24.
constexpr int interleave_walk(int sector, int count) {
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

// The walk's result for every count and sector, worked out once, at build time.
constexpr auto storage_positions = [] {
  std::array<std::array<std::int8_t, max_sector_count>, max_sector_count + 1> table{};
  for (int n = 0; n <= max_sector_count; ++n) {
    for (int s = 0; s < max_sector_count; ++s) {
      table[static_cast<std::size_t>(n)][static_cast<std::size_t>(s)] =
          static_cast<std::int8_t>(interleave_walk(s, n));
    }
  }
  return table;
}();

} // namespace

int convert_sixpack_sector(int sector, int count) {
  if (count < 0 || count > max_sector_count || sector < 0 || sector >= count) {
    return -1;
  }
  return storage_positions[static_cast<std::size_t>(count)][static_cast<std::size_t>(sector)];
}

std::optional<std::size_t> find_track_record(archive data, int track) {
  if (track > archive_tracks) {
    return std::nullopt;
  }
  // The records before it are walked by their sector counts; each must have
  // its whole header area in the archive for its count to be read.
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

int convert_GCR_sector(archive data, gcr::sector_image out, int track, int sector, std::uint8_t id1,
                       std::uint8_t id2) {
  const std::optional<std::size_t> record = find_track_record(data, track);
  return record ? copy_GCR_sector(data, *record, out, track, sector, id1, id2) : 0;
}

int copy_GCR_sector(archive data, std::size_t record_at, gcr::sector_image out, int track, int sector,
                    std::uint8_t id1, std::uint8_t id2) {
  if (record_at > data.size() || data.size() - record_at < header_area_size) {
    return 0; // no record found there
  }
  const int count = data[record_at + sector_count_at];
  if (sector == 0) {
    print_count(count);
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
      record_at + header_area_size + sector_record_size * static_cast<std::size_t>(position);
  if (sector_at + sector_record_size > data.size()) {
    return 0;
  }

  // Header and ID checks.  A group with an invalid code matches nothing.
  const std::uint8_t* header = data.data() + record_at + header_slot_size * static_cast<std::size_t>(sector);
  std::array<std::uint8_t, gcr::header_size> h{};
  const bool first = decodes(header, std::span(h).first<group_data_size>());
  const bool second = decodes(header + group_size, std::span(h).last<group_data_size>());
  if (!first || h[gcr::header_mark_at] != gcr::header_mark || h[gcr::header_sector_at] != sector ||
      h[gcr::header_track_at] != track) {
    std::fputc('!', stdout);
  }
  const bool id_matches = second && (h[gcr::header_id1_at] == id1 || h[gcr::header_id2_at] == id2);
  std::fputc(id_matches ? '.' : '-', stdout);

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
