#include "gcr/codes.h"
#include "gcr/gcr.h"

#include <algorithm>

namespace gcr {

void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out) {
  const auto code = [&](std::size_t k) -> unsigned {
    const unsigned byte = in[k / 2];
    return GCR_conv_data[(k % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
  };
  const unsigned k0 = code(0), k1 = code(1), k2 = code(2), k3 = code(3);
  const unsigned k4 = code(4), k5 = code(5), k6 = code(6), k7 = code(7);
  out[0] = static_cast<std::uint8_t>(k0 << 3 | k1 >> 2);
  out[1] = static_cast<std::uint8_t>((k1 & 0x03) << 6 | k2 << 1 | k3 >> 4);
  out[2] = static_cast<std::uint8_t>((k3 & 0x0F) << 4 | k4 >> 1);
  out[3] = static_cast<std::uint8_t>((k4 & 0x01) << 7 | k5 << 2 | k6 >> 3);
  out[4] = static_cast<std::uint8_t>((k6 & 0x07) << 5 | k7);
}

} // namespace gcr
