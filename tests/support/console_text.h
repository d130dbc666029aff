// What every run prints first, and the part-size lines of a load, spelled
// out here independently of the program.
#ifndef TREVOK_TESTS_CONSOLE_TEXT_H
#define TREVOK_TESTS_CONSOLE_TEXT_H

#include "trevok/version.h"

#include <cstdio>
#include <string>
#include <vector>

inline const std::string banner = "\ntrevok is a small stand-alone converter to create a G64 GCR image out\n"
                                  "of a Sixpack 1541 disk archive. Free software, without any warranty.\n"
                                  "Version " TREVOK_VERSION_STRING "\n\n";

inline const std::string usage_message = "Wrong number of arguments.\nUsage: trevok Sixpack [g64image]\n\n";

// The size lines of parts with the given lengths (prefix included), and the
// total line when all six are given.
inline std::string size_lines(const std::string& name, const std::vector<long>& lengths) {
  std::string out;
  unsigned total = 0;
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    const std::size_t base = name.find_last_of('/') + 1; // 0 when there is none
    const std::string file = name.substr(0, base) + std::to_string(p + 1) + "!!" + name.substr(base) + ".prg";
    std::string count = std::to_string(lengths[p]);
    out += file + ": " + std::string(count.size() < 5 ? 5 - count.size() : 0, ' ') + count + " bytes\n";
    total += static_cast<unsigned>(lengths[p]) - 3u;
  }
  if (lengths.size() == 6) {
    out += name + ": " + std::to_string(total) + " bytes\n";
  }
  return out;
}

#endif
