#include "gcr/codes.h"
#include "gcr/gcr.h"

namespace gcr {

void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out) {
  // k0..k7 end to end, k0 in the most significant of the 40 bits.
  const std::uint64_t bits = std::uint64_t{GCR_conv_byte[in[0]]} << 30 |
                             std::uint64_t{GCR_conv_byte[in[1]]} << 20 |
                             std::uint64_t{GCR_conv_byte[in[2]]} << 10 | std::uint64_t{GCR_conv_byte[in[3]]};
  out[0] = static_cast<std::uint8_t>(bits >> 32);
  out[1] = static_cast<std::uint8_t>(bits >> 24);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 8);
  out[4] = static_cast<std::uint8_t>(bits);
}

} // namespace gcr
