// trevok: converts a Sixpack archive of a 1541 disk into a G64 image.
//
// The run: banner, options, names; load the six parts; read the disk ID;
// create the image, write its header and tables; then for each track 1 to 42
// lay every sector into the track block, copied raw from the archive where it
// holds the sector and generated as a formatted, empty sector elsewhere, and
// write the block.  The exit status is -1 at every end.
#include "g64/g64.h"
#include "gcr/gcr.h"
#include "sixpack/sixpack.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "trevok.h"

namespace {

constexpr int exit_status = -1;

// "%d" of a sector number, without the cost of a format: it is printed for
// every sector.
void print_number(int n) {
  char text[12] = {};
  const char* end = std::to_chars(text, text + sizeof text, n).ptr;
  for (const char* c = text; c != end; ++c) {
    std::fputc(*c, stdout);
  }
}

} // namespace

namespace trevok {

std::uint8_t id_byte(const char* text) {
  // Automatic base, clamped to the signed 32-bit range, then the low 8 bits.
  const long long value = std::clamp<long long>(std::strtoll(text, nullptr, 0), INT32_MIN, INT32_MAX);
  return static_cast<std::uint8_t>(value & 0xFF);
}

std::string image_name_for(const std::string& archive_name) {
#ifdef _WIN32
  constexpr std::string_view separators = "/\\";
#else
  constexpr std::string_view separators = "/";
#endif
  const std::size_t last_sep = archive_name.find_last_of(separators);
  const std::size_t base = (last_sep == std::string::npos) ? 0 : last_sep + 1;
  const std::size_t dot = archive_name.rfind('.');
  // Only a dot inside the last component, and not one that begins it.
  if (dot != std::string::npos && dot > base) {
    return archive_name.substr(0, dot) + ".g64";
  }
  return archive_name + ".g64";
}

void build_track(sixpack::archive data, int track, const sixpack::disk_id& id, g64::track_block block) {
  std::printf("\nTrack: %2d - Sector: ", track);
  g64::prepare_track_block(block, track);
  std::array<std::uint8_t, gcr::data_block_size> empty_block{};
  const std::optional<std::size_t> record = sixpack::find_track_record(data, track);
  const int sectors = g64::sectors_on_track(track);
  for (int s = 0; s < sectors; ++s) {
    print_number(s);
    gcr::build_empty_data_block(empty_block);
    const auto slot = g64::sector_slot(block, s);
    if (!record || sixpack::copy_GCR_sector(data, *record, slot, track, s, id[0], id[1]) == 0) {
      gcr::convert_sector_to_GCR(empty_block, slot, track, s, id[0], id[1]);
    }
  }
}

void convert(const std::string& archive_name, const std::string& image_name, sixpack::disk_id& id) {
  const sixpack::archive data = sixpack::load_sixpack(archive_name);
  sixpack::read_sixpack_id(data, id);

  const g64::image_file image = g64::create_image(image_name);
  if (image == g64::no_image) {
    std::fflush(stdout);
    std::fprintf(stderr, "Cannot open G64 image %s.\n", image_name.c_str());
    std::exit(exit_status);
  }
  if (g64::write_image_start(image)) {
    std::array<std::uint8_t, g64::track_block_size> block{};
    for (int track = 1; track <= g64::track_count; ++track) {
      build_track(data, track, id, block);
      if (!g64::write_track_block(image, block)) {
        break;
      }
    }
  }
  g64::close_image(image);
}

} // namespace trevok

#ifndef TREVOK_NO_MAIN
namespace {

constexpr double version = 0.14;

[[noreturn]] void usage() {
  std::fflush(stdout);
  std::fputs("Wrong number of arguments.\nUsage: trevok Sixpack [g64image]\n\n", stderr);
  std::exit(exit_status);
}

} // namespace

int main(int argc, char** argv) {
  std::printf("\ntrevok is a small stand-alone converter to create a G64 GCR image out\n"
              "of a Sixpack 1541 disk archive. Free software, without any warranty.\n"
              "Version %.2f\n\n",
              version);

  sixpack::disk_id id = {0, 0, 0};
  int arg = 1;
  while (arg < argc && argv[arg][0] == '-') {
    if (argv[arg][1] != 'i' || argc - arg < 3) {
      usage();
    }
    id = {trevok::id_byte(argv[arg + 1]), trevok::id_byte(argv[arg + 2]), 0};
    std::printf("ID: %s\n", reinterpret_cast<const char*>(id.data()));
    arg += 3;
  }

  const int names = argc - arg;
  if (names != 1 && names != 2) {
    usage();
  }
  const std::string archive_name = argv[arg];
  const std::string image_name =
      (names == 2) ? std::string(argv[arg + 1]) : trevok::image_name_for(archive_name);

  trevok::convert(archive_name, image_name, id);
  return exit_status;
}
#endif
