// Reading a G64 image as a 1541 finds its sectors: the syncs of each track
// at any bit position, a header after a sync, its data block after the next
// sync, around the track's end as the disk turns.
#include "g64/g64.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace trevok::g64 {

namespace {

std::uint32_t le(std::span<const std::uint8_t> file, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8 | file[at + i];
  }
  return value;
}

// A drive that meets a sector's header again and again gives up: a track
// that repeats one header thousands of times reads no further than this.
constexpr int tries_per_sector = 8;

// One revolution of a track: its bytes as a circle of bits, most
// significant bit first.
class track_circle {
public:
  explicit track_circle(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Where what follows each sync begins (the first 0 bit after ten or more
  // 1 bits), in bit order from the track's start; a sync that runs over the
  // track's end is counted where it ends.  The track must hold a 0 bit.
  //
  // The scan goes once around the circle, from the track's first 0 bit to
  // it again, in bit positions that go on counting past the track's end.
  std::vector<std::size_t> sync_ends() const {
    const std::size_t n = bytes_.size();
    const std::size_t bits = 8 * n;
    std::size_t first = 0;
    while (bytes_[first] == 0xFF) {
      ++first;
    }
    const std::size_t start = 8 * first + static_cast<std::size_t>(std::countl_one(bytes_[first]));
    const std::size_t limit = start + bits;
    std::vector<std::size_t> ends;
    for (std::size_t p = start; p < limit;) {
      // The word from p's byte, its bits before p left out; then a word
      // every 6 bytes (a run that begins in the 7 bits past a word's 48th
      // is met again at the start of the next, which is no matter), or
      // from the next byte on where a sync could begin, where that is
      // further.
      std::size_t i = p / 8;
      std::uint64_t run = runs_in(word(i)) & ~std::uint64_t{0} >> (p - 8 * i);
      while (run == 0 && 8 * (i + word_step) < limit) {
        i = gcr::first_long_run(bytes_, i + word_step);
        run = runs_in(word(i));
      }
      if (run == 0) {
        break;
      }
      const std::size_t sync = 8 * i + static_cast<std::size_t>(std::countl_zero(run));
      if (sync >= limit) {
        break;
      }
      const std::size_t end = first_zero(sync + sync_bits);
      ends.push_back(end % bits);
      p = end + 1;
    }
    // Found in bit order round the circle: those that lie past the track's
    // end, counted from its start, come last and go first.
    const auto wrapped = std::is_sorted_until(ends.begin(), ends.end());
    std::rotate(ends.begin(), wrapped, ends.end());
    return ends;
  }

  // The bytes that begin at bit `at`, as the drive's shift register
  // assembles them, around the track's end where they reach it: the
  // track's own bytes where they lie whole and on byte boundaries, else
  // assembled in `buffer`.
  std::span<const std::uint8_t> read(std::size_t at, std::span<std::uint8_t> buffer) const {
    const std::size_t n = bytes_.size();
    std::size_t i = at / 8 % n;
    const unsigned shift = at % 8;
    if (shift == 0 && n - i >= buffer.size()) {
      return bytes_.subspan(i, buffer.size());
    }
    for (std::uint8_t& byte : buffer) {
      const std::size_t next = i + 1 == n ? 0 : i + 1;
      byte = static_cast<std::uint8_t>(bytes_[i] << shift | bytes_[next] >> (8 - shift));
      i = next;
    }
    return buffer;
  }

private:
  // Of a 64-bit word's bits, those a whole run of a sync's bits may begin
  // at; the bytes from one word to the next, whose first bits follow those.
  static constexpr std::size_t word_starts = 64 - sync_bits + 1;
  static constexpr std::size_t word_step = word_starts / 8;

  // Where a run of ten 1 bits begins, of the word's bits a whole run may
  // begin at (bit 63 first: a run that begins at bit q of them, q up to
  // 54, is whole in the word).
  static std::uint64_t runs_in(std::uint64_t w) {
    std::uint64_t run = w & w << 1; // 2 ones from q on
    run &= run << 2;                // 4
    run &= run << 4;                // 8
    run &= run << 2;                // 10
    return run & ~(~std::uint64_t{0} >> word_starts);
  }

  // Byte i of the circle, i counting on past the track's end.
  std::uint8_t byte(std::size_t i) const { return bytes_[i < bytes_.size() ? i : i % bytes_.size()]; }

  // The 8 bytes from byte i, the first in the most significant bits.
  std::uint64_t word(std::size_t i) const {
    std::uint64_t w = 0;
    if (i + sizeof w <= bytes_.size()) {
      std::memcpy(&w, bytes_.data() + i, sizeof w);
      if constexpr (std::endian::native == std::endian::little) {
        w = __builtin_bswap64(w);
      }
      return w;
    }
    for (std::size_t k = 0; k < sizeof w; ++k) {
      w = w << 8 | byte(i + k);
    }
    return w;
  }

  // The first 0 bit at or after bit `at`; the circle holds one.
  std::size_t first_zero(std::size_t at) const {
    std::size_t k = at / 8;
    const unsigned used = at % 8;
    // The byte's bits before `at` count as 1 bits.
    const auto rest = static_cast<std::uint8_t>(byte(k) << used | ((1u << used) - 1));
    if (rest != 0xFF) {
      return at + static_cast<std::size_t>(std::countl_one(rest));
    }
    while (byte(++k) == 0xFF) {
    }
    return 8 * k + static_cast<std::size_t>(std::countl_one(byte(k)));
  }

  std::span<const std::uint8_t> bytes_;
};

using words::header_checksum;
using words::sector_facts;

bool sound(const sector_facts& f) {
  return f.header_found && f.checksum == header_checksum::right && f.id_decoded && f.data == 0;
}

// The data block at bit `at`; its GCR bytes also to `raw` where it is given.
void read_data_block(const track_circle& circle, std::size_t at, sector_facts& f,
                     std::span<std::uint8_t, sector_data_size> data, std::span<std::uint8_t> raw) {
  std::array<std::uint8_t, gcr::data_block_gcr_size> buffer; // written whole where it is used
  std::array<std::uint8_t, gcr::data_block_size> block;      // written whole by the decoding
  const auto gcr_bytes = circle.read(at, buffer).first<gcr::data_block_gcr_size>();
  std::copy(gcr_bytes.begin(), gcr_bytes.begin() + static_cast<std::ptrdiff_t>(raw.size()), raw.begin());
  const std::size_t invalid_at = gcr::decode_block_bytes(gcr_bytes, block);
  const auto bytes = std::span<const std::uint8_t, gcr::data_block_size>(block)
                         .subspan<gcr::data_block_data_at, sector_data_size>();
  std::copy(bytes.begin(), bytes.end(), data.begin());
  // What the drive reads of the block: the mark, the data and the checksum.
  f.data = static_cast<std::uint8_t>(
      (invalid_at <= gcr::data_block_checksum_at ? TREVOK_DATA_BAD_CODE : 0) |
      (block[0] != gcr::data_block_mark ? TREVOK_DATA_BAD_MARK : 0) |
      (block[gcr::data_block_checksum_at] != gcr::data_checksum(bytes) ? TREVOK_DATA_BAD_CHECKSUM : 0));
}

void read_track(std::span<const std::uint8_t> bytes, int track, track_facts& facts,
                std::span<std::uint8_t> data, std::span<std::uint8_t> raw) {
  facts.present = true;
  // (Found at the first byte that is not all 1 bits, a sync's length in.)
  if (std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; }) == bytes.end()) {
    facts.all_sync = true;
    facts.no_sync = true;
    return;
  }
  const track_circle circle(bytes);
  const std::vector<std::size_t> ends = circle.sync_ends();
  facts.no_sync = ends.empty();
  const int sectors = sectors_on_track(track);
  std::array<int, sector_map_1541[1]> tries{};
  for (std::size_t k = 0; k < ends.size(); ++k) {
    std::array<std::uint8_t, gcr::header_gcr_size> buffer{};
    std::array<std::int16_t, gcr::header_size> h{};
    const std::span<const std::uint8_t> header_gcr = circle.read(ends[k], buffer);
    gcr::decode_groups(header_gcr, h);
    const int sector = h[gcr::header_sector_at];
    if (h[gcr::header_mark_at] != gcr::header_mark || h[gcr::header_track_at] != track || sector < 0 ||
        sector >= sectors) {
      continue; // a data block, another track's header, or noise
    }
    sector_facts& kept = facts.sector[static_cast<std::size_t>(sector)];
    std::uint8_t& met = facts.headers_met[static_cast<std::size_t>(sector)];
    met = static_cast<std::uint8_t>(std::min(met + 1, 0xFF));
    // The first header met counts, unless it does not read and a later one does.
    if (tries[static_cast<std::size_t>(sector)]++ >= tries_per_sector || sound(kept)) {
      continue;
    }
    // Read in place where nothing was kept yet; else beside it.
    sector_facts later;
    std::array<std::uint8_t, sector_data_size> later_data; // written whole where it is used
    const auto kept_data =
        data.subspan(sector_data_size * sector_index(track, sector)).first<sector_data_size>();
    sector_facts& f = kept.header_found ? later : kept;
    f.held = true;
    f.header_found = true;
    const auto valid = [&](std::size_t i) { return h[i] >= 0; };
    f.id_decoded = valid(gcr::header_id1_at) && valid(gcr::header_id2_at);
    f.id1 = static_cast<std::uint8_t>(h[gcr::header_id1_at]);
    f.id2 = static_cast<std::uint8_t>(h[gcr::header_id2_at]);
    if (!valid(gcr::header_checksum_at) || !f.id_decoded) {
      f.checksum = header_checksum::unchecked;
    } else if ((h[gcr::header_checksum_at] ^ h[gcr::header_sector_at] ^ h[gcr::header_track_at] ^
                h[gcr::header_id2_at] ^ h[gcr::header_id1_at]) != 0) {
      f.checksum = header_checksum::wrong;
    }
    // The GCR as read, where it is kept: the header's, then the block's.
    std::array<std::uint8_t, sector_gcr_size> later_raw; // written whole where it is used
    std::span<std::uint8_t> raw_of_sector;
    if (!raw.empty()) {
      raw_of_sector = &f == &later
                          ? std::span<std::uint8_t>(later_raw)
                          : raw.subspan(sector_gcr_size * sector_index(track, sector), sector_gcr_size);
      std::copy(header_gcr.begin(), header_gcr.end(), raw_of_sector.begin());
    }
    // The data block after the next sync: around the track, the first
    // sync again where the header's is the last.
    read_data_block(circle, ends[(k + 1) % ends.size()], f, &f == &later ? later_data : kept_data,
                    raw_of_sector.empty() ? raw_of_sector : raw_of_sector.subspan(sector_header_gcr_size));
    if (&f == &later && sound(later)) {
      kept = later;
      std::copy(later_data.begin(), later_data.end(), kept_data.begin());
      if (!raw.empty()) {
        std::copy(later_raw.begin(), later_raw.end(),
                  raw.begin() + static_cast<std::ptrdiff_t>(sector_gcr_size * sector_index(track, sector)));
      }
    }
  }
}

} // namespace

std::size_t sector_index(int track, int sector) {
  return sectors_before[static_cast<std::size_t>(track)] + static_cast<std::size_t>(sector);
}

image_facts read_image(std::span<const std::uint8_t> file, bool keep_gcr) {
  image_facts facts;
  read_image(file, keep_gcr, facts);
  return facts;
}

void read_image(std::span<const std::uint8_t> file, bool keep_gcr, image_facts& facts) {
  // Nothing of the image read before: its buffers kept, emptied.
  facts.error = TREVOK_OK;
  facts.track.clear();
  facts.half_tracks.clear();
  facts.entry_fault.fill(TREVOK_OK);
  facts.data.clear();
  facts.gcr.clear();
  const auto failed = [&facts](trevok_error fault) { facts.error = fault; };
  // What the file holds of the signature must be it; then it must hold the header.
  const std::size_t held = std::min(file.size(), signature.size());
  if (!std::equal(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(held), file.begin())) {
    return failed(TREVOK_E_G64_SIGNATURE);
  }
  if (file.size() < header_size) {
    return failed(TREVOK_E_G64_TRUNCATED);
  }
  if (file[signature.size()] != version) {
    return failed(TREVOK_E_G64_VERSION);
  }
  const std::size_t entries = file[signature.size() + 1];
  if (entries > table_entries) {
    return failed(TREVOK_E_G64_ENTRIES);
  }
  if (entries == 0) {
    return failed(TREVOK_E_G64_NO_ENTRIES);
  }
  const std::size_t max_size = le(file, signature.size() + 2, 2);
  const std::size_t speeds_at = offset_table_at + entry_size * entries;
  const std::size_t tables_end = speeds_at + entry_size * entries;
  if (file.size() < tables_end) {
    return failed(TREVOK_E_G64_TRUNCATED);
  }
  const std::size_t speed_map_size = (max_size + 3) / 4;

  // Each entry on its own: one the file cannot give spoils its track alone.
  std::array<std::span<const std::uint8_t>, table_entries> bytes{};
  for (std::size_t e = 0; e < entries; ++e) {
    const std::size_t offset = le(file, offset_table_at + entry_size * e, entry_size);
    if (offset == 0) {
      continue;
    }
    const auto fault = [&]() -> trevok_error {
      if (offset > file.size() || file.size() - offset < track_length_size) {
        return TREVOK_E_G64_OFFSET;
      }
      const std::size_t length = le(file, offset, track_length_size);
      if (length == 0) {
        return TREVOK_E_G64_EMPTY_TRACK;
      }
      if (length > max_size) {
        return TREVOK_E_G64_TRACK_SIZE;
      }
      if (file.size() - offset - track_length_size < length) {
        return TREVOK_E_G64_TRACK_CUT;
      }
      // A speed map lies behind the tables, whole in the file.
      const std::size_t speed = le(file, speeds_at + entry_size * e, entry_size);
      if (speed >= speed_zones &&
          (speed < tables_end || speed > file.size() || file.size() - speed < speed_map_size)) {
        return TREVOK_E_G64_SPEED;
      }
      bytes[e] = file.subspan(offset + track_length_size, length);
      return TREVOK_OK;
    }();
    facts.entry_fault[e] = fault;
    if (fault == TREVOK_OK && e % 2 != 0) {
      facts.half_tracks.push_back(e);
    }
  }
  facts.track.assign(track_count, track_facts{});
  facts.data.assign(sector_data_size * sectors_1541, 0);
  if (keep_gcr) {
    facts.gcr.assign(sector_gcr_size * sectors_1541, 0);
  }
  for (int t = 1; t <= track_count; ++t) {
    const std::size_t e = 2 * static_cast<std::size_t>(t - 1);
    track_facts& tf = facts.track[static_cast<std::size_t>(t - 1)];
    if (!bytes[e].empty()) {
      read_track(bytes[e], t, tf, facts.data, facts.gcr);
    } else {
      tf.no_sync = true; // no flux: a track the image does not hold, or cannot give
    }
    if (tf.no_sync) {
      for (sector_facts& f : tf.sector) {
        f.no_sync = true;
      }
    }
  }
}

} // namespace trevok::g64
