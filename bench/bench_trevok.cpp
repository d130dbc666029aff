// Speed of the codec, the two sector images and a whole disk through the
// core, each beside a floor measured in the same run: memcpy of the same
// output bytes.
#include "contents/contents.h"
#include "core/core.h"
#include "dat/dat.h"
#include "fixture.h"
#include "g64/g64.h"
#include "gcr/gcr.h"
#include "job/job.h"
#include "sector_image.h"
#include "sixpack/sixpack.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

// A group is 4 plain bytes against 5 code bytes, so one pass covers 16384 plain and 20480 coded
// bytes. The encode and decode benchmarks and BM_GroupsFloor share this count, so their times per
// pass can be set side by side.
constexpr std::size_t groups = 4096;

// The pattern depends on the index alone, so two runs time the same input. It wraps at a byte: 11,
// 48, 85 and so on, with index 7 giving 270, stored as 14. As 37 is odd, 256 different values pass
// before it repeats.
std::vector<std::uint8_t> some_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  return v;
}

// Both buffers are made before the loop, so their allocation and filling stay out of the measured
// time.
void memcpy_floor(benchmark::State& state, std::size_t bytes) {
  const std::vector<std::uint8_t> from = some_bytes(bytes);
  std::vector<std::uint8_t> to(bytes);
  for ([[maybe_unused]] auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Nothing reads the copy, so the compiler could drop the memcpy. Giving away the pointer and
    // then declaring memory touched makes it carry out the writes in each pass.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EncodeGroups(benchmark::State& state) {
  const std::vector<std::uint8_t> in = some_bytes(groups * 4);
  std::vector<std::uint8_t> out(groups * 5);
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t g = 0; g < groups; ++g) {
      // Source and target advance at different steps: group 3 reads plain bytes 12 to 15 and
      // writes code bytes 15 to 19.
      trevok::gcr::convert_4bytes_to_GCR(trevok::gcr::group_data(in.data() + 4 * g, 4),
                                         std::span<std::uint8_t, 5>(out.data() + 5 * g, 5));
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts groups, while BM_GroupsFloor reports bytes, so compare the two by time per
  // pass and not by their rate columns.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups));
}

void BM_DecodeGroups(benchmark::State& state) {
  const std::vector<std::uint8_t> plain = some_bytes(groups * 4);
  std::vector<std::uint8_t> in(groups * 5), out(groups * 4);
  // The input is encoded here, before timing starts, so that the decoder works on real codes and
  // the encoder's cost is left out.
  for (std::size_t g = 0; g < groups; ++g) {
    trevok::gcr::convert_4bytes_to_GCR(trevok::gcr::group_data(plain.data() + 4 * g, 4),
                                       std::span<std::uint8_t, 5>(in.data() + 5 * g, 5));
  }
  for ([[maybe_unused]] auto _ : state) {
    // The return values are folded into one number, which a single 0 turns to 0. Passing it to
    // DoNotOptimize below keeps the decoder's checking part of the measured work.
    int all = 1;
    for (std::size_t g = 0; g < groups; ++g) {
      all &= trevok::gcr::convert_4bytes_from_GCR(trevok::gcr::group(in.data() + 5 * g, 5),
                                                  std::span<std::uint8_t, 4>(out.data() + 4 * g, 4));
    }
    benchmark::DoNotOptimize(all);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups));
}

void BM_GroupsFloor(benchmark::State& state) { memcpy_floor(state, groups * 5); }

// One sector's data block: its 325 bytes of codes into the mark, the data,
// the checksum and what the drive would find wrong.
void BM_DecodeDataBlock(benchmark::State& state) {
  std::array<std::uint8_t, trevok::gcr::data_block_size> plain{};
  const std::vector<std::uint8_t> data = some_bytes(plain.size());
  std::copy(data.begin(), data.end(), plain.begin());
  std::array<std::uint8_t, trevok::gcr::data_block_gcr_size> raw{};
  // The 325 code bytes are 65 groups of 5, made from 65 groups of 4, or 260 plain bytes.
  for (std::size_t g = 0; g < plain.size() / 4; ++g) {
    trevok::gcr::convert_4bytes_to_GCR(trevok::gcr::group_data(plain.data() + 4 * g, 4),
                                       std::span<std::uint8_t, 5>(raw.data() + 5 * g, 5));
  }
  std::array<std::uint8_t, trevok::gcr::sector_data_size> out{};
  for ([[maybe_unused]] auto _ : state) {
    // The address of the input is given away before the decode, so the compiler can't treat these
    // unchanging bytes as known and decode them once for all passes.
    benchmark::DoNotOptimize(raw.data());
    benchmark::DoNotOptimize(trevok::gcr::decode_data_block(raw, out));
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts the coded bytes that go in, not the data bytes that come out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

void BM_GeneratedSector(benchmark::State& state) {
  std::array<std::uint8_t, 360> out{};
  for ([[maybe_unused]] auto _ : state) {
    trevok::gcr::empty_sector_image(out, 18, 7, 'A', 'B');
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_GeneratedSectorEncoded(benchmark::State& state) {
  std::array<std::uint8_t, 260> block{};
  std::array<std::uint8_t, 360> out{};
  for ([[maybe_unused]] auto _ : state) {
    // The plain block is built again in each pass, so its cost counts too. The sector's arguments
    // equal those of BM_GeneratedSector, which makes the two times comparable.
    test_gcr::build_empty_data_block(block);
    test_gcr::convert_sector_to_GCR(block, out, 18, 7, 'A', 'B');
    benchmark::DoNotOptimize(out.data());
  }
}

// Built on the first call and kept until the program ends, so references and views into it stay
// valid. The benchmarks call it before their loops, which keeps the building out of the measured
// time.
const std::vector<std::uint8_t>& disk_archive() {
  static const std::vector<std::uint8_t> archive = [] {
    fixture::sixpack_options o;
    // BM_CopiedSector makes its header_key from the same two ids, so a change here must be made
    // there as well.
    o.id1 = 'A';
    o.id2 = 'B';
    return fixture::build_sixpack(fixture::patterned_d64(40), o);
  }();
  return archive;
}

void BM_CopiedSector(benchmark::State& state) {
  std::array<std::uint8_t, 360> out{};
  const trevok::sixpack::archive data = disk_archive();
  // The track's record is looked up once, outside the loop. What gets timed is the search for one
  // sector within it and the framing of that sector.
  const auto record = trevok::sixpack::find_track_record(data, 1);
  const trevok::sixpack::header_key key('A', 'B'); // once a disk, as the core makes it
  for ([[maybe_unused]] auto _ : state) {
    const trevok::sixpack::sector_found found = trevok::sixpack::find_sector(data, record, 1, 7, key);
    trevok::gcr::frame_sector(out, found.header.first<trevok::gcr::header_gcr_size>(), found.on_track);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SectorFloor(benchmark::State& state) { memcpy_floor(state, 360); }

// A whole 40-track disk into its 333744 image bytes, in memory: the six
// parts as a front end hands them in, through the core.
const std::array<std::vector<std::uint8_t>, 6>& disk_parts() {
  static const std::array<std::vector<std::uint8_t>, 6> parts = [] {
    std::array<std::vector<std::uint8_t>, 6> p;
    const auto& data = disk_archive();
    for (std::size_t i = 0; i < 6; ++i) {
      // Three bytes stand before a part's share of the archive: 0x01, 0x08 and the part's index
      // counted from 0, so the part named 1!!d.prg carries 0.
      p[i] = {0x01, 0x08, static_cast<std::uint8_t>(i)};
      // Multiplying before dividing makes one part end where the next begins, with nothing lost to
      // rounding. An archive of 100 bytes would be cut at 0, 16, 33, 50, 66, 83 and 100.
      p[i].insert(p[i].end(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * i / 6),
                  data.begin() + static_cast<std::ptrdiff_t>(data.size() * (i + 1) / 6));
    }
    return p;
  }();
  return parts;
}

// The image buffer and the request are set up once and used again in each pass, so the time is
// that of the conversion and of making and freeing its result.
void whole_disk(benchmark::State& state, bool findings) {
  std::vector<std::uint8_t> image(trevok::g64::image_size);
  static const std::array<std::string, 6> names = {"1!!d.prg", "2!!d.prg", "3!!d.prg",
                                                   "4!!d.prg", "5!!d.prg", "6!!d.prg"};
  trevok::core::request request;
  // This is the archive's part of the file names above: the "d" between "1!!" and ".prg".
  request.archive_name = "d";
  request.findings = findings;
  for (std::size_t i = 0; i < 6; ++i) {
    request.parts[i] = {names[i], disk_parts()[i]};
  }
  for ([[maybe_unused]] auto _ : state) {
    const trevok::core::result c =
        trevok::core::convert(request, trevok::core::image(image.data(), image.size()));
    benchmark::DoNotOptimize(c.out.data());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trevok::g64::image_size));
}

// The same, with the parts' contents already back to back, as the command
// line reads them: no joining copy.
void BM_WholeDiskJoined(benchmark::State& state) {
  std::vector<std::uint8_t> image(trevok::g64::image_size);
  trevok::core::joined_request request;
  request.archive_name = "d";
  request.names = {"1!!d.prg", "2!!d.prg", "3!!d.prg", "4!!d.prg", "5!!d.prg", "6!!d.prg"};
  for (std::size_t i = 0; i < 6; ++i) {
    // These are the lengths of the part files with their three leading bytes, while the archive
    // below holds the shares alone. The six lengths therefore add up to 18 more than the archive's
    // size.
    request.lengths[i] = disk_parts()[i].size();
  }
  request.archive = disk_archive();
  for ([[maybe_unused]] auto _ : state) {
    const trevok::core::result c =
        trevok::core::convert(request, trevok::core::image(image.data(), image.size()));
    benchmark::DoNotOptimize(c.out.data());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trevok::g64::image_size));
}

void BM_WholeDisk(benchmark::State& state) { whole_disk(state, false); }

// trevok's image of the whole disk read back as a drive reads it, with and
// without the D64, the directory and the JSON report.
void read_image(benchmark::State& state, bool contents) {
  // The image is made by the first benchmark that gets here and shared by both. The conversion
  // that makes it runs before the loop and isn't timed.
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> out(trevok::g64::image_size);
    static const std::array<std::string, 6> names = {"1!!d.prg", "2!!d.prg", "3!!d.prg",
                                                     "4!!d.prg", "5!!d.prg", "6!!d.prg"};
    trevok::core::request request;
    request.archive_name = "d";
    for (std::size_t i = 0; i < 6; ++i) {
      request.parts[i] = {names[i], disk_parts()[i]};
    }
    trevok::core::convert(request, trevok::core::image(out.data(), out.size()));
    return out;
  }();
  for ([[maybe_unused]] auto _ : state) {
    // The third value asks for the contents, which is the whole difference between the two
    // benchmarks that call this.
    const trevok::core::result c = trevok::core::read_g64({"d.g64", image, contents});
    benchmark::DoNotOptimize(c.out.data());
    benchmark::DoNotOptimize(c.d64.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trevok::g64::image_size));
}
void BM_ReadG64(benchmark::State& state) { read_image(state, false); }
void BM_ReadG64WithContents(benchmark::State& state) { read_image(state, true); }
void BM_WholeDiskWithFindings(benchmark::State& state) { whole_disk(state, true); }

void BM_WholeDiskFloor(benchmark::State& state) { memcpy_floor(state, trevok::g64::image_size); }

// The files out of a real disk of 40 tracks (tests/fixtures/forty.d64,
// 170,300 bytes of files), each file's SHA-1 and the content fingerprint:
// what --extract adds to a conversion before it writes.
void BM_ExtractFiles(benchmark::State& state) {
  // The path is joined from two adjacent string literals, so TREVOK_FIXTURES must be defined as a
  // quoted literal.
  static const fixture::d64 disk = fixture::read_d64(TREVOK_FIXTURES "/forty.d64", 40);
  for ([[maybe_unused]] auto _ : state) {
    // The directory must outlive the files taken out by it, as they point back into it. Being
    // declared first, it is destroyed last.
    const trevok::contents::directory dir = trevok::contents::read_directory(disk.data, 40);
    const std::vector<trevok::contents::file> files = trevok::contents::extract_files(disk.data, 40, dir);
    for (const trevok::contents::file& f : files) {
      // The hash text is a temporary that lives to the end of this statement, long enough for its
      // pointer to be used.
      benchmark::DoNotOptimize(trevok::job::sha1_hex(f.bytes).data());
    }
    benchmark::DoNotOptimize(trevok::job::sha1_hex(trevok::contents::fingerprint_bytes(files)).data());
  }
}

// A Logiqx DAT of 100,000 games, a rom each, read (at most 0.5 s).
void BM_DatLoad100k(benchmark::State& state) {
  static const std::string dat = [] {
    std::string x = "<?xml version=\"1.0\"?>\n<datafile><header><name>Bench</name></header>\n";
    char line[512];
    for (int i = 0; i < 100000; ++i) {
      // The lines differ so that the catalogue gets 100000 distinct roms: the odd multiplier,
      // wrapping at 32 bits, gives no two of them the same CRC. Game 4 has size 174849 and an MD5
      // of 31 zeros and a 4. A line is about 250 characters, well within the buffer, so the count
      // returned is the length really written.
      const int n =
          std::snprintf(line, sizeof line,
                        "<game name=\"Game %d (1985)(Publisher)\"><description>Game %d</description>"
                        "<rom name=\"Game %d (1985)(Publisher).d64\" size=\"%d\" crc=\"%08x\" "
                        "md5=\"%032x\" sha1=\"%040x\"/></game>\n",
                        i, i, i, 174848 + i % 3, i * 2654435761u, i, i);
      x.append(line, static_cast<std::size_t>(n));
    }
    return x + "</datafile>\n";
  }();
  for ([[maybe_unused]] auto _ : state) {
    // A new catalogue for each pass puts its growth and its release into the measured time.
    trevok::dat::catalogue c;
    const auto failed = trevok::dat::read(
        "bench.dat", std::span(reinterpret_cast<const std::uint8_t*>(dat.data()), dat.size()), c);
    // A read that failed or stopped short would look fast, so it is reported as an error instead
    // of a time.
    if (failed || c.roms.size() != 100000) {
      state.SkipWithError("the DAT did not read");
    }
    benchmark::DoNotOptimize(c.by_size.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dat.size()));
}

// The order here is the order of the printed table, which puts floors close to the work they are
// compared with.
BENCHMARK(BM_EncodeGroups);
BENCHMARK(BM_DecodeGroups);
BENCHMARK(BM_GroupsFloor);
BENCHMARK(BM_DecodeDataBlock);
BENCHMARK(BM_GeneratedSector);
BENCHMARK(BM_GeneratedSectorEncoded);
BENCHMARK(BM_CopiedSector);
BENCHMARK(BM_SectorFloor);
BENCHMARK(BM_WholeDiskJoined);
BENCHMARK(BM_WholeDisk);
BENCHMARK(BM_WholeDiskWithFindings);
BENCHMARK(BM_WholeDiskFloor);
BENCHMARK(BM_ReadG64);
BENCHMARK(BM_ReadG64WithContents);
BENCHMARK(BM_ExtractFiles);
BENCHMARK(BM_DatLoad100k)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of using BENCHMARK_MAIN so that the reporter can be chosen: a table without
// colours, with results and errors both on standard output.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cout);
  reporter.SetErrorStream(&std::cout);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
