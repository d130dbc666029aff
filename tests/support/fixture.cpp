// The fixture builder: D64 images, Sixpack archives made from them, part files.
#include "fixture.h"

#include "reference_gcr.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

// Makes the test inputs: a D64 image is generated or read, turned into a Sixpack archive, and cut
// into six part files. For each track build_sixpack writes a 256-byte header area and then one
// 326-byte record per stored sector, letting the option callbacks change the bytes before and
// after GCR encoding. Sectors are found through d64_offset, which adds up the sector counts of the
// tracks before, so image size and sector position rest on the same sum. one_damage_a_sector
// supplies callbacks that spoil chosen sectors.
std::size_t d64_offset(int track, int sector) {
  std::size_t sectors = 0;
  for (int t = 1; t < track; ++t) {
    sectors += static_cast<std::size_t>(ref::sectors_on(t));
  }
  return (sectors + static_cast<std::size_t>(sector)) * 256;
}

// The length is where the next track would begin: for 35 tracks, the offset of track 36, sector 0.
std::size_t d64_size(int tracks) { return d64_offset(tracks + 1, 0); }

bytes d64_sector(const d64& disk, int track, int sector) {
  const auto at = disk.data.begin() + static_cast<std::ptrdiff_t>(d64_offset(track, sector));
  return bytes(at, at + 256);
}

d64 patterned_d64(int tracks) {
  d64 disk{tracks, bytes(d64_size(tracks))};
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const std::size_t at = d64_offset(t, s);
      for (std::size_t i = 0; i < 256; ++i) {
        // Only the low byte is kept: byte 10 of track 2, sector 3 is 70 + 62 + 3 = 135.
        disk.data[at + i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(t * 31 + s));
      }
      // The pattern alone repeats: track 9, sector 8 starts from 287, which is 31 in a byte, the
      // same as track 1, sector 0. The two numbers tell such sectors apart.
      disk.data[at] = static_cast<std::uint8_t>(t);
      disk.data[at + 1] = static_cast<std::uint8_t>(s);
    }
  }
  return disk;
}

d64 read_d64(const std::filesystem::path& file, int tracks) {
  d64 disk{tracks, read_file(file)};
  // A file longer than the tracks need is accepted and its tail cut off below; only a shorter one
  // is refused.
  if (disk.data.size() < d64_size(tracks)) {
    throw std::runtime_error("short D64 " + file.string());
  }
  disk.data.resize(d64_size(tracks));
  return disk;
}

// The last 70 of the 326 bytes come first, then the first 256. The line must hold at least 256
// bytes, so an edit_gcr callback may not shorten it below that.
bytes record_of_track_bytes(const bytes& line) {
  bytes record(line.begin() + 256, line.end());
  record.insert(record.end(), line.begin(), line.begin() + 256);
  return record;
}

bytes sector_record(const bytes& data) {
  bytes line = ref::encode(ref::data_block(data)); // 325 bytes on the track
  line.push_back(0x55);                            // and the first gap byte
  return record_of_track_bytes(line);
}

bytes build_sixpack(const d64& disk, const sixpack_options& options) {
  bytes archive;
  for (int t = 1; t <= disk.tracks; ++t) {
    const int stored = options.stored ? options.stored(t) : ref::sectors_on(t);
    bytes header_area(256, 0x00);
    // Each header takes 10 bytes at 10 * s, so sector 24 ends at byte 249. A sector 25 would run
    // over byte 255, the count; such sectors still get a data record further down.
    for (int s = 0; s < stored && s < 25; ++s) {
      bytes header = ref::sector_header(t, s, options.id1, options.id2);
      if (options.edit_header) {
        options.edit_header(t, s, header);
      }
      bytes gcr = ref::encode(header);
      if (options.edit_header_gcr) {
        options.edit_header_gcr(t, s, gcr);
      }
      std::copy(gcr.begin(), gcr.end(), header_area.begin() + std::ptrdiff_t{10} * s);
    }
    // The override changes only the count byte. Headers and records still follow stored, so an
    // archive can claim another number than it holds.
    const std::optional<int> count = options.count_byte ? options.count_byte(t) : std::nullopt;
    header_area[255] = static_cast<std::uint8_t>(count.value_or(stored));
    archive.insert(archive.end(), header_area.begin(), header_area.end());
    // Records follow the storage order, while the headers above sit in sector order.
    for (int sector : ref::storage_order(stored)) {
      // Sectors beyond the disk's geometry get data of their own.
      const bytes data = sector < ref::sectors_on(t) ? d64_sector(disk, t, sector)
                                                     : bytes(256, static_cast<std::uint8_t>(0xE0 + sector));
      bytes block = ref::data_block(data);
      if (options.edit_block) {
        options.edit_block(t, sector, block);
      }
      bytes line = ref::encode(block);
      line.push_back(0x55);
      if (options.edit_gcr) {
        options.edit_gcr(t, sector, line);
      }
      const bytes record = record_of_track_bytes(line);
      archive.insert(archive.end(), record.begin(), record.end());
    }
  }
  return archive;
}

void write_parts(const std::filesystem::path& dir, const std::string& name, const bytes& data,
                 std::vector<std::size_t> cuts) {
  if (cuts.empty()) {
    for (std::size_t p = 1; p < 6; ++p) {
      // Multiplying before dividing spreads the remainder: 100 bytes are cut at 16, 33, 50, 66 and
      // 83.
      cuts.push_back(data.size() * p / 6);
    }
  }
  // With both ends added, part p + 1 runs from cuts[p] to cuts[p + 1]. Given cuts must be five
  // ascending offsets within data, or the unsigned length below wraps.
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(data.size());
  for (std::size_t p = 0; p < 6; ++p) {
    bytes part(3 + (cuts[p + 1] - cuts[p]));
    part[0] = 0x00; // the prefix, never read
    part[1] = 0x20;
    part[2] = static_cast<std::uint8_t>(p + 1);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(cuts[p]),
              data.begin() + static_cast<std::ptrdiff_t>(cuts[p + 1]), part.begin() + 3);
    const std::size_t base = name.find_last_of('/') + 1; // 0 when there is none
    write_file(dir / (name.substr(0, base) + std::to_string(p + 1) + "!!" + name.substr(base) + ".prg"),
               part);
  }
}

bytes read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const bytes& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

sixpack_options one_damage_a_sector() {
  sixpack_options o;
  o.id1 = 'E';
  o.id2 = 'R';
  o.stored = [](int t) { return t == 3 ? 10 : ref::sectors_on(t); };
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 1 && s == 1) {
      h[3] = 7; // wrong track: '!', header not found
    }
    if (t == 1 && s == 2) {
      h[1] ^= 0x40; // the checksum alone
    }
    if (t == 1 && s == 3) {
      h[4] = 'X';
      h[5] = 'Y';
      // For this sector the sum is 3 ^ 1 ^ 0x58 ^ 0x59 = 3, so the disk ID is the only thing that
      // differs.
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]); // a sound header of another disk
    }
  };
  o.edit_block = [](int t, int s, bytes& b) {
    if (t == 2 && s == 1) {
      b[0] = 0x05; // data block mark
    }
    if (t == 2 && s == 2) {
      // Byte 257 follows the mark and the 256 data bytes. Flipping all its bits makes it differ
      // whatever the data was.
      b[257] ^= 0xFF; // data checksum
    }
    if (t == 2 && s == 4) {
      b[0] = 0x05; // mark and checksum: the mark comes first
      b[257] ^= 0xFF;
    }
  };
  o.edit_gcr = [](int t, int s, bytes& line) {
    if (t == 2 && s == 3) {
      // Five GCR bytes carry four, so byte 200 starts group 40 and falls on block byte 160, well
      // inside the data.
      line[200] = 0xFF; // no code, and the byte decodes as 0x00
    }
  };
  return o;
}

} // namespace fixture
