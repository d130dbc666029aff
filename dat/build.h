// Inside dat/ only: the catalogue as either format's reader fills it, game
// by game, each value checked as it comes.
#ifndef TREVOK_DAT_BUILD_H
#define TREVOK_DAT_BUILD_H

#include "dat/dat.h"
#include "words/words.h"

#include <optional>
#include <string>
#include <string_view>

namespace trevok::dat::build {

// A rom's values as the DAT gives them, not yet checked.
struct rom_text {
  std::string name, size, crc, md5, sha1;
};

// Checks a rom's values and adds it to the game begun last; the fault's
// text where a value is no number of its kind.
std::optional<std::string> add_rom(catalogue& c, const rom_text& r);
void begin_game(catalogue& c, std::string name);
// After the last game: the index by size, the name where the header gave
// none; a fault where it holds no game.
std::optional<std::string> finish(catalogue& c, std::string_view file_name);

// The two readers; `line` is where a fault is.
std::optional<fault> read_logiqx(std::span<const std::uint8_t> bytes, catalogue& c);
std::optional<fault> read_clrmamepro(std::span<const std::uint8_t> bytes, catalogue& c);

inline std::string too_long() {
  return words::text(words::message::dat_too_long, {std::to_string(value_limit)});
}

} // namespace trevok::dat::build

#endif
