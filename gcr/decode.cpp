// The decoding side of the 1541 group code: groups, sector headers and data
// blocks as an archive holds them, whatever it holds.
#include "gcr/codes.h"
#include "gcr/gcr.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The vector decoder of data blocks: x86-64, where the compiler can build
// for AVX2 beside the baseline and ask the processor whether it has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TREVOK_GCR_VECTORS
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace trevok::gcr {

namespace {

// The four 10-bit code pairs of a group, data byte 0's first.
struct pairs {
  unsigned p[group_data_size];
};

pairs split(const std::uint8_t* in) {
  const std::uint64_t bits = std::uint64_t{in[0]} << 32 | std::uint64_t{in[1]} << 24 |
                             std::uint64_t{in[2]} << 16 | std::uint64_t{in[3]} << 8 | std::uint64_t{in[4]};
  return {{static_cast<unsigned>(bits >> 30) & 0x3FF, static_cast<unsigned>(bits >> 20) & 0x3FF,
           static_cast<unsigned>(bits >> 10) & 0x3FF, static_cast<unsigned>(bits) & 0x3FF}};
}

// The same from one 8-byte load, where 3 more bytes follow the group.
pairs split_loaded(const std::uint8_t* in) {
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  const std::uint64_t bits = word >> 24;
  return {{static_cast<unsigned>(bits >> 30) & 0x3FF, static_cast<unsigned>(bits >> 20) & 0x3FF,
           static_cast<unsigned>(bits >> 10) & 0x3FF, static_cast<unsigned>(bits) & 0x3FF}};
}

// Group g of the `size` bytes at in.
pairs split_at(const std::uint8_t* in, std::size_t size, std::size_t g) {
  constexpr std::size_t load = sizeof(std::uint64_t);
  return group_size * g + load <= size ? split_loaded(in + group_size * g) : split(in + group_size * g);
}

// Bytes stored in order, each once both its codes are known to be valid, so
// a failure leaves the later ones untouched.
bool decode_group(const std::uint8_t* in, std::uint8_t* out) {
  const pairs k = split(in);
  for (std::size_t i = 0; i < group_data_size; ++i) {
    const int byte = GCR_decode_byte[k.p[i]];
    if (byte < 0) {
      return false;
    }
    out[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

} // namespace

int convert_4bytes_from_GCR(group in, std::span<std::uint8_t, group_data_size> out) {
  return decode_group(in.data(), out.data()) ? 1 : -1;
}

void decode_header(std::span<const std::uint8_t, header_gcr_size> raw, header_bytes& h) {
  // Both groups looked up whole, a byte from each pair of codes; a pair
  // that is not two codes reads as -1 and makes its group invalid.
  const pairs first = split(raw.data());
  const pairs second = split(raw.data() + group_size);
  int invalid_first = 0;
  int invalid_second = 0;
  unsigned valid = 0;
  for (std::size_t i = 0; i < group_data_size; ++i) {
    const int a = GCR_decode_byte[first.p[i]];
    const int b = GCR_decode_byte[second.p[i]];
    invalid_first |= a;
    invalid_second |= b;
    valid |= (a >= 0 ? 1u : 0u) << i | (b >= 0 ? 1u : 0u) << (group_data_size + i);
    h.bytes[i] = static_cast<std::uint8_t>(a);
    h.bytes[group_data_size + i] = static_cast<std::uint8_t>(b);
  }
  h.first_valid = invalid_first >= 0;
  h.second_valid = invalid_second >= 0;
  h.valid = static_cast<std::uint8_t>(valid);
}

namespace {

std::size_t decode_block_one_by_one(std::span<const std::uint8_t, data_block_gcr_size> raw,
                                    std::span<std::uint8_t, data_block_size> block) {
  // Every pair looked up, none skipped; a byte that is not two codes is
  // 0x00 with bit 15 set in the table, so one OR over all of them says
  // whether any is.  Each group but the last has 3 more bytes behind it:
  // one 8-byte load.  On a little-endian machine each byte goes out as the
  // low half of a 2-byte store, whose high half the next byte's store
  // overwrites (the block's last group, stored byte by byte, overwrites
  // the one byte stored beyond the groups before it).
  constexpr std::size_t groups = data_block_size / group_data_size;
  const auto store = [&](std::size_t at, std::uint16_t entry, bool last) {
    if constexpr (std::endian::native == std::endian::little) {
      if (!last) {
        std::memcpy(block.data() + at, &entry, sizeof entry);
        return;
      }
    }
    block[at] = static_cast<std::uint8_t>(entry);
  };
  const auto decode = [&](std::size_t g, const pairs& k, bool last) {
    std::uint16_t any = 0;
    for (std::size_t i = 0; i < group_data_size; ++i) {
      const std::uint16_t entry = GCR_decode_block_byte[k.p[i]];
      store(group_data_size * g + i, entry, last);
      any |= entry;
    }
    return any;
  };
  std::uint16_t invalid = 0;
  for (std::size_t g = 0; g + 1 < groups; ++g) {
    invalid |= decode(g, split_loaded(raw.data() + group_size * g), false);
  }
  invalid |= decode(groups - 1, split(raw.data() + group_size * (groups - 1)), true);
  if ((invalid & not_two_codes) == 0) {
    return data_block_size;
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const pairs k = split_at(raw.data(), raw.size(), g);
    for (std::size_t i = 0; i < group_data_size; ++i) {
      if ((GCR_decode_block_byte[k.p[i]] & not_two_codes) != 0) {
        return group_data_size * g + i;
      }
    }
  }
  return data_block_size;
}

#ifdef TREVOK_GCR_VECTORS
// Two groups a step in the halves of one 256-bit register (x86-64 with
// AVX2), the block's last three groups one by one.  In each half, the
// group's 8 codes are made 16-bit words: the two bytes code k lies in, as
// one big-endian word, shifted right by multiplying (the k-th code begins
// at bit 5k of the group's 40).  Each code's nibble is looked up in the
// two halves of the 32-entry table, 0x80 where it is no code; two nibbles
// a byte.  A block with any invalid code is decoded again one by one, for
// the 0x00 bytes and the place of the first.
constexpr std::size_t vector_groups = 62; // each step's two 16-byte loads stay in the block

// The nibble of each 5-bit code, 0x80 where it is no code.
constexpr std::array<std::uint8_t, 32> code_nibbles = [] {
  std::array<std::uint8_t, 32> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<std::uint8_t>(GCR_decode[c] < 0 ? 0x80 : GCR_decode[c]);
  }
  return table;
}();

__attribute__((target("avx2"))) std::size_t
decode_block_vectors(std::span<const std::uint8_t, data_block_gcr_size> raw,
                     std::span<std::uint8_t, data_block_size> block) {
  // Code k's two bytes (low byte of the word first), and the multiplier
  // that shifts it right by 11 - (5k mod 8).
  const __m256i words = _mm256_setr_epi8(1, 0, 1, 0, 2, 1, 2, 1, 3, 2, 4, 3, 4, 3, 5, 4, //
                                         1, 0, 1, 0, 2, 1, 2, 1, 3, 2, 4, 3, 4, 3, 5, 4);
  const __m256i shifts = _mm256_setr_epi16(32, 1024, 128, 4096, 512, 64, 2048, 256, //
                                           32, 1024, 128, 4096, 512, 64, 2048, 256);
  const __m256i low_codes =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code_nibbles.data())));
  const __m256i high_codes = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(code_nibbles.data() + 16)));
  const __m256i code_mask = _mm256_set1_epi16(0x1F);
  const __m256i high_bit = _mm256_set1_epi8(0x10);
  const __m256i two_nibbles = _mm256_set1_epi16(0x0110); // high nibble times 16, low times 1
  const __m256i firsts = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
  int invalid = 0;
  for (std::size_t g = 0; g < vector_groups; g += 2) {
    const std::uint8_t* in = raw.data() + group_size * g;
    const __m256i both =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + group_size)), 1);
    const __m256i codes16 =
        _mm256_and_si256(_mm256_mulhi_epu16(_mm256_shuffle_epi8(both, words), shifts), code_mask);
    const __m256i codes = _mm256_packus_epi16(codes16, codes16);
    const __m256i nibbles =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(low_codes, codes), _mm256_shuffle_epi8(high_codes, codes),
                           _mm256_cmpeq_epi8(_mm256_and_si256(codes, high_bit), high_bit));
    invalid |= _mm256_movemask_epi8(nibbles);
    const __m256i bytes16 = _mm256_maddubs_epi16(nibbles, two_nibbles);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes16, bytes16), firsts);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block.data() + group_data_size * g),
                     _mm256_castsi256_si128(bytes));
  }
  std::uint16_t rest = 0;
  for (std::size_t g = vector_groups; g < data_block_size / group_data_size; ++g) {
    const pairs k = split(raw.data() + group_size * g);
    for (std::size_t i = 0; i < group_data_size; ++i) {
      const std::uint16_t entry = GCR_decode_block_byte[k.p[i]];
      block[group_data_size * g + i] = static_cast<std::uint8_t>(entry);
      rest |= entry;
    }
  }
  if (invalid != 0 || (rest & not_two_codes) != 0) {
    return decode_block_one_by_one(raw, block);
  }
  return data_block_size;
}

// The 1 bits at the end of each byte and at the start of the next, 32
// bytes a step: each byte's count looked up by its nibbles (the other
// nibble's count, plus 4, where the first is all ones), and the count of
// the next byte's leading ones looked up for the trailing ones that make
// nine with them.
__attribute__((target("avx2"))) std::size_t first_long_run_vectors(std::span<const std::uint8_t> bytes,
                                                                   std::size_t from) {
  constexpr std::size_t step = 32;
  const __m256i trailing = _mm256_setr_epi8(0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, //
                                            0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4);
  const __m256i trailing_after_4 = _mm256_setr_epi8(4, 5, 4, 6, 4, 5, 4, 7, 4, 5, 4, 6, 4, 5, 4, 8, //
                                                    4, 5, 4, 6, 4, 5, 4, 7, 4, 5, 4, 6, 4, 5, 4, 8);
  const __m256i leading = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 4, //
                                           0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 4);
  const __m256i leading_after_4 = _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 8, //
                                                   4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 8);
  const __m256i nine_less = _mm256_setr_epi8(9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, //
                                             9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  std::size_t i = from;
  for (; bytes.size() - i > step; i += step) { // the step's bytes and the one after them
    const __m256i these = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + i + 1));
    const __m256i low = _mm256_and_si256(these, nibble);
    const __m256i ends = _mm256_blendv_epi8(
        _mm256_shuffle_epi8(trailing, low),
        _mm256_shuffle_epi8(trailing_after_4, _mm256_and_si256(_mm256_srli_epi16(these, 4), nibble)),
        _mm256_cmpeq_epi8(low, nibble));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(next, 4), nibble);
    const __m256i starts =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(leading, high),
                           _mm256_shuffle_epi8(leading_after_4, _mm256_and_si256(next, nibble)),
                           _mm256_cmpeq_epi8(high, nibble));
    const auto short_runs = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_shuffle_epi8(nine_less, starts), ends)));
    if (short_runs != ~std::uint32_t{0}) {
      return i + static_cast<std::size_t>(std::countr_one(short_runs));
    }
  }
  return i;
}

// Whether the processor has AVX2 and the system keeps the upper halves of
// its vector registers, asked of the processor itself when a decoder first
// needs to know: in a virtual machine each question traps to the host, a
// few microseconds, so a run that decodes nothing asks none (the compiler's
// own check asks a dozen at every start).
bool vectors_usable() {
  static const bool usable = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) {
      return false;
    }
    __cpuid(1, a, b, c, d);
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
      return false;
    }
    unsigned saved = 0, high = 0; // the register state the system saves: XMM and YMM both
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
    if ((saved & 0x6) != 0x6) {
      return false;
    }
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
  }();
  return usable;
}
#endif

} // namespace

std::size_t decode_block_bytes(std::span<const std::uint8_t, data_block_gcr_size> raw,
                               std::span<std::uint8_t, data_block_size> block) {
#ifdef TREVOK_GCR_VECTORS
  if (vectors_usable()) {
    return decode_block_vectors(raw, block);
  }
#endif
  return decode_block_one_by_one(raw, block);
}

std::size_t first_long_run([[maybe_unused]] std::span<const std::uint8_t> bytes, std::size_t from) {
#ifdef TREVOK_GCR_VECTORS
  if (vectors_usable() && from < bytes.size()) {
    return first_long_run_vectors(bytes, from);
  }
#endif
  return from;
}

std::uint8_t data_checksum(std::span<const std::uint8_t, sector_data_size> data) {
  // Eight bytes at a time, then the eight folded into one.
  std::uint64_t words = 0;
  for (std::size_t i = 0; i < sector_data_size; i += sizeof words) {
    std::uint64_t w = 0;
    std::memcpy(&w, data.data() + i, sizeof w);
    words ^= w;
  }
  words ^= words >> 32;
  words ^= words >> 16;
  words ^= words >> 8;
  return static_cast<std::uint8_t>(words);
}

std::uint8_t decode_data_block(std::span<const std::uint8_t, data_block_gcr_size> raw,
                               std::span<std::uint8_t, sector_data_size> data) {
  // A byte whose codes are not both valid is stored as 0x00; it marks the
  // block where it lies in the bytes a drive reads, up to the checksum.
  std::array<std::uint8_t, data_block_size> block; // written whole by the decoding
  const bool invalid = decode_block_bytes(raw, block) <= data_block_checksum_at;
  const auto bytes =
      std::span<const std::uint8_t, data_block_size>(block).subspan<data_block_data_at, sector_data_size>();
  std::copy(bytes.begin(), bytes.end(), data.begin());
  std::uint8_t findings = 0;
  if (invalid) {
    findings |= TREVOK_DATA_BAD_CODE;
  }
  if (block[0] != data_block_mark) {
    findings |= TREVOK_DATA_BAD_MARK;
  }
  if (block[data_block_checksum_at] != data_checksum(bytes)) {
    findings |= TREVOK_DATA_BAD_CHECKSUM;
  }
  return findings;
}

void decode_groups(std::span<const std::uint8_t> raw, std::span<std::int16_t> out) {
  const std::size_t groups = std::min(raw.size() / group_size, out.size() / group_data_size);
  std::int16_t* bytes = out.data();
  for (std::size_t g = 0; g < groups; ++g, bytes += group_data_size) {
    const pairs k = split_at(raw.data(), raw.size(), g);
    bytes[0] = GCR_decode_byte[k.p[0]];
    bytes[1] = GCR_decode_byte[k.p[1]];
    bytes[2] = GCR_decode_byte[k.p[2]];
    bytes[3] = GCR_decode_byte[k.p[3]];
  }
}

} // namespace trevok::gcr
