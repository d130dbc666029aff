// libFuzzer target: arbitrary bytes as archive data, split into six part
// files by its first five bytes, loaded, and converted track by track into
// an image in memory.  Checks what holds for every archive: the image's
// fixed layout, and that every sector slot holds either the archive's raw
// bytes in the copied layout (exactly where the archive holds the sector
// whole) or the exact generated sector.  Reads outside the archive data are
// caught by the address sanitizer: the loader allocates exactly its size.
#include "fuzz_input.h"
#include "fuzz_same.h"

#include "g64/g64.h"
#include "gcr/gcr.h"
#include "reference_gcr.h"
#include "sixpack/sixpack.h"
#include "trevok.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string work_dir;

[[noreturn]] void broken(const char* what, int track, int sector) {
  std::fprintf(stderr, "invariant broken: %s (track %d, sector %d)\n", what, track, sector);
  std::abort();
}

// Independently of the reader: where track t's record begins, or nothing
// when the archive holds no whole header area for it (or t is above 40).
std::optional<std::size_t> track_record(sixpack::archive data, int track) {
  if (track > 40) {
    return std::nullopt;
  }
  std::size_t at = 0;
  for (int t = 1; t < track; ++t) {
    if (data.size() < at + 256) {
      return std::nullopt;
    }
    at += 256 + 326 * std::size_t{data[at + 255]};
  }
  if (data.size() < at + 256) {
    return std::nullopt;
  }
  return at;
}

// Where sector s's 326-byte record lies in the record at `start`, or
// nothing when it is not held whole.
std::optional<std::size_t> sector_record(sixpack::archive data, std::size_t start, int sector) {
  const int count = data[start + 255];
  if (sector >= count || count > 24) {
    return std::nullopt;
  }
  const std::vector<int> order = ref::storage_order(count);
  std::size_t position = 0;
  while (order[position] != sector) {
    ++position;
  }
  const std::size_t record = start + 256 + 326 * position;
  if (record + 326 > data.size()) {
    return std::nullopt;
  }
  return record;
}

// The generated sectors of the last disk ID seen, built once per ID.
const std::array<std::uint8_t, 360>& generated(int track, int sector, const sixpack::disk_id& id) {
  static std::vector<std::array<std::uint8_t, 360>> cache(43 * 21);
  static sixpack::disk_id cached_id = {1, 1, 1};
  if (id != cached_id) {
    std::array<std::uint8_t, gcr::data_block_size> empty{};
    empty[0] = 0x07;
    for (int t = 1; t <= 42; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        gcr::convert_sector_to_GCR(empty, cache[static_cast<std::size_t>(t * 21 + s)], t, s, id[0], id[1]);
      }
    }
    cached_id = id;
  }
  return cache[static_cast<std::size_t>(track * 21 + sector)];
}

void check_slot(sixpack::archive data, std::span<const std::uint8_t> slot, int track, int sector,
                const sixpack::disk_id& id, std::optional<std::size_t> record_start) {
  const auto record = record_start ? sector_record(data, *record_start, sector) : std::nullopt;
  std::array<std::uint8_t, 360> expected{};
  if (record) {
    std::memset(expected.data(), 0xFF, 5);
    std::memcpy(expected.data() + 5, data.data() + *record_start + 10 * static_cast<std::size_t>(sector), 10);
    std::memset(expected.data() + 15, 0x55, 9);
    std::memset(expected.data() + 24, 0xFF, 5);
    std::memcpy(expected.data() + 29, data.data() + *record + 70, 256);
    std::memcpy(expected.data() + 285, data.data() + *record, 70);
    std::memset(expected.data() + 355, 0x55, 5);
  } else {
    expected = generated(track, sector, id);
  }
  if (!same(expected.data(), slot.data(), expected.size())) {
    broken(record ? "copied sector differs" : "generated sector differs", track, sector);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/trevok-fuzz-XXXXXX";
  const char* base = std::getenv("TREVOK_FUZZ_DIR");
  std::string dir = base != nullptr ? std::string(base) + "/trevok-fuzz-XXXXXX" : pattern;
  if (mkdtemp(dir.data()) == nullptr) {
    std::abort();
  }
  work_dir = dir;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  return 0;
}

namespace {

// Part files are named from the archive name as a whole, so the conversion
// runs inside the work directory; the fuzzer's own paths stay as given.
struct in_work_dir {
  std::filesystem::path before = std::filesystem::current_path();
  in_work_dir() { std::filesystem::current_path(work_dir); }
  ~in_work_dir() { std::filesystem::current_path(before); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const in_work_dir here;
  const fuzz_input::parts parts = fuzz_input::split(input, size);
  fuzz_input::write_parts(parts, "a");

  // The run's own steps, with the track blocks kept in memory: load (the
  // buffer is exactly the archive data), read the ID, build every track.
  const sixpack::archive data = sixpack::load_sixpack("a");
  if (data.size() != parts.data.size() || std::memcmp(data.data(), parts.data.data(), data.size()) != 0) {
    broken("archive data", 0, 0);
  }
  sixpack::disk_id id = {0x11, 0x22, 0x33};
  sixpack::read_sixpack_id(data, id);
  if (id[2] != 0) {
    broken("disk ID not terminated", 0, 0);
  }

  static std::array<std::uint8_t, g64::track_block_size> block;
  for (int track = 1; track <= g64::track_count; ++track) {
    block.fill(0xA5);
    trevok::build_track(data, track, id, block);
    const int zone = track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
    const int lengths[] = {6250, 6666, 7142, 7692};
    if ((block[0] | block[1] << 8) != lengths[zone]) {
      broken("track length", track, 0);
    }
    const int sectors = ref::sectors_on(track);
    static const std::array<std::uint8_t, g64::track_block_size> all_ff = [] {
      std::array<std::uint8_t, g64::track_block_size> a{};
      a.fill(0xFF);
      return a;
    }();
    const std::size_t fill_at = 2 + 360 * static_cast<std::size_t>(sectors);
    if (!same(block.data() + fill_at, all_ff.data(), block.size() - fill_at)) {
      broken("fill behind the sectors", track, sectors);
    }
    const std::optional<std::size_t> start = track_record(data, track);
    for (int s = 0; s < sectors; ++s) {
      check_slot(data,
                 std::span<const std::uint8_t>(block.data() + 2 + 360 * static_cast<std::size_t>(s), 360),
                 track, s, id, start);
    }
  }
  return 0;
}
