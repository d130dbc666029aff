// Byte comparison for the fuzzer's checks, outside its instrumentation.
#include "fuzz_same.h"

bool same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  unsigned differ = 0; // no early exit, so that the loop runs vectorised
  for (std::size_t i = 0; i < n; ++i) {
    differ |= static_cast<unsigned>(a[i] ^ b[i]);
  }
  return differ == 0;
}
