// The catalogue as the readers fill it, and a file's match with a rom.
#include "dat/dat.h"

#include "dat/build.h"

#include <algorithm>
#include <cctype>
#include <map>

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
  std::string out(digits - text.size(), '0');
  for (const char ch : text) {
    if (std::isxdigit(static_cast<unsigned char>(ch)) == 0) {
      return std::nullopt;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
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
  c.by_size.clear();
  for (std::size_t i = 0; i < c.roms.size(); ++i) {
    if (c.roms[i].size) {
      c.by_size.emplace_back(*c.roms[i].size, i);
    }
  }
  std::sort(c.by_size.begin(), c.by_size.end());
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
  const auto first = std::lower_bound(c.by_size.begin(), c.by_size.end(), std::pair{size, std::size_t{0}});
  auto last = first;
  while (last != c.by_size.end() && last->first == size) {
    ++last;
  }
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

// A piece of the disk, its hashes made the first time a rom of its size
// asks.
class piece {
public:
  piece(std::span<const std::uint8_t> bytes, const hasher& hash) : bytes_(bytes), hash_(hash) {}
  std::uint64_t size() const { return bytes_.size(); }
  bool is(const rom& r) {
    if (!digests_) {
      digests_ = hash_(bytes_);
      digests_->size = bytes_.size();
    }
    return matches(r, *digests_);
  }

private:
  std::span<const std::uint8_t> bytes_;
  const hasher& hash_;
  std::optional<digests> digests_;
};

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
      for (const auto& [size, r] : of_size(cat, i.bytes.size())) {
        if (i.bytes.is(cat.roms[r])) {
          found.push_back({k, cat.roms[r].game, r, i.what, 0, 0});
          hold(r);
        }
      }
    }
    std::map<std::size_t, std::size_t> of_game; // game, its roms found
    std::vector<bool> of_files(cat.roms.size(), false);
    for (piece& f : files) {
      for (const auto& [size, r] : of_size(cat, f.size())) {
        if (!of_files[r] && f.is(cat.roms[r])) {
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
