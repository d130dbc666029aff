// libFuzzer target: arbitrary bytes as archive data, split into six parts
// by its first five bytes, and converted by the core in memory, with the
// full report.  Checks what holds for every archive: the image's fixed
// layout (header, tables, track lengths, the fill behind the sectors), that
// every sector slot holds either the archive's raw bytes in the
// copied layout (exactly where the archive holds the sector whole) or the
// exact generated sector, and that the report says which.  Reads outside
// the parts are caught by the address sanitizer: each part is a buffer of
// exactly its size.
#include "fuzz_input.h"
#include "fuzz_same.h"
#include "sector_image.h"

#include "contents/contents.h"
#include "core/core.h"
#include "g64/g64.h"
#include "gcr/gcr.h"
#include "reference_gcr.h"
#include "sixpack/sixpack.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

[[noreturn]] void broken(const char* what, int track, int sector) {
  std::fprintf(stderr, "invariant broken: %s (track %d, sector %d)\n", what, track, sector);
  std::abort();
}

// Independently of the reader: where track t's record begins, or nothing
// when the archive holds no whole header area for it (or t is above 40).
std::optional<std::size_t> track_record(trevok::sixpack::archive data, int track) {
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
std::optional<std::size_t> sector_record(trevok::sixpack::archive data, std::size_t start, int sector) {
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

// The image's first 684 bytes, as its layout fixes them: the header
// ("GCR-1541", version 0, 84 entries, maximum track size 7928), each track
// t's block offset at entry 2(t-1) and its speed zone in the speed table,
// every odd entry 0.
const std::array<std::uint8_t, 684>& image_start() {
  static const std::array<std::uint8_t, 684> start = [] {
    std::array<std::uint8_t, 684> a{'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 84, 0xF8, 0x1E};
    for (std::size_t t = 1; t <= 42; ++t) {
      const std::size_t offset = 684 + 7930 * (t - 1);
      const std::size_t zone = t <= 17 ? 3 : t <= 24 ? 2 : t <= 30 ? 1 : 0;
      for (std::size_t b = 0; b < 4; ++b) {
        a[12 + 8 * (t - 1) + b] = static_cast<std::uint8_t>(offset >> (8 * b));
        a[348 + 8 * (t - 1) + b] = static_cast<std::uint8_t>(zone >> (8 * b));
      }
    }
    return a;
  }();
  return start;
}

// The frame and empty data block that every generated sector shares
// (built once, by the encoder of any data block).
const std::array<std::uint8_t, 360>& generated_frame() {
  static const std::array<std::uint8_t, 360> frame = [] {
    std::array<std::uint8_t, 360> f{};
    std::array<std::uint8_t, trevok::gcr::data_block_size> empty{};
    empty[0] = 0x07;
    test_gcr::convert_sector_to_GCR(empty, f, 1, 0, 0, 0);
    return f;
  }();
  return frame;
}

// The 10 header bytes of the generated sector of track, sector and disk
// ID, encoded group by group.
std::array<std::uint8_t, 10> generated_header(int track, int sector, const trevok::sixpack::disk_id& id) {
  const auto t = static_cast<std::uint8_t>(track), s = static_cast<std::uint8_t>(sector);
  const std::array<std::uint8_t, 8> header = {
      0x08, static_cast<std::uint8_t>(s ^ t ^ id[0] ^ id[1]), s, t, id[1], id[0], 0x0F, 0x0F};
  std::array<std::uint8_t, 10> gcr{};
  trevok::gcr::convert_4bytes_to_GCR(std::span(header).first<4>(), std::span(gcr).first<5>());
  trevok::gcr::convert_4bytes_to_GCR(std::span(header).last<4>(), std::span(gcr).last<5>());
  return gcr;
}

// True when the slot is the archive's copy.  Each piece compared where it
// lies: the copied layout's syncs, header, gap, data and trailer, or the
// generated frame around its header.
bool check_slot(trevok::sixpack::archive data, std::span<const std::uint8_t> slot, int track, int sector,
                const trevok::sixpack::disk_id& id, std::optional<std::size_t> record_start) {
  const auto record = record_start ? sector_record(data, *record_start, sector) : std::nullopt;
  static const std::array<std::uint8_t, 9> ff = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const std::array<std::uint8_t, 9> gap = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  const std::uint8_t* at = slot.data();
  bool right = false;
  if (record) {
    const std::uint8_t* r = data.data() + *record;
    right = same(at, ff.data(), 5) &&
            same(at + 5, data.data() + *record_start + 10 * static_cast<std::size_t>(sector), 10) &&
            same(at + 15, gap.data(), 9) && same(at + 24, ff.data(), 5) && same(at + 29, r + 70, 256) &&
            same(at + 285, r, 70) && same(at + 355, gap.data(), 5);
  } else {
    const auto& frame = generated_frame();
    const auto header = generated_header(track, sector, id);
    right = same(at, frame.data(), 5) && same(at + 5, header.data(), 10) &&
            same(at + 15, frame.data() + 15, frame.size() - 15);
  }
  if (!right) {
    broken(record ? "copied sector differs" : "generated sector differs", track, sector);
  }
  return record.has_value();
}

// One track's block as this input's image must hold it: its length, every
// sector slot the archive's copy or the generated sector as the report says,
// the fill behind the sectors.  Every byte of the block is checked, so a
// byte left from the track or the input before is found.
void check_track(trevok::sixpack::archive data, const std::uint8_t* block, int track,
                 const trevok::sixpack::disk_id& id, const trevok_track& report) {
  const int zone = track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
  const int lengths[] = {6250, 6666, 7142, 7692};
  if ((block[0] | block[1] << 8) != lengths[zone]) {
    broken("track length", track, 0);
  }
  const int sectors = ref::sectors_on(track);
  static const std::array<std::uint8_t, trevok::g64::track_block_size> all_ff = [] {
    std::array<std::uint8_t, trevok::g64::track_block_size> a{};
    a.fill(0xFF);
    return a;
  }();
  const std::size_t fill_at = 2 + 360 * static_cast<std::size_t>(sectors);
  if (!same(block + fill_at, all_ff.data(), trevok::g64::track_block_size - fill_at)) {
    broken("fill behind the sectors", track, sectors);
  }
  const std::optional<std::size_t> start = track_record(data, track);
  for (int s = 0; s < sectors; ++s) {
    const bool copied =
        check_slot(data, std::span<const std::uint8_t>(block + 2 + 360 * static_cast<std::size_t>(s), 360),
                   track, s, id, start);
    const trevok_sector& r = report.sector[s];
    if ((r.source == TREVOK_COPIED) != copied || (r.reason == TREVOK_HELD) != copied) {
      broken("report disagrees with the slot", track, s);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const fuzz_input::parts parts = fuzz_input::split(input, size);
  static const std::array<std::string, 6> names = {"1!!a.prg", "2!!a.prg", "3!!a.prg",
                                                   "4!!a.prg", "5!!a.prg", "6!!a.prg"};
  // The contents (D64, directory) on every other input, the JSON report on
  // one in 16: they cost more than the conversion, and a few inputs
  // cover them.
  const bool contents = (size & 1) != 0;
  const bool json = (size & 15) == 1;
  const trevok::sixpack::archive data = parts.data;
  trevok::sixpack::disk_id id = {0x11, 0x22, 0x33};
  const bool id_read = trevok::sixpack::read_disk_id(data, id);
  // One result for every input, refilled: its sector and D64 buffers keep
  // their capacity (and so their pages) from one input to the next.
  static trevok::core::result c;
  if (json) {
    // The whole conversion as the C library asks for it: each part in a
    // buffer of its own, exactly its size, prefix included, joined by the
    // core, into one image for every such input, never filled again:
    // every one of its bytes is checked against what this input's image
    // must hold, so a byte the conversion left as the last input's is
    // found wherever it matters.
    std::array<std::unique_ptr<std::uint8_t[]>, 6> files;
    trevok::core::request request;
    request.archive_name = "a";
    request.findings = true;
    request.contents = contents;
    request.json = json;
    for (std::size_t p = 0; p < 6; ++p) {
      const std::size_t n = parts.cuts[p + 1] - parts.cuts[p];
      files[p].reset(new std::uint8_t[n + 3]);
      files[p][0] = 0x01;
      files[p][1] = 0x08;
      files[p][2] = static_cast<std::uint8_t>(p);
      std::memcpy(files[p].get() + 3, parts.data.data() + parts.cuts[p], n);
      request.parts[p] = {names[p], {files[p].get(), n + 3}};
    }
    static std::array<std::uint8_t, trevok::g64::image_size> image = [] {
      std::array<std::uint8_t, trevok::g64::image_size> a{};
      a.fill(0xA5);
      return a;
    }();
    trevok::core::convert(request, image, c);
    if (c.error != TREVOK_OK) {
      broken("conversion failed", 0, 0);
    }
    if (!same(image.data(), image_start().data(), image_start().size())) {
      broken("header or tables", 0, 0);
    }
    for (int track = 1; track <= trevok::g64::track_count; ++track) {
      check_track(data, image.data() + trevok::g64::track_block_offset(track), track, id,
                  c.report.track[track - 1]);
    }
  } else {
    // Track by track, as the command line converts, each track's block
    // laid over the last one's and checked before the next (the archive
    // data itself a buffer of exactly its size).
    trevok::core::joined_request request;
    request.archive_name = "a";
    for (std::size_t p = 0; p < 6; ++p) {
      request.names[p] = names[p];
      request.lengths[p] = parts.cuts[p + 1] - parts.cuts[p] + 3;
    }
    request.archive = data;
    request.findings = true;
    request.contents = contents;
    request.json = false;
    trevok::core::track_by_track steps(request, std::move(c));
    if (steps.so_far().error != TREVOK_OK) {
      broken("conversion failed", 0, 0);
    }
    std::array<std::uint8_t, trevok::core::image_start_size> start_bytes;
    trevok::core::image_start(start_bytes);
    if (!same(start_bytes.data(), image_start().data(), image_start().size())) {
      broken("header or tables", 0, 0);
    }
    static std::array<std::uint8_t, trevok::core::track_block_size> block = [] {
      std::array<std::uint8_t, trevok::core::track_block_size> a{};
      a.fill(0xA5);
      return a;
    }();
    for (int track = 1; track <= trevok::g64::track_count; ++track) {
      steps.next_track(block);
      check_track(data, block.data(), track, id, steps.so_far().report.track[track - 1]);
    }
    c = steps.finish();
  }
  if (c.report.id_read != (id_read ? 1 : 0) || c.report.id1 != id[0] || c.report.id2 != id[1]) {
    broken("disk ID in the report", 0, 0);
  }
  // What is on the disk: a D64 of 35 or 40 tracks, with or without its
  // error table, and a listing that ends as every listing does.
  const std::size_t d64_size = c.d64.size();
  const std::string end = " BLOCKS FREE.\n";
  if (contents && ((d64_size != 174848 && d64_size != 175531 && d64_size != 196608 && d64_size != 197376) ||
                   c.listing.size() < end.size() ||
                   c.listing.compare(c.listing.size() - end.size(), end.size(), end) != 0)) {
    broken("D64 or listing", 0, 0);
  }
  // The directory reader on the input itself as a D64, so that the chain's
  // links, the names and the error table are the fuzzer's own.
  // (A buffer of each size for every input, exactly its size, the input
  // laid over it again and again.)
  static std::vector<std::uint8_t> plain(174848), with_table(175531), none;
  std::vector<std::uint8_t>& d64 = size == 0 ? none : (input[0] & 1) != 0 ? with_table : plain;
  // (Laid once, then what is laid copied behind itself, doubling: the
  // input over and over in a few copies, however short it is.)
  std::size_t laid = std::min(size, d64.size());
  if (laid != 0) {
    std::memcpy(d64.data(), input, laid);
  }
  while (laid < d64.size()) {
    const std::size_t more = std::min(laid, d64.size() - laid);
    std::memcpy(d64.data() + laid, d64.data(), more);
    laid += more;
  }
  const trevok::contents::directory dir = trevok::contents::read_directory(d64, 35);
  // Every chain, the directory's and each file's, holds a sector of the
  // disk at most once.
  const auto once_each = [](const auto& sectors, const auto& where) {
    std::set<std::pair<int, int>> seen;
    for (const auto& at : sectors) {
      const auto [t, s] = where(at);
      if (t < 1 || t > 35 || s < 0 || s >= ref::sectors_on(t) || !seen.emplace(t, s).second) {
        broken("a chain off the disk or holding a sector twice", t, s);
      }
    }
  };
  once_each(dir.chain, [](const trevok::contents::chain_sector& cs) {
    return std::pair{cs.track, cs.sector};
  });
  for (const trevok::contents::chain_sector& cs : dir.chain) {
    for (const trevok::contents::entry& e : cs.entries) {
      once_each(e.file.blocks, [](const trevok::contents::block& b) {
        return std::pair<int, int>{b.track, b.sector};
      });
    }
  }
  const std::string listing = trevok::core::listing_text(dir);
  for (const char ch : listing) {
    if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || static_cast<unsigned char>(ch) > 0x7E) {
      broken("a byte without a printable form in the listing", 0, 0);
    }
  }
  return 0;
}
