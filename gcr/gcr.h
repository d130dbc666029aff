// The 1541 group code (GCR) and the layout of one sector on a track.
//
// The drive never writes a data byte as it is: each nibble becomes a 5-bit
// code, so 4 data bytes take 5 bytes on the surface (a GCR group).  The eight
// codes k0..k7 of bytes d0..d3 (high nibble first, d0 first) are packed most
// significant bit first:
//
//     GCR byte 0   k0[4..0] k1[4..2]
//     GCR byte 1   k1[1..0] k2[4..0] k3[4]
//     GCR byte 2   k3[3..0] k4[4..1]
//     GCR byte 3   k4[0]    k5[4..0] k6[4..3]
//     GCR byte 4   k6[2..0] k7[4..0]
//
// One sector as it lies on the track, 360 bytes in a G64 track:
//
//     offset  len  content
//          0    5  sync, 0xFF
//          5   10  header: 08 csum sector track id2 id1 0F 0F, two groups
//         15    9  header gap, 0x55
//         24    5  sync, 0xFF
//         29  325  data block: 07, 256 data bytes, csum, 00 00, 65 groups
//        354    6  tail gap, 0x55
//
// The header checksum is sector ^ track ^ id2 ^ id1, the data checksum the
// XOR of the 256 data bytes.  "id1" is the first character of the disk ID;
// it stands at header byte 5, behind the second one.
#ifndef TREVOK_GCR_GCR_H
#define TREVOK_GCR_GCR_H

#include "words/words.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace trevok::gcr {

inline constexpr std::size_t group_data_size = 4; // data bytes per GCR group
inline constexpr std::size_t group_size = 5;      // bytes of one GCR group

// Sector header, before encoding.
inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t header_gcr_size = header_size / group_data_size * group_size;
inline constexpr std::uint8_t header_mark = 0x08;
inline constexpr std::size_t header_mark_at = 0;
inline constexpr std::size_t header_checksum_at = 1;
inline constexpr std::size_t header_sector_at = 2;
inline constexpr std::size_t header_track_at = 3;
inline constexpr std::size_t header_id2_at = 4;
inline constexpr std::size_t header_id1_at = 5;
inline constexpr std::uint8_t header_fill = 0x0F; // header bytes 6 and 7

// Data block, before encoding.
inline constexpr std::size_t sector_data_size = words::sector_size;
inline constexpr std::size_t data_block_size = 1 + sector_data_size + 1 + 2;
inline constexpr std::size_t data_block_gcr_size = data_block_size / group_data_size * group_size;
inline constexpr std::uint8_t data_block_mark = 0x07;
inline constexpr std::size_t data_block_data_at = 1;
inline constexpr std::size_t data_block_checksum_at = data_block_data_at + sector_data_size;

// The sector image: the runs of bytes one sector occupies on the track.
inline constexpr std::uint8_t sync_byte = 0xFF;
inline constexpr std::uint8_t gap_byte = 0x55;
inline constexpr std::size_t sync_size = 5;
inline constexpr std::size_t header_gap_size = 9;
inline constexpr std::size_t image_header_at = sync_size;
inline constexpr std::size_t image_header_gap_at = image_header_at + header_gcr_size;
inline constexpr std::size_t image_data_sync_at = image_header_gap_at + header_gap_size;
inline constexpr std::size_t image_data_at = image_data_sync_at + sync_size;
inline constexpr std::size_t image_tail_gap_at = image_data_at + data_block_gcr_size;
inline constexpr std::size_t sector_image_size = 360;
inline constexpr std::size_t tail_gap_size = sector_image_size - image_tail_gap_at;
static_assert(image_data_at == 29 && image_tail_gap_at == 354 && tail_gap_size == 6);

using group_data = std::span<const std::uint8_t, group_data_size>;
using group = std::span<const std::uint8_t, group_size>;
using data_block = std::span<const std::uint8_t, data_block_size>;
using sector_image = std::span<std::uint8_t, sector_image_size>;

// Encoding (encode.cpp): depends on nothing but track, sector, disk ID and
// the data block it is given.

// Encodes 4 data bytes as one GCR group; writes exactly the 5 bytes of out.
void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out);

// Lays one sector into its 360 bytes: sync, the header's 10 GCR bytes, the
// header gap, sync, the data part (the pieces of `data` back to back: the
// data block's 325 GCR bytes, with what else the source holds behind them
// up to 331), and the tail gap to the end.  Every sector of an image, copied
// or generated, is laid by it.
void frame_sector(sector_image out, std::span<const std::uint8_t, header_gcr_size> header,
                  std::span<const std::span<const std::uint8_t>> data);

// The sector header's 8 bytes for the given track, sector and disk ID (low
// 8 bits of track and sector), its checksum made.
std::array<std::uint8_t, header_size> sector_header(int track, int sector, std::uint8_t id1,
                                                    std::uint8_t id2);

// Lays one sector encoded from its 8 header bytes and its 260-byte data
// block, whatever they hold (a damaged sector is laid as it is given): the
// data part is the block's 325 GCR bytes.
void encode_sector(sector_image out, std::span<const std::uint8_t, header_size> header, data_block block);

// The generated 360-byte image of a formatted, empty sector: the empty data
// block (07, 256 zero bytes, checksum 00, 00 00), whose 325 GCR bytes are
// the same for every sector of every disk, is encoded once, at build time;
// only the header is encoded here.
void empty_sector_image(sector_image out, int track, int sector, std::uint8_t id1, std::uint8_t id2);

// Decoding (decode.cpp): reads what an archive holds, whatever it holds.

// Decodes one GCR group.  Result 1 when all eight codes are valid and the
// 4 bytes of out are written; -1 at the first invalid code, with out's bytes
// before the one holding that code stored and the rest left untouched.
int convert_4bytes_from_GCR(group in, std::span<std::uint8_t, group_data_size> out);

// A sector header's two groups, decoded.  A group with an invalid code
// has its flag false; its bytes are then not to be relied on.
struct header_bytes {
  std::array<std::uint8_t, header_size> bytes{};
  bool first_valid = false;  // bytes 0..3: mark, checksum, sector, track
  bool second_valid = false; // bytes 4..7: the ID bytes, 0F 0F
  std::uint8_t valid = 0;    // bit i set: byte i decoded (both its codes valid)
};
void decode_header(std::span<const std::uint8_t, header_gcr_size> raw, header_bytes& h);

// What is wrong with a data block's 325 GCR bytes as they lie on the track.
// A byte whose codes are not both valid reads as 0x00.  Only the bytes a
// drive reads count: the mark, the 256 data bytes and the checksum; the two
// bytes behind the checksum are never looked at.  The findings, in the
// drive's words (enum trevok_finding): TREVOK_DATA_BAD_CODE, a 5-bit value
// that is no code in the mark, the data or the checksum;
// TREVOK_DATA_BAD_MARK, block byte 0 not 0x07; TREVOK_DATA_BAD_CHECKSUM,
// block byte 257 not the XOR of the 256 data bytes.
// The findings (0 for a sound block); the 256 data bytes go to data.
std::uint8_t decode_data_block(std::span<const std::uint8_t, data_block_gcr_size> raw,
                               std::span<std::uint8_t, sector_data_size> data);

// A data block's 325 GCR bytes as they lie on a track, decoded to its 260
// bytes, each whose two codes are not both valid stored as 0x00.  Returns
// the place of the first such byte, or data_block_size where there is none.
std::size_t decode_block_bytes(std::span<const std::uint8_t, data_block_gcr_size> raw,
                               std::span<std::uint8_t, data_block_size> block);
// The checksum of a data block's 256 data bytes: their XOR.
std::uint8_t data_checksum(std::span<const std::uint8_t, sector_data_size> data);

// Whole groups of GCR bytes as they lie on a track (raw: 5 bytes a group),
// each data byte on its own: out[i] is byte i, or -1 where either of its two
// codes is no code.  out holds 4 values for each group of raw.
void decode_groups(std::span<const std::uint8_t> raw, std::span<std::int16_t> out);

// Finding syncs: no two codes of the group code hold more than eight 1 bits
// in a row, so a run of ten (a sync) holds nine or more across the end of a
// byte.  The first byte, from byte `from` on, whose trailing 1 bits and the
// next byte's leading ones make nine or more; or the first byte it did not
// look at (at most the last byte, whose next is not in `bytes`; `from`
// itself where the processor has no vector registers to look with).  No run
// of ten 1 bits begins in the bytes before it.
std::size_t first_long_run(std::span<const std::uint8_t> bytes, std::size_t from);

} // namespace trevok::gcr

#endif
