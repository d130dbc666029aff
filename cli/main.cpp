// trevok: converts a Sixpack archive of a 1541 disk into a G64 image.
//
// The program's entry: banner, options, names, then the run.  The exit
// status is -1 at every end of a conversion.
#include "cli/cli.h"
#include "cli/collection/collection.h"
#include "core/core.h"
#include "files/files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::cli {
namespace {

// The same value ends a run that worked and one that failed, so a script can't tell them apart by
// status; where the system keeps the low 8 bits, -1 shows as 255.
constexpr int exit_status = -1;

// A run that only prints (the help, the version): a failure status where
// standard output could not take all of it (a full medium, a closed pipe).
int printed(int status) {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? status : output_failed();
}

[[noreturn]] void usage() {
  fail(usage_message());
  std::exit(exit_status);
}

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
  // The merge: --merge among the options before the first name.
  if (is_merge(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)))) {
    return merge(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  }
  const parsed_arguments given_args =
      parse_arguments(form::single, std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  // --version before -h and before anything wrong: the version alone.
  const auto first_text =
      std::find_if(given_args.options.begin(), given_args.options.end(),
                   [](const given& g) { return g.id == option_id::help || g.id == option_id::version; });
  if (first_text != given_args.options.end() && first_text->id == option_id::version) {
    print(stdout, version_text());
    return printed(0);
  }
  print(stdout, banner_text());

  std::array<std::uint8_t, 3> id = {0, 0, 0};
  extras also;
  std::vector<std::string> dat_names;
  bool d64_by_default = false;
  for (const given& g : given_args.options) {
    switch (g.id) {
    case option_id::help: print(stdout, help_text()); return printed(0);
    case option_id::verify: also.verify = true; break;
    case option_id::list: also.list = true; break;
    case option_id::report: also.report = g.values[0]; break;
    case option_id::extract: also.extract = g.values[0]; break;
    case option_id::dat: dat_names.push_back(g.values[0]); break;
    case option_id::d64:
      also.d64 = g.values[0];
      d64_by_default = g.values[0].empty();
      break;
    case option_id::id:
      id = {id_byte(g.values[0].c_str()), id_byte(g.values[1].c_str()), 0};
      std::printf("ID: %s\n", reinterpret_cast<const char*>(id.data()));
      break;
    default: break;
    }
  }
  if (given_args.wrong) {
    usage();
  }

  const std::vector<std::string>& name = given_args.names;
  if (name.size() != 1 && name.size() != 2) {
    usage();
  }
  trevok::files::reader reader;
  // Every DAT is read before anything is converted.
  std::vector<trevok::dat::catalogue> dats;
  if (const std::optional<std::string> unread = read_dats(dat_names, reader, dats)) {
    fail(*unread);
    return exit_status;
  }
  also.dats = dats;
  if (name.size() == 1 && names_g64_image(name[0])) {
    if (d64_by_default) {
      also.d64 = name_with_ending(name[0], ".d64");
    }
    read_image(name[0], reader, also);
    return exit_status;
  }
  const std::string archive_name = archive_for_argument(name[0]);
  const std::string image_name = (name.size() == 2) ? name[1] : image_name_for(archive_name);

  if (d64_by_default) {
    also.d64 = name_with_ending(image_name, ".d64");
  }
  convert(archive_name, image_name, reader, also);
  return exit_status;
}
