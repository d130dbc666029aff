// The merge form: several reads of one disk, each read as trevok reads it
// alone (an archive converted, a G64 image read as a drive does, a D64 with
// its error table), merged by the core into one disk, whose image, D64 and
// report are written whole; nothing is written where an input cannot be
// read, an output would land on an input, or the reads are of two disks.
#include "cli/cli.h"

#include "core/core.h"
#include "files/files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trevok::cli {

namespace {

constexpr int all_sound = 0, still_damaged = 1, nothing_written = 2;

// One input as read: its result, and what the merge and the outputs need
// of it (an archive's converted image, the files it was read from).
struct input {
  std::string name;
  core::read_kind kind = core::read_kind::archive;
  core::result read;
  std::vector<std::uint8_t> image;
  std::vector<std::string> files;
};

bool leads_to_a_file(const std::string& name) { return files::leads_to_a_file(name).value_or(false); }

bool has_parts(const std::string& archive) {
  const std::string part1 = core::part_file_name(1, archive);
  return leads_to_a_file(part1) || leads_to_a_file(part1.substr(0, part1.size() - 4) + ".PRG");
}

// Reads one input; false after printing why it cannot be read.
bool read_input(const std::string& argument, files::reader& reader, input& in) {
  const auto read_file = [&](std::unique_ptr<std::uint8_t[]>& owned, std::span<const std::uint8_t>& bytes) {
    in.name = argument;
    in.files = {argument};
    if (!job::read_whole(reader, argument, {}, owned, bytes)) {
      fail(
          words::line(in.kind == core::read_kind::d64 ? failure::read_d64 : failure::read_image, {argument}));
      return false;
    }
    return true;
  };
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> bytes;
  if (names_g64_image(argument)) {
    in.kind = core::read_kind::g64;
    if (!read_file(owned, bytes)) {
      return false;
    }
    core::image_request r{argument, bytes};
    r.gcr = true;
    in.read = core::read_g64(r);
  } else if (const std::string archive = archive_for_argument(argument);
             !has_parts(archive) && leads_to_a_file(argument)) {
    in.kind = core::read_kind::d64;
    if (!read_file(owned, bytes)) {
      return false;
    }
    in.read = core::read_d64({argument, bytes, true, false});
  } else {
    in.name = archive;
    job::parts_read parts;
    if (const auto failed = job::read_parts(archive, reader, parts)) {
      print(stdout, core::size_text(archive, parts.names, std::span(parts.lengths).first(failed->measured)));
      fail(failed->message);
      return false;
    }
    in.files.assign(parts.names.begin(), parts.names.end());
    core::joined_request r = job::request_for(archive, parts);
    r.sectors = true;
    in.image.assign(core::image_size, 0);
    in.read = core::convert(r, core::image(in.image.data(), core::image_size));
  }
  const std::string_view out = in.read.out;
  if (in.read.error != TREVOK_OK) {
    print(stdout, out);
    fail(in.read.err);
    return false;
  }
  // What the read says before its tracks: its size lines and the disk ID.
  print(stdout, out.substr(0, in.read.track_text_at[0]));
  return true;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int usage_error(std::string_view why) {
  fail(why);
  fail(usage_text(form::merge));
  return nothing_written;
}

} // namespace

int merge(std::span<char* const> args) {
  const parsed_arguments p = parse_arguments(form::merge, args);
  if (p.wrong) {
    return usage_error(wrong_option_line(*p.wrong, args[p.wrong_at]));
  }
  std::string image_name;
  extras also;
  for (const given& g : p.options) {
    switch (g.id) {
    case option_id::help:
    case option_id::version: return print_help_or_version(g.id);
    case option_id::merge: image_name = g.values[0]; break;
    case option_id::list: also.list = true; break;
    case option_id::report: also.report = g.values[0]; break;
    case option_id::d64: also.d64 = g.values[0]; break;
    default: break;
    }
  }
  if (p.names.size() < 2) {
    return usage_error(words::line(words::message::merge_inputs));
  }
  if (also.d64 && also.d64->empty()) {
    also.d64 = name_with_ending(image_name, ".d64");
  }
  print(stdout, banner_text());

  files::reader reader;
  std::vector<input> inputs(p.names.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!read_input(p.names[i], reader, inputs[i])) {
      return nothing_written;
    }
  }
  // Never an output in the place of an input, nor two outputs of one name.
  const std::array<std::pair<const std::optional<std::string>, failure>, 3> outputs = {{
      {image_name, failure::open_image},
      {also.d64, failure::write_d64},
      {also.report, failure::write_report},
  }};
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::optional<std::string>& name = outputs[k].first;
    const failure failed = outputs[k].second;
    if (!name) {
      continue;
    }
    const bool on_input = std::any_of(inputs.begin(), inputs.end(), [&](const input& in) {
      return std::any_of(in.files.begin(), in.files.end(),
                         [&](const std::string& file) { return files::same_file(*name, file); });
    });
    const bool twice = std::any_of(
        outputs.begin(), outputs.begin() + static_cast<std::ptrdiff_t>(k),
        [&](const auto& before) { return before.first && files::same_file(*name, *before.first); });
    if (on_input || twice) {
      fail(words::line(failed, {*name}));
      return nothing_written;
    }
  }

  std::vector<core::merge_input> reads;
  reads.reserve(inputs.size());
  for (const input& in : inputs) {
    reads.push_back({in.name, in.kind, &in.read, in.image});
  }
  std::vector<std::uint8_t> image(core::image_size);
  const core::merge_result m =
      core::merge(reads, core::image(image.data(), core::image_size), also.report.has_value());
  if (m.error != TREVOK_OK) {
    fail(m.err);
    return nothing_written;
  }
  std::fflush(stdout);
  if (!files::write_whole(image_name, image)) {
    fail(words::line(failure::open_image, {image_name}));
    return nothing_written;
  }
  if (also.d64 && !files::write_whole(*also.d64, m.disk.d64)) {
    fail(words::line(failure::write_d64, {*also.d64}));
    return nothing_written;
  }
  if (also.report && !files::write_whole(*also.report, bytes_of(m.disk.json))) {
    fail(words::line(failure::write_report, {*also.report}));
    return nothing_written;
  }
  if (also.list) {
    print(stdout, "\n");
    print(stdout, m.disk.listing);
    print(stdout, "\n");
  }
  print(stdout, m.out);
  return m.damaged == 0 && m.contested == 0 ? all_sound : still_damaged;
}

} // namespace trevok::cli
