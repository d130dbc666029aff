// Byte comparison for the fuzzer's checks, outside its instrumentation.
#include "fuzz_same.h"

#include <cstring>

bool same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // Eight bytes at a time, with no early exit, so that the loop runs
  // vectorised; then the bytes that are left.
  std::uint64_t differ = 0;
  std::size_t i = 0;
  for (; i + sizeof differ <= n; i += sizeof differ) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    differ |= x ^ y;
  }
  for (; i < n; ++i) {
    differ |= static_cast<std::uint64_t>(a[i] ^ b[i]);
  }
  return differ == 0;
}
