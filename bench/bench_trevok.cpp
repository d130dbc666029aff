// Speed of the codec, the two sector images and a whole disk, each beside
// a floor measured in the same run: memcpy of the same output bytes.
// Progress text goes to /dev/null, the results to standard error.
#include "fixture.h"
#include "g64/g64.h"
#include "gcr/gcr.h"
#include "sixpack/sixpack.h"
#include "trevok.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr std::size_t groups = 4096;

std::vector<std::uint8_t> some_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  return v;
}

void memcpy_floor(benchmark::State& state, std::size_t bytes) {
  const std::vector<std::uint8_t> from = some_bytes(bytes);
  std::vector<std::uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EncodeGroups(benchmark::State& state) {
  const std::vector<std::uint8_t> in = some_bytes(groups * 4);
  std::vector<std::uint8_t> out(groups * 5);
  for (auto _ : state) {
    for (std::size_t g = 0; g < groups; ++g) {
      gcr::convert_4bytes_to_GCR(gcr::group_data(in.data() + 4 * g, 4),
                                 std::span<std::uint8_t, 5>(out.data() + 5 * g, 5));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups));
}

void BM_DecodeGroups(benchmark::State& state) {
  const std::vector<std::uint8_t> plain = some_bytes(groups * 4);
  std::vector<std::uint8_t> in(groups * 5), out(groups * 4);
  for (std::size_t g = 0; g < groups; ++g) {
    gcr::convert_4bytes_to_GCR(gcr::group_data(plain.data() + 4 * g, 4),
                               std::span<std::uint8_t, 5>(in.data() + 5 * g, 5));
  }
  for (auto _ : state) {
    int all = 1;
    for (std::size_t g = 0; g < groups; ++g) {
      all &= gcr::convert_4bytes_from_GCR(gcr::group(in.data() + 5 * g, 5),
                                          std::span<std::uint8_t, 4>(out.data() + 4 * g, 4));
    }
    benchmark::DoNotOptimize(all);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups));
}

void BM_GroupsFloor(benchmark::State& state) { memcpy_floor(state, groups * 5); }

void BM_GeneratedSector(benchmark::State& state) {
  std::array<std::uint8_t, 260> block{};
  std::array<std::uint8_t, 360> out{};
  for (auto _ : state) {
    gcr::build_empty_data_block(block);
    gcr::convert_sector_to_GCR(block, out, 18, 7, 'A', 'B');
    benchmark::DoNotOptimize(out.data());
  }
}

const std::vector<std::uint8_t>& disk_archive() {
  static const std::vector<std::uint8_t> archive = [] {
    fixture::sixpack_options o;
    o.id1 = 'A';
    o.id2 = 'B';
    return fixture::build_sixpack(fixture::patterned_d64(40), o);
  }();
  return archive;
}

void BM_CopiedSector(benchmark::State& state) {
  std::array<std::uint8_t, 360> out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sixpack::convert_GCR_sector(disk_archive(), out, 1, 7, 'A', 'B'));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SectorFloor(benchmark::State& state) { memcpy_floor(state, 360); }

// A whole 40-track disk into its 333744 image bytes, in memory.
void BM_WholeDisk(benchmark::State& state) {
  std::vector<std::uint8_t> image(g64::image_size);
  for (auto _ : state) {
    sixpack::disk_id id{};
    sixpack::read_sixpack_id(disk_archive(), id);
    const auto header = g64::build_header();
    std::memcpy(image.data(), header.data(), header.size());
    const auto offsets = g64::build_offset_table();
    const auto speeds = g64::build_speed_table();
    for (std::size_t i = 0; i < g64::table_entries; ++i) {
      for (std::size_t b = 0; b < 4; ++b) {
        image[g64::offset_table_at + 4 * i + b] = static_cast<std::uint8_t>(offsets[i] >> (8 * b));
        image[g64::speed_table_at + 4 * i + b] = static_cast<std::uint8_t>(speeds[i] >> (8 * b));
      }
    }
    for (int t = 1; t <= g64::track_count; ++t) {
      trevok::build_track(disk_archive(), t, id,
                          g64::track_block(image.data() + g64::track_block_offset(t), g64::track_block_size));
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g64::image_size));
}

void BM_WholeDiskFloor(benchmark::State& state) { memcpy_floor(state, g64::image_size); }

BENCHMARK(BM_EncodeGroups);
BENCHMARK(BM_DecodeGroups);
BENCHMARK(BM_GroupsFloor);
BENCHMARK(BM_GeneratedSector);
BENCHMARK(BM_CopiedSector);
BENCHMARK(BM_SectorFloor);
BENCHMARK(BM_WholeDisk);
BENCHMARK(BM_WholeDiskFloor);

} // namespace

int main(int argc, char** argv) {
  // The conversion prints its progress as it goes; that goes to /dev/null,
  // and the report to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
