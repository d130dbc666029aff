#include "gcr/codes.h"
#include "gcr/gcr.h"

namespace gcr {

int convert_4bytes_from_GCR(group in, std::span<std::uint8_t, group_data_size> out) {
  const unsigned b0 = in[0], b1 = in[1], b2 = in[2], b3 = in[3], b4 = in[4];
  const std::array<unsigned, 8> k = {
      b0 >> 3,
      (b0 & 0x07) << 2 | b1 >> 6,
      (b1 >> 1) & 0x1F,
      (b1 & 0x01) << 4 | b2 >> 4,
      (b2 & 0x0F) << 1 | b3 >> 7,
      (b3 >> 2) & 0x1F,
      (b3 & 0x03) << 3 | b4 >> 5,
      b4 & 0x1F,
  };
  // Byte i from codes 2i and 2i + 1: stored only once both are known to be
  // valid, the bytes in order, so a failure leaves the later ones untouched.
  const auto store = [&](std::size_t i) {
    const int high = GCR_decode[k[2 * i]];
    if (high == invalid_code) {
      return false;
    }
    const int low = GCR_decode[k[2 * i + 1]];
    if (low == invalid_code) {
      return false;
    }
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
    return true;
  };
  return (store(0) && store(1) && store(2) && store(3)) ? 1 : -1;
}

} // namespace gcr
