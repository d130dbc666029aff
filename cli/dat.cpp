// The DAT files given with --dat, read before anything is converted, and
// the disk matched with their entries: its D64, the D64 without its error
// table, its G64 and its files.
#include "cli/cli.h"
#include "job/job.h"

#include "contents/contents.h"
#include "dat/dat.h"

#include <map>
#include <optional>

namespace trevok::cli {

namespace {

// A candidate's hashes, made the first time a rom of its size asks.
class candidate {
public:
  explicit candidate(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  bool is(const dat::rom& r) {
    if (!digests_) {
      digests_ =
          dat::digests{bytes_.size(), job::crc32_hex(bytes_), job::md5_hex(bytes_), job::sha1_hex(bytes_)};
    }
    return dat::matches(r, *digests_);
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::optional<dat::digests> digests_;
};

} // namespace

bool read_dats(std::span<const std::string> names, files::reader& reader, std::vector<dat::catalogue>& dats) {
  dats.clear();
  for (const std::string& name : names) {
    std::unique_ptr<std::uint8_t[]> owned;
    std::span<const std::uint8_t> bytes;
    if (!job::read_whole(reader, name, {}, owned, bytes)) {
      fail(words::line(words::message::read_dat, {name}));
      return false;
    }
    dat::catalogue c;
    if (const std::optional<dat::fault> f = dat::read(name, bytes, c)) {
      fail(words::line(words::message::dat_fault, {name, std::to_string(f->line), f->what}));
      return false;
    }
    dats.push_back(std::move(c));
  }
  return true;
}

std::vector<core::report_more::match> match_dats(std::span<const dat::catalogue> dats, const core::result& c,
                                                 std::span<const std::uint8_t> g64, const disk_files& files) {
  const std::size_t plain = contents::d64_sectors(c.d64_tracks) * contents::sector_size;
  using match = core::report_more::match;
  struct image {
    candidate bytes;
    match::kind what;
  };
  std::vector<image> images;
  images.push_back({candidate(c.d64), match::d64});
  if (c.d64.size() > plain) {
    images.push_back({candidate(std::span(c.d64).first(plain)), match::d64_without_errors});
  }
  if (!g64.empty()) {
    images.push_back({candidate(g64), match::g64});
  }
  std::vector<candidate> of_files;
  for (const contents::file& f : files.files) {
    of_files.emplace_back(f.bytes);
  }

  std::vector<core::report_more::match> found;
  for (const dat::catalogue& cat : dats) {
    for (image& i : images) {
      for (const auto& [size, r] : dat::of_size(cat, i.bytes.size())) {
        if (i.bytes.is(cat.roms[r])) {
          found.push_back({cat.name, cat.games[cat.roms[r].game].name, cat.roms[r].name, i.what, 0, 0});
        }
      }
    }
    // The roms of each game that are one of the files, each counted once.
    std::map<std::size_t, std::size_t> of_game; // game, roms found
    std::vector<bool> counted(cat.roms.size(), false);
    for (candidate& f : of_files) {
      for (const auto& [size, r] : dat::of_size(cat, f.size())) {
        if (!counted[r] && f.is(cat.roms[r])) {
          counted[r] = true;
          ++of_game[cat.roms[r].game];
        }
      }
    }
    for (const auto& [game, roms] : of_game) {
      found.push_back({cat.name, cat.games[game].name, "", match::files, roms, cat.games[game].roms});
    }
  }
  return found;
}

std::string match_text(std::span<const core::report_more::match> matches) {
  if (matches.empty()) {
    return words::line(words::message::no_dat_match);
  }
  std::string text;
  for (const core::report_more::match& m : matches) {
    const std::string dat = core::safe_text(m.dat);
    switch (m.what) {
    case core::report_more::match::files:
      text += words::line(words::message::dat_match_files,
                          {dat, core::safe_text(m.game), std::to_string(m.found), std::to_string(m.of)});
      break;
    case core::report_more::match::d64:
      text += words::line(words::message::dat_match_d64, {dat, core::safe_text(m.rom)});
      break;
    case core::report_more::match::d64_without_errors:
      text += words::line(words::message::dat_match_bare_d64, {dat, core::safe_text(m.rom)});
      break;
    case core::report_more::match::g64:
      text += words::line(words::message::dat_match_g64, {dat, core::safe_text(m.rom)});
      break;
    }
  }
  return text;
}

} // namespace trevok::cli
