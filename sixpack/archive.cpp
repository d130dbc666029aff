// The six part files joined into the archive data, and their names.
#include "sixpack/sixpack.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

namespace trevok::sixpack {

namespace {

// Both directions share these two pieces: part_file_name writes them, and part_of takes its
// offsets from their sizes. The ending must stay in lower case, because part_of lowers the letters
// of a file's ending before comparing.
constexpr std::string_view part_mark = "!!";
constexpr std::string_view part_ending = ".prg";

} // namespace

std::string part_file_name(int part, const std::string& name) {
#ifdef _WIN32
  const std::size_t sep = name.find_last_of("/\\");
#else
  const std::size_t sep = name.find_last_of('/');
#endif
  // With no separator the whole name is the last component. For "games/disk" sep is 5 and base is
  // 6, so "games/" is copied first and "disk" goes behind the mark.
  const std::size_t base = sep == std::string::npos ? 0 : sep + 1;
  const std::string number = std::to_string(part);
  std::string file;
  file.reserve(name.size() + number.size() + part_mark.size() + part_ending.size());
  file.append(name, 0, base).append(number).append(part_mark).append(name, base).append(part_ending);
  return file;
}

std::optional<part_named> part_of(std::string_view file_name) {
  constexpr std::size_t number_size = 1;
  constexpr std::size_t name_at = number_size + part_mark.size();
  // The shortest name let through has 3 + 1 + 4 = 8 characters, as in "1!!a.prg". The size test
  // must come first: it keeps the index and both substr calls within the name.
  if (file_name.size() < name_at + 1 + part_ending.size() || file_name[0] < '1' ||
      file_name[0] > static_cast<char>('0' + part_count) ||
      file_name.substr(number_size, part_mark.size()) != part_mark) {
    return std::nullopt;
  }
  const std::string_view ending = file_name.substr(file_name.size() - part_ending.size());
  // The ending was cut to the size of part_ending, so both ranges have 4 characters. Only A to Z
  // are lowered, by hand, so the locale plays no part.
  if (!std::equal(ending.begin(), ending.end(), part_ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
      })) {
    return std::nullopt;
  }
  // "3!!disk.PRG" has 11 characters: part 3, then 11 - 3 - 4 = 4 characters from offset 3, "disk",
  // and the ending ".PRG" in its own case.
  return part_named{file_name[0] - '0',
                    file_name.substr(name_at, file_name.size() - name_at - part_ending.size()), ending};
}

std::uint32_t archive_len_of(const std::array<std::uint64_t, part_count>& lengths) {
  std::uint32_t total = 0;
  for (const std::uint64_t length : lengths) {
    // Unsigned arithmetic makes the wrap well defined: a length of 2 adds 2^32 - 1, which takes
    // one off the total. Lengths 2, 13, 3, 3, 3, 3 give 9 here, but 10 in content_size.
    total += static_cast<std::uint32_t>(length) - static_cast<std::uint32_t>(part_prefix_size);
  }
  return total;
}

std::uint64_t content_size(const std::array<std::uint64_t, part_count>& lengths) {
  std::uint64_t capacity = 0;
  for (const std::uint64_t length : lengths) {
    // Raising a short length to the prefix size before subtracting makes it count as 0; otherwise
    // it would wrap to a huge 64-bit number.
    capacity += std::max<std::uint64_t>(length, part_prefix_size) - part_prefix_size;
  }
  return capacity;
}

trevok_error join_outcome(const std::array<std::uint64_t, part_count>& lengths) {
  // The total is tested before the single parts, so a set that is too large gives this error even
  // when one of its parts is also short.
  if (content_size(lengths) > std::numeric_limits<std::uint32_t>::max()) {
    return TREVOK_E_NO_MEMORY;
  }
  // Part by part, in order: a part of its prefix alone holds nothing, one
  // shorter than its prefix ends before its content begins.
  for (const std::uint64_t length : lengths) {
    if (length == part_prefix_size) {
      return TREVOK_E_PART_TOO_SHORT;
    }
    if (length < part_prefix_size) {
      return TREVOK_E_PART_ENDED;
    }
  }
  return TREVOK_OK;
}

joined join_parts(const part_contents& parts) {
  joined j;
  std::array<std::uint64_t, part_count> lengths{};
  for (std::size_t p = 0; p < part_count; ++p) {
    lengths[p] = parts[p].size();
  }
  // Set before the outcome is looked at, so a failed join still carries the count, with empty
  // data.
  j.archive_len = archive_len_of(lengths);
  j.error = join_outcome(lengths);
  if (j.error != TREVOK_OK) {
    return j;
  }
  try {
    // Reserving everything here means the inserts below need no further allocation, so running out
    // of memory shows inside this try.
    j.data.reserve(static_cast<std::size_t>(content_size(lengths)));
  } catch (const std::bad_alloc&) {
    j.error = TREVOK_E_NO_MEMORY;
    return j;
  }
  // Every part holds content now, and the total fits the 32-bit count: the
  // data is archive_len bytes.
  for (const auto& part : parts) {
    j.data.insert(j.data.end(), part.begin() + static_cast<std::ptrdiff_t>(part_prefix_size), part.end());
  }
  return j;
}

} // namespace trevok::sixpack
