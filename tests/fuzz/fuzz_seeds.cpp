// fuzz_seeds DIR: writes the fuzzer's seed corpus, made by the fixture
// builder: a whole disk, a partial one, and damaged records.
#include "fixture.h"
#include "fuzz_input.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds DIR\n", stderr);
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
  return 0;
}
