// The command line's pieces, shared with the tests: options, names, and the
// run that reads the part files, has the core convert them, prints what it
// says and writes the image.
#ifndef TREVOK_COMMAND_LINE_H
#define TREVOK_COMMAND_LINE_H

#include "files/files.h"

#include <cstdint>
#include <string>

namespace trevok {

// A number given with -i, as one ID byte.
std::uint8_t id_byte(const char* text);

// The image name for an archive name when none is given.
std::string image_name_for(const std::string& archive_name);

// The archive an argument names: the argument itself, or, where it is the
// name of a part file ("dir/4!!game.prg") and no archive of that very name
// exists, the archive that part belongs to ("dir/game").
std::string archive_for_argument(const std::string& argument);

// Reads the six parts, converts, prints, writes the image.  Returns once
// the run has ended, at whatever point; the exit status is the caller's.
void convert(const std::string& archive_name, const std::string& image_name, files::reader& reader);

} // namespace trevok

#endif
