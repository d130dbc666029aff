// The tests' second reader of a 1541 track, bit by bit, and the tracks it
// is tried on.
#include "drive_model.h"

#include "reference_gcr.h"

#include <algorithm>
#include <optional>

namespace model {

namespace {

// The five-bit code of each nibble, and back: -1 for no code.
constexpr std::array<unsigned, 16> code = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                           0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};
// Built at compile time by inverting `code`: code[8] is 0x09, so nibble_of[9] is 8. The 16
// patterns no nibble uses stay -1, 11111 among them, so sync bits read as data are invalid.
constexpr std::array<int, 32> nibble_of = [] {
  std::array<int, 32> n{};
  n.fill(-1);
  for (int i = 0; i < 16; ++i) {
    n[code[static_cast<std::size_t>(i)]] = i;
  }
  return n;
}();

// A track unpacked to one array entry a bit, most significant bit first. bit() wraps its index, so
// a block may run over the end; an empty track must not reach it, as the modulo would be by 0.
struct circle {
  explicit circle(const std::vector<std::uint8_t>& bytes) : bits(8 * bytes.size()) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
      bits[i] = static_cast<std::uint8_t>((bytes[i / 8] >> (7 - i % 8)) & 1u);
    }
  }
  std::vector<std::uint8_t> bits; // one a bit
  std::size_t size() const { return bits.size(); }
  unsigned bit(std::size_t i) const { return bits[i % bits.size()]; }
  // `count` bytes from bit `at` on, as the shift register gathers them:
  // each decoded, nothing where either of its codes is none.
  template <std::size_t count> std::array<std::optional<std::uint8_t>, count> decoded(std::size_t at) const {
    std::array<std::optional<std::uint8_t>, count> out;
    for (std::size_t k = 0; k < count; ++k) {
      int value = 0;
      bool valid = true;
      // High nibble first: bits 01010 01001 give nibbles 0 and 8, so the byte 08. `at` moves on
      // ten bits a byte, without regard to byte boundaries.
      for (int half = 0; half < 2; ++half) {
        unsigned five = 0;
        for (int b = 0; b < 5; ++b) {
          five = five << 1 | bit(at++);
        }
        const int n = nibble_of[five];
        valid = valid && n >= 0;
        value = value << 4 | (n < 0 ? 0 : n);
      }
      out[k] = valid ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(value)) : std::nullopt;
    }
    return out;
  }
};

// The block is the mark, 256 data bytes, the checksum and two more bytes, which meet() does not
// look at.
constexpr std::size_t header_bytes = 8, block_bytes = 260; // decoded
constexpr int tries = 8;

// `reads` leaves out whether the ID is the disk's, so a block can read and still carry error 0B.
struct met {
  bool reads = false;
  std::uint8_t error = 0;
  std::array<std::uint8_t, 256> data{};
};

// The caller must have checked that h[2] and h[3] hold values, since both are dereferenced here.
// `data_at` is simply the next block: where the data block is missing, that is the next header,
// and the sync soon after it gives 06.
met meet(const circle& c, const std::array<std::optional<std::uint8_t>, header_bytes>& h, std::size_t data_at,
         std::uint8_t id1, std::uint8_t id2) {
  met m;
  const auto block = c.decoded<block_bytes>(data_at);
  bool bad_code = false;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 258; ++i) {
    bad_code = bad_code || !block[i];
  }
  for (std::size_t i = 0; i < 256; ++i) {
    m.data[i] = block[i + 1].value_or(0);
    sum ^= m.data[i];
  }
  const bool mark = block[0].value_or(0) == 0x07;
  const bool data_sum = block[257].value_or(0) == sum;
  const bool ids = h[4] && h[5];
  // The && chain guards the dereferences. A right checksum makes the five bytes XOR to 0: sector
  // 5, track 18 and ID bytes 41 and 42 need 14 (hex) in h[1].
  const bool sum_checked = ids && h[1];
  const bool sum_right = sum_checked && (*h[1] ^ *h[2] ^ *h[3] ^ *h[4] ^ *h[5]) == 0;
  m.reads = sum_right && !bad_code && mark && data_sum;
  // The order of the tests decides which error wins. An unreadable ID byte skips the checksum test
  // and ends as 0B, not 09.
  if (ids && !sum_right) {
    m.error = 0x09;
  } else if (!ids || *h[5] != id1 || *h[4] != id2) {
    m.error = 0x0B;
  } else if (bad_code) {
    m.error = 0x06;
  } else if (!mark) {
    m.error = 0x04;
  } else if (!data_sum) {
    m.error = 0x05;
  } else {
    m.error = 0x01;
  }
  return m;
}

} // namespace

int sectors_on(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

std::vector<sector> read_track(const std::vector<std::uint8_t>& bytes, int track, std::uint8_t id1,
                               std::uint8_t id2) {
  const int sectors = sectors_on(track);
  std::vector<sector> out(static_cast<std::size_t>(sectors));
  const circle c(bytes);
  // Once round from a 0 bit to it again, counting the 1 bits in a row.
  std::vector<std::size_t> starts;
  // Starting at a 0 keeps a run that crosses the array's end whole: four 1 bits at the end and six
  // at the start count as ten.
  const auto zero = std::find(c.bits.begin(), c.bits.end(), 0);
  const auto from = static_cast<std::size_t>(zero - c.bits.begin());
  std::size_t ones = 0;
  // i runs up to size() so that the last step is the starting 0 again, which may itself end a
  // sync. With no 0 bit, or no bits, the loop does not run.
  for (std::size_t i = 1; zero != c.bits.end() && i <= c.size(); ++i) {
    const std::size_t p = (from + i) % c.size();
    if (c.bits[p] == 1) {
      ++ones;
      continue;
    }
    if (ones >= 10) {
      starts.push_back(p);
    }
    ones = 0;
  }
  // Only the starting 0, visited last, can be out of place. The order matters below, where the
  // first eight meetings count and the first is the fallback.
  std::sort(starts.begin(), starts.end()); // from the track's first bit on
  if (starts.empty()) {
    for (sector& s : out) {
      s.error = 0x03;
    }
    return out;
  }
  std::vector<std::vector<met>> meetings(out.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const auto h = c.decoded<header_bytes>(starts[k]);
    // An empty optional compares unequal, so an undecodable mark or track is skipped too. A wrong
    // checksum or ID is not tested here, as it must become an error byte.
    if (h[0] != 0x08 || h[3] != track || !h[2] || *h[2] >= sectors) {
      continue;
    }
    auto& seen = meetings[*h[2]];
    if (seen.size() < tries) {
      // The modulo pairs the last header with the track's first block; with a single sync, a
      // header is its own data block.
      seen.push_back(meet(c, h, starts[(k + 1) % starts.size()], id1, id2));
    }
  }
  for (std::size_t s = 0; s < out.size(); ++s) {
    if (meetings[s].empty()) {
      out[s].error = 0x02;
      continue;
    }
    // If the first meeting has a wrong data checksum and the second is sound, the sector gets 01
    // and the second's data.
    const auto reads =
        std::find_if(meetings[s].begin(), meetings[s].end(), [](const met& m) { return m.reads; });
    const met& m = reads != meetings[s].end() ? *reads : meetings[s].front();
    out[s].error = m.error;
    out[s].data = m.data;
  }
  return out;
}

// Only the lowest bit of the argument counts, which lets bytes() pass a shifted byte unmasked.
void bits::put(unsigned bit) {
  if (count_ % 8 == 0) {
    out_.push_back(0);
  }
  out_.back() = static_cast<std::uint8_t>(out_.back() | (bit & 1u) << (7 - count_ % 8));
  ++count_;
}
void bits::ones(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    put(1);
  }
}
void bits::zeros(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    put(0);
  }
}
void bits::bytes(const std::vector<std::uint8_t>& b) {
  for (const std::uint8_t byte : b) {
    for (int i = 7; i >= 0; --i) {
      put(byte >> i);
    }
  }
}

namespace {

// The bytes turned by `turn` bits round their circle.
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& in, std::size_t turn) {
  const std::size_t n = 8 * in.size();
  std::vector<std::uint8_t> out(in.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = (i + turn) % n;
    out[i / 8] =
        static_cast<std::uint8_t>(out[i / 8] | ((in[from / 8] >> (7 - from % 8)) & 1u) << (7 - i % 8));
  }
  return out;
}

std::vector<std::uint8_t> header(int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  return ref::sector_header(track, sector, id1, id2);
}

// A `length` below the bits gathered cuts the track's end off instead of filling it.
std::vector<std::uint8_t> padded(const bits& b, std::size_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> out = b.take();
  out.resize(length, fill);
  return out;
}

} // namespace

std::array<std::uint8_t, 256> sound_data(int track, int sector) {
  std::array<std::uint8_t, 256> d{};
  for (std::size_t i = 0; i < d.size(); ++i) {
    // The sum wraps at 256: on track 18, sector 0, byte 130 is 126 + 130 = 256, stored as 0.
    d[i] = static_cast<std::uint8_t>(static_cast<std::size_t>(track * 7 + sector) + i);
  }
  return d;
}

std::vector<std::uint8_t> sound_track(int track, std::uint8_t id1, std::uint8_t id2, std::size_t sync,
                                      std::size_t length, std::size_t turn) {
  bits b;
  for (int s = 0; s < sectors_on(track); ++s) {
    // Behind a gap the run is one longer than `sync`, because 55 ends in a 1 bit: 9 already makes
    // a sync of ten.
    b.ones(sync);
    b.bytes(ref::encode(header(track, s, id1, id2)));
    b.bytes(std::vector<std::uint8_t>(9, 0x55));
    b.ones(sync);
    const auto data = sound_data(track, s);
    b.bytes(ref::encode(ref::data_block({data.begin(), data.end()})));
    b.bytes(std::vector<std::uint8_t>(8, 0x55));
  }
  return turned(padded(b, length, 0x55), turn);
}

std::vector<std::uint8_t> random_track(std::mt19937_64& random, int track, std::uint8_t id1,
                                       std::uint8_t id2) {
  // Gives 0 to n - 1, and 0 without a draw when n is 0.
  const auto below = [&](std::uint64_t n) { return n == 0 ? 0 : random() % n; };
  const auto chance = [&](unsigned percent) { return below(100) < percent; };
  const std::size_t zone_length[] = {6250, 6666, 7142, 7692};
  const int zone = track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
  std::size_t length = zone_length[zone];
  if (chance(10)) {
    // At least 1, so the track is never empty and the draws on `length` below have a range.
    length = 1 + below(7928);
  }
  // Now and then a track with nothing of a sector on it.
  if (chance(3)) {
    const std::uint8_t fills[] = {0x00, 0xFF, 0x55, 0xAA};
    std::vector<std::uint8_t> t(length, fills[below(4)]);
    // One flipped bit in a long track of FF leaves a lone 0 that ends a sync. Its block has no
    // valid mark, so the sectors give 02 instead of 03.
    if (chance(50)) {
      t[below(length)] ^= static_cast<std::uint8_t>(1u << below(8));
    }
    return t;
  }
  const int sectors = sectors_on(track);
  const std::size_t sync = 10 + below(31); // the track's usual sync
  const auto a_sync = [&] { return chance(20) ? 10 + below(31) : sync; };
  const auto gap = [&](bits& b, std::size_t usual) {
    // Counted in bits: a short gap of 0 to 23 seldom ends on a byte boundary, so what follows sits
    // at an odd bit.
    const std::size_t n = chance(15) ? below(std::size_t{3} * 8) : usual;
    for (std::size_t i = 0; i < n; ++i) {
      b.put(chance(5) ? static_cast<unsigned>(below(2)) : (i % 2 == 0 ? 0 : 1));
    }
    if (chance(5)) {
      b.zeros(8 + below(200)); // a run of zeros: no flux
    }
  };
  // Flips a few bits of encoded bytes now and then: invalid codes, or other values.
  const auto worn = [&](std::vector<std::uint8_t> gcr, unsigned percent) {
    while (chance(percent)) {
      gcr[below(gcr.size())] ^= static_cast<std::uint8_t>(1u << below(8));
    }
    return gcr;
  };
  std::vector<int> order(static_cast<std::size_t>(sectors));
  for (int s = 0; s < sectors; ++s) {
    order[static_cast<std::size_t>(s)] = s;
  }
  if (chance(30)) {
    std::shuffle(order.begin(), order.end(), random);
  }
  const std::size_t extra = chance(30) ? below(4) : 0; // duplicate headers
  for (std::size_t k = 0; k < extra; ++k) {
    // Each duplicate goes through the loop below like the others, with its own data and damage, so
    // the reader's choice between meetings matters.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(below(order.size() + 1)),
                 static_cast<int>(below(static_cast<std::uint64_t>(sectors))));
  }
  bits b;
  gap(b, below(40));
  for (const int s : order) {
    if (chance(3)) {
      continue; // a sector not on the track
    }
    // A wrong track or a sector past the last makes the reader pass over the header; a foreign ID
    // byte gives 0B.
    std::vector<std::uint8_t> h =
        header(chance(2) ? track + 1 : track, chance(2) ? sectors + static_cast<int>(below(3)) : s,
               chance(3) ? static_cast<std::uint8_t>(random()) : id1, id2);
    if (chance(3)) {
      h[1] ^= 0x40; // a wrong header checksum
    }
    if (chance(2)) {
      h[0] = 0x07;
    }
    b.ones(a_sync());
    b.bytes(worn(ref::encode(h), 4));
    gap(b, std::size_t{9} * 8);
    if (chance(3)) {
      continue; // no data block: the next header's sync follows
    }
    b.ones(a_sync());
    std::vector<std::uint8_t> data(256);
    for (std::uint8_t& d : data) {
      d = chance(50) ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(s);
    }
    std::vector<std::uint8_t> block = ref::data_block(data);
    if (chance(3)) {
      // With mark 08 the block can even pass for a header, if its next bytes happen to hold a
      // valid sector and this track.
      block[0] = 0x08; // a wrong mark
    }
    if (chance(3)) {
      block[257] ^= 1; // a wrong data checksum
    }
    std::vector<std::uint8_t> gcr = worn(ref::encode(block), 6);
    if (chance(2)) {
      gcr.resize(below(gcr.size())); // cut short by the next sync
    }
    b.bytes(gcr);
    gap(b, std::size_t{8} * 8);
  }
  const std::uint8_t fills[] = {0x55, 0x00, 0xFF, 0xAA};
  std::vector<std::uint8_t> t = padded(b, length, fills[chance(80) ? 0 : below(4)]);
  // Most turns fall anywhere on the circle, so headers, syncs and data blocks may straddle the end
  // of the array.
  const std::size_t turn = chance(30) ? below(8) : below(8 * length);
  return turned(t, turn);
}

} // namespace model
