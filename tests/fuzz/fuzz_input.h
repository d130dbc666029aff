// The fuzzer's input format: five bytes that say where parts 2 to 6 begin
// (each a fraction, in 256ths, of the archive data), then the archive data.
// Every part gets at least one byte of content behind its 3-byte prefix, so
// that the parts always join and the conversion runs to its end.
#ifndef TREVOK_TESTS_FUZZ_INPUT_H
#define TREVOK_TESTS_FUZZ_INPUT_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace fuzz_input {

inline constexpr std::size_t split_bytes = 5;

struct parts {
  std::vector<std::uint8_t> data;    // the archive data, parts back to back
  std::array<std::size_t, 7> cuts{}; // part p holds data[cuts[p-1], cuts[p])
};

inline parts split(const std::uint8_t* input, std::size_t size) {
  parts p;
  const std::size_t header = std::min(size, split_bytes);
  p.data.assign(input + header, input + size);
  while (p.data.size() < 6) {
    p.data.push_back(0);
  }
  std::array<std::size_t, 5> at{};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t fraction = i < header ? input[i] : 51 * (i + 1);
    at[i] = p.data.size() * fraction / 256;
  }
  std::sort(at.begin(), at.end());
  // Nudge the cuts apart so that no part is empty.
  p.cuts[0] = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    p.cuts[i + 1] = std::clamp(at[i], p.cuts[i] + 1, p.data.size() - (5 - i));
  }
  p.cuts[6] = p.data.size();
  return p;
}

inline std::vector<std::uint8_t> join(const std::vector<std::uint8_t>& data,
                                      const std::array<std::uint8_t, 5>& fractions) {
  std::vector<std::uint8_t> input(fractions.begin(), fractions.end());
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

} // namespace fuzz_input

#endif
