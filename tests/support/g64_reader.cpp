// The tests' own drive-like reader of G64 images, independent of the library.
#include "g64_reader.h"

#include "reference_gcr.h"

#include <optional>

namespace reader {

namespace {

// Reads a G64 image back from its bit stream, as a drive would, instead of trusting byte
// positions. read_g64 follows the track offset table and treats each track as a circle of bits;
// block_starts finds where the syncs end, and each good header is paired with the block after it.
// A header or data block that fails a check adds a line to errors and reading goes on. to_d64 then
// lays the sectors out as an image and reports those not found. Numbers are little-endian and
// fetched with at(), so a field beyond the image throws.
std::uint32_t le(const fixture::bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) {
    v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  }
  return v;
}

// One revolution of a track as a circular bit stream.
struct track_bits {
  const std::uint8_t* bytes;
  std::size_t bits;
  unsigned at(std::size_t i) const {
    // Positions may run past the end and wrap to the start; bits must not be zero here.
    i %= bits;
    return (bytes[i / 8] >> (7 - i % 8)) & 1u;
  }
  fixture::bytes read(std::size_t from, std::size_t count) const {
    fixture::bytes out(count);
    for (std::size_t i = 0; i < count * 8; ++i) {
      out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | at(from + i) << (7 - i % 8));
    }
    return out;
  }
};

// Bit positions where a block begins: the first 0 bit after 10 or more 1 bits.
std::vector<std::size_t> block_starts(const track_bits& track) {
  std::vector<std::size_t> starts;
  // Begin after a 0 bit so that a sync split by the track's end is seen whole.
  std::size_t first_zero = 0;
  while (first_zero < track.bits && track.at(first_zero) == 1) {
    ++first_zero;
  }
  // Reached for a track of nothing but 1 bits and for one of length zero, where the loop below
  // would otherwise divide by zero.
  if (first_zero == track.bits) {
    return starts;
  }
  int ones = 0;
  // The last step comes back to first_zero itself, so a sync that ends just before it is still
  // counted.
  for (std::size_t i = 1; i <= track.bits; ++i) {
    const std::size_t pos = first_zero + i;
    if (track.at(pos) == 1) {
      ++ones;
    } else {
      if (ones >= 10) {
        starts.push_back(pos % track.bits);
      }
      ones = 0;
    }
  }
  return starts;
}

} // namespace

disk read_g64(const fixture::bytes& image) {
  disk out;
  auto error = [&](std::string text) { out.errors.push_back(std::move(text)); };
  if (image.size() < 12 || std::string(image.begin(), image.begin() + 8) != "GCR-1541") {
    error("not a G64 image");
    return out;
  }
  const std::size_t entries = image[9];
  // The table has an entry per half track, and only the whole tracks are read: entry 34 is track
  // 18, its offset stored at 12 + 136 = 148.
  for (std::size_t half = 0; half < entries; half += 2) {
    const int track = static_cast<int>(half / 2 + 1);
    const std::uint32_t offset = le(image, 12 + 4 * half, 4);
    if (offset == 0) {
      continue;
    }
    const std::uint32_t length = le(image, offset, 2);
    const track_bits bits{image.data() + offset + 2, std::size_t{length} * 8};
    const std::vector<std::size_t> starts = block_starts(bits);
    for (std::size_t b = 0; b < starts.size(); ++b) {
      const auto header = ref::decode(bits.read(starts[b], 10));
      if (!header || (*header)[0] != 0x08) {
        continue; // a data block, or noise
      }
      const auto& h = *header;
      const std::string where = "track " + std::to_string(track) + " sector " + std::to_string(h[2]);
      // The checksum is the XOR of the other four bytes, so all five together give 0.
      if ((h[1] ^ h[2] ^ h[3] ^ h[4] ^ h[5]) != 0) {
        error(where + ": header checksum");
        continue;
      }
      if (h[3] != track) {
        error(where + ": header says track " + std::to_string(h[3]));
        continue;
      }
      // With a single start on the track, the wrap below would take the header as its own data
      // block.
      if (b + 1 == starts.size() && starts.size() < 2) {
        error(where + ": no data block");
        continue;
      }
      // The block of the last header may lie at the start of the track, hence the wrap. 325 GCR
      // bytes decode to 260.
      const auto block = ref::decode(bits.read(starts[(b + 1) % starts.size()], 325));
      if (!block || (*block)[0] != 0x07) {
        error(where + ": no data block");
        continue;
      }
      std::uint8_t sum = 0;
      for (std::size_t i = 1; i <= 256; ++i) {
        sum ^= (*block)[i];
      }
      if (sum != (*block)[257]) {
        error(where + ": data checksum");
        continue;
      }
      // The first good copy is kept; a second is reported even when its data is the same.
      if (out.sectors.count({track, h[2]}) != 0) {
        error(where + ": found twice");
        continue;
      }
      out.sectors[{track, h[2]}] = {h[5], h[4], fixture::bytes(block->begin() + 1, block->begin() + 257)};
    }
  }
  return out;
}

fixture::d64 to_d64(const disk& read, int tracks, std::vector<std::string>& errors) {
  fixture::d64 d{tracks, fixture::bytes(fixture::d64_size(tracks))};
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const auto found = read.sectors.find({t, s});
      // A missing sector stays zero-filled, so the image keeps its full size and the later sectors
      // their places.
      if (found == read.sectors.end()) {
        errors.push_back("track " + std::to_string(t) + " sector " + std::to_string(s) + ": not found");
        continue;
      }
      std::copy(found->second.data.begin(), found->second.data.end(),
                d.data.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(t, s)));
    }
  }
  return d;
}

} // namespace reader
