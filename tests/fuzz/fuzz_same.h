// Byte comparison for the fuzzer's checks, outside its instrumentation.
#ifndef TREVOK_TESTS_FUZZ_SAME_H
#define TREVOK_TESTS_FUZZ_SAME_H

#include <cstddef>
#include <cstdint>

// Byte comparison for the fuzzer's checks, built without instrumentation:
// it reads only the fuzzer's own buffers.
bool same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

#endif
