#include "gcr/codes.h"
#include "gcr/gcr.h"

namespace gcr {

void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out) {
  encode_group(in.data(), out.data());
}

} // namespace gcr
