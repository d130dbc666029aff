#include "sixpack/sixpack.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

namespace sixpack {

std::uint32_t archive_len = 0;

namespace {

[[noreturn]] void fail(const char* message, const std::string& file = {}) {
  std::fflush(stdout);
  std::fprintf(stderr, message, file.c_str());
  std::exit(-1);
}

struct open_part {
  std::FILE* file;
  std::uint64_t length; // the whole file, prefix included
};

open_part open_and_measure(const std::string& file_name) {
  std::FILE* file = std::fopen(file_name.c_str(), "rb");
  if (file == nullptr) {
    fail("Cannot open Sixpack file %s.\n", file_name);
  }
  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    end = std::ftell(file);
  }
  if (end < 0) { // no length to be had: a pipe, a directory
    std::fclose(file);
    fail("Cannot open Sixpack file %s.\n", file_name);
  }
  return {file, static_cast<std::uint64_t>(end)};
}

} // namespace

std::string part_file_name(int part, const std::string& name) {
  return std::to_string(part) + "!!" + name + ".prg";
}

archive load_sixpack(const std::string& name, void (*between_passes)()) {
  // First pass: measure.  The total is kept as the archive's unsigned 32-bit
  // count; a part shorter than its prefix lowers it, and may wrap it.  The
  // buffer is sized by what the parts really hold, so that no such total makes
  // it huge, and nothing is ever stored past it.
  archive_len = 0;
  std::uint64_t capacity = 0;
  for (int part = 1; part <= part_count; ++part) {
    const std::string file_name = part_file_name(part, name);
    const open_part p = open_and_measure(file_name);
    archive_len += static_cast<std::uint32_t>(p.length) - static_cast<std::uint32_t>(part_prefix_size);
    if (p.length > part_prefix_size) {
      capacity += p.length - part_prefix_size;
    }
    std::printf("%s: %5u bytes\n", file_name.c_str(), static_cast<unsigned>(p.length));
    std::fclose(p.file);
  }
  std::printf("%s: %u bytes\n", name.c_str(), static_cast<unsigned>(archive_len));

  if (capacity > std::numeric_limits<std::uint32_t>::max()) {
    fail("Cannot allocate memory.\n");
  }
  // Held to the end of the process; left uninitialised, every byte of it is
  // read from a part below before anything looks at it.
  static std::unique_ptr<std::uint8_t[]> buffer;
  buffer.reset(new (std::nothrow) std::uint8_t[capacity]);
  if (buffer == nullptr) {
    fail("Cannot allocate memory.\n");
  }

  if (between_passes != nullptr) {
    between_passes();
  }

  // Second pass: read each part's content straight to its place.
  std::uint64_t stored = 0;
  for (int part = 1; part <= part_count; ++part) {
    const std::string file_name = part_file_name(part, name);
    const open_part p = open_and_measure(file_name);
    if (p.length == part_prefix_size) {
      fail("Error: File too short!\n");
    }
    // Shorter than its prefix, or more than the room the first pass found:
    // the parts do not add up to what was measured.
    if (p.length < part_prefix_size || p.length - part_prefix_size > capacity - stored) {
      fail("Error: File ended too soon!\n");
    }
    const std::size_t content = static_cast<std::size_t>(p.length - part_prefix_size);
    if (std::fseek(p.file, static_cast<long>(part_prefix_size), SEEK_SET) != 0 ||
        std::fread(buffer.get() + stored, 1, content, p.file) < content) {
      fail("Error: File ended too soon!\n");
    }
    stored += content;
    std::fclose(p.file);
  }
  // A part that shrank between the passes leaves the end of the buffer unread.
  if (stored != archive_len) {
    fail("Error: File ended too soon!\n");
  }
  return {buffer.get(), archive_len};
}

} // namespace sixpack
