// The hashes of the summary and of the DAT matching: CRC32 from zlib; SHA-1
// and MD5 from nettle, or on Windows from the system's own hashing (bcrypt).
#include "job/job.h"

#include <zlib.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <nettle/md5.h>
#include <nettle/sha1.h>
#endif

#include <algorithm>
#include <limits>

namespace trevok::job {

namespace {

// The length the SHA-1 buffers are given; sha1_bytes in job.h spells out the same 20, and the two
// must agree.
constexpr std::size_t sha1_size = 20;
constexpr std::size_t md5_size = 16;

#ifdef _WIN32
// The digest of `bytes` by the system's algorithm of that name; empty where
// it fails.
std::string bcrypt_hex(LPCWSTR name, std::span<std::uint8_t> digest, std::span<const std::uint8_t> bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each call is made only if the one before it succeeded, so a handle still null further down was
  // never opened and needs no release.
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes its length as a 32-bit ULONG, so longer input goes in by pieces: 5 GiB is
  // 4294967295 bytes, then 1073741825. Empty input skips the loop and gets the digest of no bytes.
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const ULONG n =
        static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, std::numeric_limits<ULONG>::max()));
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at), n, 0));
    at += n;
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  // Reached after a failure too. The hash goes before the provider it was made from.
  if (hash != nullptr) {
    BCryptDestroyHash(hash);
  }
  if (algorithm != nullptr) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return ok ? hex(digest) : std::string();
}
#endif

} // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first, and always two digits: 0xA5 gives "a5" and 0x07 gives "07".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

sha1_bytes sha1_of(std::span<const std::uint8_t> bytes) {
  sha1_bytes digest{};
#ifdef _WIN32
  bcrypt_hex(BCRYPT_SHA1_ALGORITHM, digest, bytes);
#else
  // nettle picks its code for the processor with the first hash it makes
  // (cli/CMakeLists.txt): that one is made by one thread alone.
  static const bool picked = [] {
    sha1_ctx first{};
    sha1_init(&first);
    std::array<std::uint8_t, sha1_size> ignored{};
    sha1_digest(&first, ignored.size(), ignored.data());
    return true;
  }();
  // The variable's value is of no use, only its initialisation is; the cast keeps compilers from
  // warning that it is unused.
  static_cast<void>(picked);
  sha1_ctx context{};
  sha1_init(&context);
  sha1_update(&context, bytes.size(), bytes.data());
  sha1_digest(&context, digest.size(), digest.data());
#endif
  return digest;
}

std::string sha1_hex(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  std::array<std::uint8_t, sha1_size> digest{};
  return bcrypt_hex(BCRYPT_SHA1_ALGORITHM, digest, bytes);
#else
  return hex(sha1_of(bytes));
#endif
}

std::string md5_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, md5_size> digest{};
#ifdef _WIN32
  return bcrypt_hex(BCRYPT_MD5_ALGORITHM, digest, bytes);
#else
  md5_ctx context{};
  md5_init(&context);
  md5_update(&context, bytes.size(), bytes.data());
  md5_digest(&context, digest.size(), digest.data());
  return hex(digest);
#endif
}

std::string crc32_hex(std::span<const std::uint8_t> bytes) {
  // With a null buffer zlib returns the CRC's starting value, 0, so empty input ends as
  // "00000000".
  uLong crc = ::crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const uInt n =
        static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, std::numeric_limits<uInt>::max()));
    // The running value goes back in with each piece, so the result is the same however the input
    // is cut.
    crc = ::crc32(crc, bytes.data() + at, n);
    at += n;
  }
  // uLong is 64 bits wide on some systems; the CRC fills only the low 32.
  const auto value = static_cast<std::uint32_t>(crc);
  // Shifted out by hand so the text reads as the number does, whatever the processor's byte order:
  // 0x0A1B2C3D gives "0a1b2c3d".
  const std::array<std::uint8_t, 4> big_endian = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return hex(big_endian);
}

std::vector<dat::match> match_disk(std::span<const dat::catalogue> dats, const core::conversion& c,
                                   std::span<const std::uint8_t> g64, std::span<const contents::file> files,
                                   std::vector<dat::rom_place>* held) {
  dat::disk d;
  d.d64 = c.d64;
  // The length of the sectors alone, without the error table.
  d.d64_plain = contents::d64_sectors(c.d64_tracks) * contents::sector_size;
  d.g64 = g64;
  d.files.reserve(files.size());
  for (const contents::file& f : files) {
    d.files.emplace_back(f.bytes);
  }
  return dat::match_disk(
      dats, d,
      [](dat::hash kind, std::span<const std::uint8_t> bytes) {
        // Any kind but CRC32 and MD5 is hashed as SHA-1, so a new kind needs a branch of its own
        // here.
        return kind == dat::hash::crc32 ? crc32_hex(bytes)
               : kind == dat::hash::md5 ? md5_hex(bytes)
                                        : sha1_hex(bytes);
      },
      held);
}

std::optional<dat::match> best_match(std::span<const dat::match> matches) {
  std::optional<dat::match> best;
  for (const dat::match& m : matches) {
    // A lower `what` wins, so this rests on the order of that enum's values. Equals never replace,
    // which keeps the first; only matches by files are also ranked by `found`: counts of 3, 7 and
    // 7 give the second.
    if (!best || m.what < best->what ||
        (m.what == dat::match::files && best->what == m.what && m.found > best->found)) {
      best = m;
    }
  }
  return best;
}

std::vector<core::report_more::match> reported(std::span<const dat::catalogue> dats,
                                               std::span<const dat::match> matches) {
  std::vector<core::report_more::match> out;
  out.reserve(matches.size());
  for (const dat::match& m : matches) {
    // A match holds indexes, not names, and they are not checked here: `dats` must be the same
    // catalogues in the same order as match_disk was given.
    const dat::catalogue& cat = dats[m.dat];
    // A match by files is of a whole game, so it names no single rom.
    out.push_back({cat.name, cat.games[m.game].name, m.what == dat::match::files ? "" : cat.roms[m.rom].name,
                   dat::match_word(m)});
  }
  return out;
}

} // namespace trevok::job
