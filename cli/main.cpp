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

constexpr int exit_status = -1;

[[noreturn]] void usage() {
  fail(usage_message());
  std::exit(exit_status);
}

// --version before -h and before anything wrong: the version alone.
bool version_first(const parsed_arguments& p) {
  const auto first_text = std::find_if(p.options.begin(), p.options.end(), [](const given& g) {
    return g.id == option_id::help || g.id == option_id::version;
  });
  return first_text != p.options.end() && first_text->id == option_id::version;
}

// What the single form's options ask for: the extras, the DATs to read
// first, whether the D64 takes its name from the image's, and -h.
struct single_options {
  extras also;
  std::vector<std::string> dat_names;
  bool d64_by_default = false;
  bool help = false;
};

// The options in the order given, up to -h; each -i prints its ID as it
// comes.
single_options apply(const parsed_arguments& p) {
  single_options o;
  for (const given& g : p.options) {
    switch (g.id) {
    case option_id::help: o.help = true; return o;
    case option_id::verify: o.also.verify = true; break;
    case option_id::list: o.also.list = true; break;
    case option_id::report: o.also.report = g.values[0]; break;
    case option_id::extract: o.also.extract = g.values[0]; break;
    case option_id::dat: o.dat_names.push_back(g.values[0]); break;
    case option_id::d64:
      o.also.d64 = g.values[0];
      o.d64_by_default = g.values[0].empty();
      break;
    case option_id::id: {
      const std::array<std::uint8_t, 3> id = {id_byte(g.values[0].c_str()), id_byte(g.values[1].c_str()), 0};
      std::printf("ID: %s\n", reinterpret_cast<const char*>(id.data()));
      break;
    }
    default: break;
    }
  }
  return o;
}

// An archive converted, or a G64 or D64 image read, as the names say; every
// DAT is read before either.
void run(const std::vector<std::string>& name, single_options& o) {
  files::reader reader;
  std::vector<dat::catalogue> dats;
  if (const std::optional<std::string> unread = read_dats(o.dat_names, reader, dats)) {
    fail(*unread);
    return;
  }
  o.also.dats = dats;
  if (name.size() == 1 && (names_g64_image(name[0]) || names_d64_image(name[0]))) {
    // The D64's name by default is a D64 image's own: refused as an output
    // on the image read.
    if (o.d64_by_default) {
      o.also.d64 = name_with_ending(name[0], ".d64");
    }
    read_image(name[0], reader, o.also, !names_g64_image(name[0]));
    return;
  }
  const std::string archive_name = archive_for_argument(name[0]);
  const std::string image_name = (name.size() == 2) ? name[1] : image_name_for(archive_name);
  if (o.d64_by_default) {
    o.also.d64 = name_with_ending(image_name, ".d64");
  }
  run_archive(archive_name, image_name, reader, o.also);
}

// The single form: the version, or the banner, the options' lines and the
// help, a usage error, or the run.
int single(std::span<char* const> args) {
  const parsed_arguments p = parse_arguments(form::single, args);
  if (version_first(p)) {
    return print_help_or_version(option_id::version);
  }
  print(stdout, banner_text());
  single_options o = apply(p);
  if (o.help) {
    return print_help_or_version(option_id::help);
  }
  if (p.wrong || (p.names.size() != 1 && p.names.size() != 2)) {
    usage();
  }
  // A D64 read writes no G64 image that --verify could read back.
  if (o.also.verify && p.names.size() == 1 && names_d64_image(p.names[0])) {
    fail(words::line(words::message::verify_d64, {p.names[0]}) + words::line(words::message::short_usage) +
         "\n");
    return exit_status;
  }
  run(p.names, o);
  return exit_status;
}

} // namespace
} // namespace trevok::cli

int main(int argc, char** argv) {
  using namespace trevok::cli;
  trevok::files::ignore_file_size_signal();
  // The image, the sectors and a read-back's buffers are each freed and made
  // again within one run: the freed blocks serve the next.
  trevok::files::keep_freed_blocks();
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  switch (form_of(args)) {
  case form::collection: return collection::run(args);
  case form::merge: return merge(args);
  case form::single: break;
  }
  return single(args);
}
