// trevok: converts a Sixpack archive of a 1541 disk into a G64 image.
//
// The program's entry: banner, options, names, then the run.  The exit
// status is -1 at every end of a conversion.
#include "cli/cli.h"
#include "cli/collection/collection.h"
#include "core/core.h"
#include "files/files.h"
#include "trevok/version.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::cli {
namespace {

constexpr int exit_status = -1;

[[noreturn]] void usage() {
  fail(failure_text(failure::usage));
  std::exit(exit_status);
}

constexpr std::string_view help =
    "Usage: trevok [-i FIRST SECOND]... [--list] [--d64[=FILE]] [--report=FILE]\n"
    "              [--verify] [--extract=DIR] [--dat=FILE]... [--] SIXPACK [G64IMAGE]\n"
    "       trevok [--list] [--d64[=FILE]] [--report=FILE] [--extract=DIR]\n"
    "              [--dat=FILE]... [--] G64IMAGE\n"
    "\n"
    "Converts the Sixpack archive SIXPACK, the six part files 1!!NAME.prg to\n"
    "6!!NAME.prg (or .PRG), into the G64 image G64IMAGE.  The part number\n"
    "stands in front of the archive's last path component: games/disk reads\n"
    "games/1!!disk.prg to games/6!!disk.prg.  A part's own name names its\n"
    "archive too: '1!!disk.prg' converts disk (quote the !! in shells that\n"
    "expand history).  Without G64IMAGE the image is SIXPACK with its ending\n"
    "replaced by .g64, or .g64 appended (games/disk gives games/disk.g64).\n"
    "Where no archive of that name exists but a G64 image does, trevok reads\n"
    "the image as a 1541 does and prints each track's sectors, a sector that\n"
    "does not read followed by its DOS error number: 2(23).\n"
    "\n"
    "  -i FIRST SECOND  set a disk ID from two numbers (decimal, 0x hex, 0 octal;\n"
    "                   the low 8 bits of each) and print it; the disk ID read\n"
    "                   from the archive replaces it before any sector is built\n"
    "  --list           print the disk's directory after the conversion\n"
    "  --d64[=FILE]     write the disk as a D64 with an error table where sectors\n"
    "                   are damaged (FILE: the image's name ending in .d64)\n"
    "  --report=FILE    write the report of every sector as JSON\n"
    "  --verify         read the written image back and check every sector\n"
    "  --extract=DIR    write every file of the disk's directory into DIR (never\n"
    "                   over a file there), with its manifest DIR/files.csv, and\n"
    "                   print the disk's content fingerprint\n"
    "  --dat=FILE       match the disk's D64, G64 and files with the entries of the\n"
    "                   DAT file FILE (Logiqx XML or ClrMamePro), and print each match\n"
    "  --               end of the options: a name after it may begin with -\n"
    "  -h, --help       this help\n"
    "  --version        the version alone\n"
    "\n"
    "The exit status is 255 at every end of a conversion of one archive.\n"
    "\n"
    "Usage: trevok --all [--jobs=N] [--out=DIR] [--summary=FILE] [--update]\n"
    "              [--d64] [--report] [--verify] [--g64] DIR|PART...\n"
    "\n"
    "Converts every archive found under each folder DIR (links to folders are\n"
    "not followed) and the archive of each part file PART, each as trevok NAME\n"
    "would, every file written whole or not at all, and prints one line per\n"
    "archive and a last line that sums them up.\n"
    "\n"
    "  --jobs=N         N conversions at once (the processors the process may use)\n"
    "  --out=DIR        write under DIR, at each archive's path below its folder\n"
    "  --summary=FILE   write a summary of every archive as CSV\n"
    "  --update         leave alone an archive whose outputs are all newer than\n"
    "                   its six parts (counted as unchanged)\n"
    "  --d64            write each disk's D64 too (NAME.d64)\n"
    "  --report         write each disk's report as JSON too (NAME.json)\n"
    "  --verify         read each image back from its file and check it (the\n"
    "                   summary's verified column); one that differs fails\n"
    "  --g64            read the G64 images found too, as where an archive name\n"
    "                   stands (their rows say read)\n"
    "\n"
    "Exit status: 0 when every archive was converted or unchanged, 1 when any\n"
    "failed, a folder could not be read, the summary could not be written or\n"
    "no archive was found, 2 for a usage error, 130 after SIGINT and 143 after\n"
    "SIGTERM.\n";

} // namespace
} // namespace trevok::cli

int main(int argc, char** argv) {
  using namespace trevok::cli;
  trevok::files::ignore_file_size_signal();
  // The image, the sectors and a read-back's buffers are each freed and made
  // again within one run: the freed blocks serve the next.
  trevok::files::keep_freed_blocks();
  // The collection form: --all anywhere before "--".
  for (int a = 1; a < argc && std::string_view(argv[a]) != "--"; ++a) {
    if (std::string_view(argv[a]) == "--all") {
      return collection::run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    }
  }
  std::printf("\ntrevok is a small stand-alone converter to create a G64 GCR image out\n"
              "of a Sixpack 1541 disk archive. Free software, without any warranty.\n"
              "Version " TREVOK_VERSION_STRING "\n\n");

  std::array<std::uint8_t, 3> id = {0, 0, 0};
  extras also;
  std::vector<std::string> dat_names;
  bool d64_by_default = false;
  int arg = 1;
  while (arg < argc && argv[arg][0] == '-') {
    const std::string_view option = argv[arg];
    if (option == "--") {
      ++arg;
      break;
    }
    if (option == "-h" || option == "--help") {
      print(stdout, help);
      return 0;
    }
    if (option == "--version") {
      return 0;
    }
    if (option == "--verify") {
      also.verify = true;
      ++arg;
      continue;
    }
    if (option == "--list") {
      also.list = true;
      ++arg;
      continue;
    }
    if (option.starts_with("--dat=")) {
      dat_names.emplace_back(option.substr(option.find('=') + 1));
      if (dat_names.back().empty()) {
        usage();
      }
      ++arg;
      continue;
    }
    if (option.starts_with("--extract=")) {
      also.extract = std::string(option.substr(option.find('=') + 1));
      if (also.extract->empty()) {
        usage();
      }
      ++arg;
      continue;
    }
    if (option == "--d64" || option.starts_with("--d64=") || option.starts_with("--report=")) {
      const std::size_t eq = option.find('=');
      const std::string value = eq == std::string_view::npos ? "" : std::string(option.substr(eq + 1));
      if (eq != std::string_view::npos && value.empty()) {
        usage();
      }
      if (option.starts_with("--report=")) {
        also.report = value;
      } else {
        also.d64 = value;
        d64_by_default = value.empty();
      }
      ++arg;
      continue;
    }
    if (option[1] != 'i' || argc - arg < 3) {
      usage();
    }
    id = {id_byte(argv[arg + 1]), id_byte(argv[arg + 2]), 0};
    std::printf("ID: %s\n", reinterpret_cast<const char*>(id.data()));
    arg += 3;
  }

  const int names = argc - arg;
  if (names != 1 && names != 2) {
    usage();
  }
  trevok::files::reader reader;
  // Every DAT is read before anything is converted.
  std::vector<trevok::dat::catalogue> dats;
  if (!read_dats(dat_names, reader, dats)) {
    return exit_status;
  }
  also.dats = dats;
  if (names == 1 && names_g64_image(argv[arg])) {
    if (d64_by_default) {
      also.d64 = name_with_ending(argv[arg], ".d64");
    }
    read_image(argv[arg], reader, also);
    return exit_status;
  }
  const std::string archive_name = archive_for_argument(argv[arg]);
  const std::string image_name = (names == 2) ? std::string(argv[arg + 1]) : image_name_for(archive_name);

  if (d64_by_default) {
    also.d64 = name_with_ending(image_name, ".d64");
  }
  convert(archive_name, image_name, reader, also);
  return exit_status;
}
