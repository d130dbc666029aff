// The catalogue as the readers fill it, and a file's match with a rom.
#include "dat/dat.h"

#include "dat/build.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <type_traits>

namespace trevok::dat {

namespace {

constexpr std::size_t crc32_digits = 8, md5_digits = 32, sha1_digits = 40;
constexpr std::size_t size_digits = 19; // below 10^19, within 64 bits

// Hex of exactly `digits` digits (CRC32: up to 8, the missing leading zeros
// added), in lower case; nothing where it is no such number.
std::optional<std::string> hex_of(std::string_view text, std::size_t digits, bool up_to) {
  if (text.empty() || text.size() > digits || (!up_to && text.size() != digits)) {
    return std::nullopt;
  }
  std::string out(digits, '0');
  std::size_t at = digits - text.size();
  for (const char ch : text) {
    // Not the locale's isxdigit and tolower: a DAT's hashes are ASCII, and
    // a large DAT gives millions of digits.
    if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) {
      out[at++] = ch;
    } else if (ch >= 'A' && ch <= 'F') {
      out[at++] = static_cast<char>(ch | 0x20);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

} // namespace

namespace build {

void begin_game(catalogue& c, std::string name) { c.games.push_back({std::move(name), 0}); }

std::optional<std::string> add_rom(catalogue& c, const rom_text& t) {
  if (c.games.empty()) {
    return "a rom outside a game";
  }
  rom r;
  r.name = t.name;
  r.game = c.games.size() - 1;
  if (!t.size.empty()) {
    if (t.size.size() > size_digits ||
        !std::all_of(t.size.begin(), t.size.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return "the size of rom \"" + t.name.substr(0, 64) + "\" is no number of bytes";
    }
    r.size = std::stoull(t.size);
  }
  const struct {
    const std::string& text;
    std::size_t digits;
    bool up_to;
    std::string& to;
    const char* what;
  } hashes[] = {{t.crc, crc32_digits, true, r.crc32, "CRC32"},
                {t.md5, md5_digits, false, r.md5, "MD5"},
                {t.sha1, sha1_digits, false, r.sha1, "SHA-1"}};
  for (const auto& h : hashes) {
    if (h.text.empty()) {
      continue;
    }
    const std::optional<std::string> value = hex_of(h.text, h.digits, h.up_to);
    if (!value) {
      return "the " + std::string(h.what) + " of rom \"" + t.name.substr(0, 64) + "\" is no " + h.what;
    }
    h.to = *value;
  }
  ++c.games.back().roms;
  c.roms.push_back(std::move(r));
  return std::nullopt;
}

std::optional<std::string> finish(catalogue& c, std::string_view file_name) {
  if (c.games.empty()) {
    return "no game in it";
  }
  if (c.name.empty()) {
    const std::size_t slash = file_name.find_last_of("/\\");
    c.name = std::string(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
  }
  // Of one size, by CRC32 (those without one first; 8 lower-case hex
  // digits sort as their numbers do), so that a file is compared only with
  // the roms of its size and its CRC32.
  struct key {
    std::uint64_t size, crc;
    std::size_t rom;
    bool operator<(const key& k) const { return std::tie(size, crc, rom) < std::tie(k.size, k.crc, k.rom); }
  };
  std::vector<key> keys;
  keys.reserve(c.roms.size());
  for (std::size_t i = 0; i < c.roms.size(); ++i) {
    if (c.roms[i].size) {
      const std::string& crc = c.roms[i].crc32;
      keys.push_back({*c.roms[i].size, crc.empty() ? 0 : std::stoull(crc, nullptr, 16) + 1, i});
    }
  }
  std::sort(keys.begin(), keys.end());
  c.by_size.clear();
  c.by_size.reserve(keys.size());
  for (const key& k : keys) {
    c.by_size.emplace_back(k.size, k.rom);
  }
  return std::nullopt;
}

} // namespace build

std::optional<fault> read(std::string_view file_name, std::span<const std::uint8_t> bytes, catalogue& out) {
  out = {};
  // Behind a UTF-8 byte order mark and white space: '<' for XML, as a
  // UTF-16 mark is.
  std::size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  const bool utf16 =
      bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
  while (at < bytes.size() && std::isspace(bytes[at]) != 0) {
    ++at;
  }
  const bool xml = utf16 || (at < bytes.size() && bytes[at] == '<');
  std::optional<fault> failed = xml ? build::read_logiqx(bytes, out) : build::read_clrmamepro(bytes, out);
  if (!failed) {
    if (std::optional<std::string> empty = build::finish(out, file_name)) {
      failed = fault{1, std::move(*empty)};
    }
  }
  if (failed) {
    out = {};
  }
  return failed;
}

std::span<const std::pair<std::uint64_t, std::size_t>> of_size(const catalogue& c, std::uint64_t size) {
  const auto [first, last] =
      std::equal_range(c.by_size.begin(), c.by_size.end(), std::pair{size, std::size_t{0}},
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  return {first, last};
}

bool matches(const rom& r, const digests& d) {
  if (!r.size || *r.size != d.size || (r.sha1.empty() && r.md5.empty())) {
    return false;
  }
  return (r.crc32.empty() || r.crc32 == d.crc32) && (r.md5.empty() || r.md5 == d.md5) &&
         (r.sha1.empty() || r.sha1 == d.sha1);
}

namespace {

// A piece of the disk, each of its hashes made the first time a rom asks.
class piece {
public:
  piece(std::span<const std::uint8_t> bytes, const hasher& hash) : bytes_(bytes), hash_(hash) {}
  std::uint64_t size() const { return bytes_.size(); }
  const std::string& crc32() { return made(hash::crc32, digests_.crc32); }
  // Whether it is the rom, of its size and CRC32 already.
  bool is(const rom& r) {
    return (!r.sha1.empty() || !r.md5.empty()) && (r.md5.empty() || made(hash::md5, digests_.md5) == r.md5) &&
           (r.sha1.empty() || made(hash::sha1, digests_.sha1) == r.sha1);
  }

private:
  const std::string& made(hash kind, std::string& digest) {
    if (digest.empty()) {
      digest = hash_(kind, bytes_);
    }
    return digest;
  }
  std::span<const std::uint8_t> bytes_;
  const hasher& hash_;
  digests digests_;
};

// The roms a piece is, in the DAT's order: of its size, without a CRC32 or
// with its CRC32 (a piece is hashed only where a rom of its size is).
std::vector<std::size_t> roms_of(const catalogue& c, piece& p) {
  std::vector<std::size_t> found;
  const auto same_size = of_size(c, p.size());
  if (same_size.empty()) {
    return found;
  }
  const auto by_crc = [&](std::string_view crc) {
    return std::equal_range(same_size.begin(), same_size.end(), crc, [&](const auto& a, const auto& b) {
      if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string_view>) {
        return a < std::string_view(c.roms[b.second].crc32);
      } else {
        return std::string_view(c.roms[a.second].crc32) < b;
      }
    });
  };
  for (const std::string_view crc : {std::string_view(), std::string_view(p.crc32())}) {
    const auto [first, last] = by_crc(crc);
    for (auto at = first; at != last; ++at) {
      if (p.is(c.roms[at->second])) {
        found.push_back(at->second);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace

std::vector<match> match_disk(std::span<const catalogue> dats, const disk& d, const hasher& hash,
                              std::vector<rom_place>* held) {
  struct image {
    piece bytes;
    match::kind what;
  };
  std::vector<image> images;
  images.push_back({piece(d.d64, hash), match::d64});
  if (d.d64_plain != 0 && d.d64.size() > d.d64_plain) {
    images.push_back({piece(d.d64.first(d.d64_plain), hash), match::d64_without_errors});
  }
  if (!d.g64.empty()) {
    images.push_back({piece(d.g64, hash), match::g64});
  }
  std::vector<piece> files;
  files.reserve(d.files.size());
  for (const std::span<const std::uint8_t> f : d.files) {
    files.emplace_back(f, hash);
  }

  std::vector<match> found;
  for (std::size_t k = 0; k < dats.size(); ++k) {
    const catalogue& cat = dats[k];
    std::vector<bool> counted(cat.roms.size(), false);
    const auto hold = [&](std::size_t r) {
      if (held != nullptr && !counted[r]) {
        held->emplace_back(k, r);
      }
      counted[r] = true;
    };
    for (image& i : images) {
      for (const std::size_t r : roms_of(cat, i.bytes)) {
        found.push_back({k, cat.roms[r].game, r, i.what, 0, 0});
        hold(r);
      }
    }
    std::map<std::size_t, std::size_t> of_game; // game, its roms found
    std::vector<bool> of_files(cat.roms.size(), false);
    for (piece& f : files) {
      for (const std::size_t r : roms_of(cat, f)) {
        if (!of_files[r]) {
          of_files[r] = true;
          ++of_game[cat.roms[r].game];
          hold(r);
        }
      }
    }
    for (const auto& [game, roms] : of_game) {
      found.push_back({k, game, 0, match::files, roms, cat.games[game].roms});
    }
  }
  return found;
}

std::string match_word(const match& m) {
  switch (m.what) {
  case match::d64: return "d64";
  case match::d64_without_errors: return "d64 without errors";
  case match::g64: return "g64";
  case match::files: break;
  }
  return "files: " + std::to_string(m.found) + " of " + std::to_string(m.of);
}

} // namespace trevok::dat
