// fuzz_seeds DIR G64DIR TRACKDIR: writes the fuzzers' seed corpora, made
// by the fixture builder: for the archive target a whole disk, a partial
// one, and damaged records; for the reader small G64 images of tracks 1 and
// 18 (a few sectors each, so that the fuzzer's mutations reach them), as
// trevok writes them and with a track shifted by 3 bits; for the two
// readers' comparison tracks of the drive model's making (a byte that picks
// the track, then its bytes): sound ones with syncs of 10 to 17 bits, and
// random ones.
#include "core/core.h"

#include "drive_model.h"
#include "fixture.h"
#include "fuzz_input.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: fuzz_seeds DIR G64DIR TRACKDIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const auto seed = [&](const char* name, const fixture::bytes& data, std::array<std::uint8_t, 5> cuts) {
    fixture::write_file(dir / name, fuzz_input::join(data, cuts));
  };
  fixture::sixpack_options sound;
  sound.id1 = 'A';
  sound.id2 = 'B';
  const fixture::d64 disk = fixture::patterned_d64(35);
  seed("whole", fixture::build_sixpack(disk, sound), {43, 85, 128, 170, 213});
  seed("partial", fixture::build_sixpack(fixture::patterned_d64(3), sound), {1, 2, 100, 200, 255});

  fixture::sixpack_options damaged = sound;
  damaged.stored = [](int t) { return t == 1 ? 17 : t == 2 ? 30 : t == 3 ? 0 : t == 4 ? 23 : 5; };
  damaged.edit_header = [](int t, int s, fixture::bytes& h) {
    if ((t + s) % 3 == 0) {
      h[3] = static_cast<std::uint8_t>(t + 1);
    }
    if ((t + s) % 4 == 0) {
      h[4] = 'X';
    }
  };
  fixture::bytes data = fixture::build_sixpack(fixture::patterned_d64(6), damaged);
  data[7] = 0;                    // unreadable disk ID
  data.resize(data.size() - 100); // the last record cut short
  seed("damaged", data, {10, 20, 30, 40, 50});
  seed("short", fixture::bytes(data.begin(), data.begin() + 300), {0, 0, 0, 0, 0});

  // trevok's image of the damaged archive, its tracks 1 and 18 cut to their
  // first three sectors in an image of their own.
  const std::filesystem::path g64_dir = argv[2];
  std::filesystem::create_directories(g64_dir);
  std::array<fixture::bytes, 6> parts;
  std::array<std::string, 6> names;
  trevok::core::request request;
  request.archive_name = "disk";
  for (std::size_t p = 0; p < 6; ++p) {
    parts[p] = {0x01, 0x08, 0x00};
    parts[p].insert(parts[p].end(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * p / 6),
                    data.begin() + static_cast<std::ptrdiff_t>(data.size() * (p + 1) / 6));
    names[p] = std::to_string(p + 1) + "!!disk.prg";
    request.parts[p] = {names[p], parts[p]};
  }
  static std::array<std::uint8_t, trevok::core::image_size> image;
  trevok::core::convert(request, image);
  constexpr std::size_t kept = std::size_t{3} * 360, first = 684;
  for (const unsigned shift : {0u, 3u}) {
    fixture::bytes g64(image.begin(), image.begin() + first);
    std::fill(g64.begin() + 12, g64.end(), 0);
    for (const int t : {1, 18}) {
      const std::size_t entry = 2 * static_cast<std::size_t>(t - 1);
      const auto at = static_cast<std::uint32_t>(g64.size());
      for (std::size_t b = 0; b < 4; ++b) {
        g64[12 + 4 * entry + b] = static_cast<std::uint8_t>(at >> (8 * b));
      }
      g64[348 + 4 * entry] = t == 1 ? 3 : 2;
      g64.push_back(static_cast<std::uint8_t>(kept));
      g64.push_back(static_cast<std::uint8_t>(kept >> 8));
      const std::uint8_t* track = image.data() + first + 7930 * static_cast<std::size_t>(t - 1) + 2;
      for (std::size_t i = 0; i < kept; ++i) {
        // The stream turned by `shift` bits: each byte takes the last bits of the one before it.
        const unsigned before = track[(i + kept - 1) % kept];
        g64.push_back(shift == 0 ? track[i]
                                 : static_cast<std::uint8_t>(before << (8 - shift) | track[i] >> shift));
      }
    }
    fixture::write_file(g64_dir / (shift == 0 ? "tracks" : "shifted"), g64);
  }

  // Track t is picked by a first byte of t - 1 (t - 2 above track 18).
  const std::filesystem::path track_dir = argv[3];
  std::filesystem::create_directories(track_dir);
  const auto track_seed = [&](const std::string& name, int track, const std::vector<std::uint8_t>& bytes) {
    fixture::bytes input = {static_cast<std::uint8_t>(track - (track > 18 ? 2 : 1))};
    input.insert(input.end(), bytes.begin(), bytes.end());
    fixture::write_file(track_dir / name, input);
  };
  for (std::size_t sync = 10; sync <= 17; ++sync) {
    // Three sectors' worth of track 1, turned so that its syncs begin part-way into bytes.
    track_seed("sync" + std::to_string(sync), 1, model::sound_track(1, 'A', 'B', sync, 1100, sync % 8));
  }
  std::mt19937_64 random(1541);
  for (const int track : {1, 17, 20, 30, 35}) {
    track_seed("random" + std::to_string(track), track, model::random_track(random, track, 'A', 'B'));
  }
  return 0;
}
