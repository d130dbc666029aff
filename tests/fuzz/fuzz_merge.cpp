// libFuzzer target: two to four reads of one disk cut from the fuzzer's
// bytes, merged.  Byte 0 says how many reads (2 + b % 3), byte 1 what each
// is (two bits a read: an archive, a G64 image trevok makes of that
// archive, a D64 of that size-fitted data); the first half of the rest is
// the disk all reads share, the second half, cut in shares, each read's
// own damage laid over it.  Checks what holds for every merge: reads of two
// disks are refused with a message and the image untouched; otherwise
// every sector's choice names a read of the merge or none as it should,
// a sound choice comes from a read sound there, and the D64 has a size a
// D64 has.  Reads outside the buffers are caught by the address sanitizer.
#include "core/core.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace core = trevok::core;

[[noreturn]] void broken(const char* what, std::size_t sector) {
  std::fprintf(stderr, "invariant broken: %s (sector %zu)\n", what, sector);
  std::abort();
}

constexpr std::size_t d64_35 = 174848, d64_35_errors = 175531;

struct one_read {
  std::string name;
  core::read_kind kind = core::read_kind::archive;
  core::result c;
  std::vector<std::uint8_t> image;
};

// The six parts of archive data, in equal shares, each behind its prefix.
core::result convert(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& image) {
  std::array<std::vector<std::uint8_t>, core::part_count> files;
  std::array<std::string, core::part_count> names;
  core::request r;
  r.archive_name = "fuzz";
  r.sectors = true;
  for (std::size_t p = 0; p < core::part_count; ++p) {
    files[p] = {0x01, 0x08, 0x00};
    files[p].insert(files[p].end(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * p / 6),
                    data.begin() + static_cast<std::ptrdiff_t>(data.size() * (p + 1) / 6));
    names[p] = std::to_string(p + 1) + "!!fuzz.prg";
    r.parts[p] = {names[p], files[p]};
  }
  image.assign(core::image_size, 0);
  return core::convert(r, core::image(image.data(), core::image_size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t n = 2 + input[0] % 3;
  const std::uint8_t kinds = input[1];
  const std::span<const std::uint8_t> rest(input + 2, size - 2);
  const std::size_t shared = rest.size() / 2;
  const std::span<const std::uint8_t> base = rest.first(shared);
  const std::span<const std::uint8_t> damage = rest.subspan(shared);

  std::vector<one_read> reads(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::uint8_t> data(base.begin(), base.end());
    const auto own = damage.subspan(damage.size() * i / n, damage.size() / n);
    for (std::size_t k = 0; k < own.size() && k < data.size(); ++k) {
      data[(k * 7919 + i * 104729) % data.size()] ^= own[k];
    }
    one_read& r = reads[i];
    r.name = "read" + std::to_string(i + 1);
    switch ((kinds >> (2 * i)) & 3) {
    case 1: { // a G64 image of the archive, read as a drive does
      std::vector<std::uint8_t> image;
      if (convert(data, image).error != TREVOK_OK) {
        return 0;
      }
      r.kind = core::read_kind::g64;
      core::image_request request{r.name, image};
      request.gcr = true;
      r.c = core::read_g64(request);
      break;
    }
    case 2: { // the bytes as a D64, cut or filled to its size
      data.resize((data.size() & 1) != 0 ? d64_35_errors : d64_35, 0);
      r.kind = core::read_kind::d64;
      r.c = core::read_d64({r.name, data, true, false});
      break;
    }
    default: r.c = convert(data, r.image); break;
    }
    if (r.c.error != TREVOK_OK) {
      return 0;
    }
  }
  std::vector<core::merge_input> inputs;
  inputs.reserve(n);
  for (const one_read& r : reads) {
    inputs.push_back({r.name, r.kind, &r.c, r.image});
  }
  std::vector<std::uint8_t> image(core::image_size, 0x5A);
  const core::merge_result m =
      core::merge(inputs, core::image(image.data(), core::image_size), (size & 1) != 0);
  if (m.error != TREVOK_OK) {
    if (m.error != TREVOK_E_NOT_SAME_DISK || m.err.find("Not the same disk: ") != 0 ||
        std::any_of(image.begin(), image.end(), [](std::uint8_t b) { return b != 0x5A; })) {
      broken("a refusal", 0);
    }
    return 0;
  }
  const std::size_t d = m.disk.d64.size();
  if (d != d64_35 && d != d64_35_errors && d != 196608 && d != 197376) {
    broken("D64 size", 0);
  }
  if (m.sector.size() != trevok::contents::d64_sectors(m.disk.d64_tracks)) {
    broken("sectors of the merge", 0);
  }
  std::size_t k = 0;
  for (int t = 1; t <= m.disk.d64_tracks; ++t) {
    for (int s = 0; s < trevok::g64::sectors_on_track(t); ++s, ++k) {
      const core::merge_choice& c = m.sector[k];
      const bool from_none = c.how == TREVOK_MERGE_VOTED || c.how == TREVOK_MERGE_MISSING;
      if (from_none != (c.input < 0) || c.input >= static_cast<int>(n)) {
        broken("the read a sector came from", k);
      }
      const bool sound =
          c.how == TREVOK_MERGE_SOUND || c.how == TREVOK_MERGE_CONTESTED || c.how == TREVOK_MERGE_VOTED;
      if (sound != (c.error == TREVOK_SECTOR_OK)) {
        broken("a sound choice's error byte", k);
      }
      if ((c.how == TREVOK_MERGE_SOUND || c.how == TREVOK_MERGE_CONTESTED) &&
          reads[static_cast<std::size_t>(c.input)].c.report.track[t - 1].sector[s].error !=
              TREVOK_SECTOR_OK) {
        broken("a sound sector from a read not sound there", k);
      }
    }
  }
  return 0;
}
