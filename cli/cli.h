// The command line's pieces below its entry: names, and the run that reads
// the part files, has the core convert them, prints what it says and writes
// the image.
#ifndef TREVOK_CLI_CLI_H
#define TREVOK_CLI_CLI_H

#include "core/core.h"
#include "dat/dat.h"
#include "files/files.h"
#include "job/job.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::cli {

// The messages of the files an archive's job reads and writes.
using job::failure;
using job::failure_text;
// "Wrong number of arguments." and the usage line, as the single form has
// always said them for every usage error.
std::string usage_message();

// Text to a stream as it is; a failure's message after all that standard
// output holds so far.
void print(std::FILE* stream, std::string_view text);
void fail(std::string_view message);
// Says that standard output could not be written (its reason from errno)
// and gives the exit status for it, 1.
int output_failed();

// The options of every form, from one table: the single form (one archive,
// or one G64 image), the collection form (--all) and the merge (--merge).
enum class form { single, collection, merge };
enum class option_id {
  id,
  list,
  d64,
  report,
  verify,
  end,
  help,
  version,
  all,
  jobs,
  out,
  summary,
  update,
  g64,
  dry_run,
  extract,
  dat,
  have,
  miss,
  merge
};
// What an option takes: nothing; a value ("--report=FILE", or "--out DIR"
// where the option allows it); a value or none ("--d64", "--d64=FILE");
// the two arguments after it ("-i FIRST SECOND").
enum class takes { nothing, value, maybe, two };
struct given {
  option_id id;
  std::array<std::string, 2> values; // as given; empty for none
};
// Why the arguments were refused: an option the form does not have (or an
// empty value), or one whose values are missing.
enum class wrong_kind { unknown, needs_values };
struct parsed_arguments {
  std::vector<given> options; // in the order given, up to the first wrong one
  std::vector<std::string> names;
  std::optional<wrong_kind> wrong;
  std::size_t wrong_at = 0; // the argument it is
};
// Reads a form's arguments (after the program's name).  The single form
// takes options before its names only; the collection form anywhere before
// "--".
parsed_arguments parse_arguments(form f, std::span<char* const> args);
// The usage line(s) of a form, every option of it in them; the whole help
// (both forms); what the single form prints first; --version's text, the
// release on its first line.
std::string usage_text(form f);
std::string help_text();
std::string banner_text();
std::string version_text();

// A number given with -i, as one ID byte.
std::uint8_t id_byte(const char* text);

// Where the last path component of a name begins.
std::size_t last_component(std::string_view name);

// The image name for an archive name when none is given: an ending in the
// last path component replaced by ".g64", or ".g64" appended.
std::string image_name_for(const std::string& archive_name);
// The same with another ending (the D64's default name from the image's).
std::string name_with_ending(const std::string& name, const std::string& ending);

// The archive an argument names: the argument itself, or, where it is the
// name of a part file ("dir/4!!game.prg") and no archive of that very name
// exists, the archive that part belongs to ("dir/game").
std::string archive_for_argument(const std::string& argument);

// What the run makes beside the image, when asked: the directory printed
// after the progress text, a D64 and the report as JSON, each written whole
// or not at all.
struct extras {
  bool list = false;
  bool verify = false;                  // read the written image back from its file and compare
  std::optional<std::string> d64;       // its name
  std::optional<std::string> report;    // its name
  std::optional<std::string> extract;   // the folder the disk's files go to
  std::span<const dat::catalogue> dats; // to match the disk with
  bool wants_contents() const { return list || d64 || report || extract || !dats.empty(); }
};

// The disk's files, as they come out of it, their names on this system and
// the disk's content fingerprint.
using job::disk_files;
using job::files_of;
// Writes each file into the folder `dir` (made where it is missing), never
// in the place of anything there, and its manifest files.csv; prints a
// line of what was written and the content fingerprint, each refused or
// failed file's message on standard error.
void write_files(const disk_files& files, const std::string& dir);
// Reads the DAT files named, each whole: the message that says why where
// any cannot be read ("Cannot read DAT file NAME: line N: WHAT.").
std::optional<std::string> read_dats(std::span<const std::string> names, files::reader& reader,
                                     std::vector<dat::catalogue>& dats);
// A line for each match ("In CATALOGUE: ROM, the D64 without its error
// table."), or the line that says none matched.
std::string match_text(std::span<const dat::catalogue> dats, std::span<const dat::match> matches);

// Reads the six parts, converts, prints, writes the image (and the extras).
// Returns once the run has ended, at whatever point; the exit status is the
// caller's.
void convert(const std::string& archive_name, const std::string& image_name, files::reader& reader,
             const extras& also = {});

// True where an argument names no archive (its first part exists in
// neither case) but an existing file that begins with the G64 signature,
// or any existing file whose name ends in ".g64" (in any case).
bool names_g64_image(const std::string& argument);

// Reads the G64 image `name` as a drive does and prints what it holds, a
// line per track; the extras as for a conversion (the D64 named for it).
void read_image(const std::string& name, files::reader& reader, const extras& also = {});

// True where the arguments are the merge form's: --merge among the options
// before the first name (and before "--").
bool is_merge(std::span<char* const> args);
// The merge form: reads each input (an archive, a G64 image or a D64) as
// trevok reads it alone, merges them into one disk and writes its image
// (and the extras), every file whole, nothing at all where an input cannot
// be read or the reads are not of one disk.  Returns the exit status: 0
// when every sector is sound, 1 when some are damaged, missing or
// contested, 2 when nothing is written.
int merge(std::span<char* const> args);

} // namespace trevok::cli

#endif
