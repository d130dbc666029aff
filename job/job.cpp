// An archive's job: the parts read, the conversion, the outputs checked
// against what the run reads and writes, each written whole, the image
// read back, the summary's row.
#include "job/job.h"

#include <algorithm>
#include <limits>
#include <new>

namespace trevok::job {

std::string failure_text(failure f, std::string_view name) {
  const auto named = [&](std::string_view head) {
    std::string text(head);
    text += name;
    text += ".\n";
    return text;
  };
  switch (f) {
  case failure::open_part: return named("Cannot open Sixpack file ");
  case failure::open_image: return named("Cannot open G64 image ");
  case failure::write_header: return "Cannot write G64 header.\n";
  case failure::write_offsets: return "Cannot write track header.\n";
  case failure::write_speeds: return "Cannot write speed header.\n";
  case failure::write_track: return "Cannot write track data.\n";
  case failure::write_d64: return named("Cannot write D64 image ");
  case failure::write_report: return named("Cannot write report ");
  case failure::read_image: return named("Cannot read G64 image ");
  case failure::file_exists: {
    std::string text = "Cannot write file ";
    text += name;
    return text + ": a file of that name exists.\n";
  }
  case failure::write_file: return named("Cannot write file ");
  case failure::make_folder: return named("Cannot make folder ");
  case failure::verify: break;
  }
  return "Verification failed.\n";
}

failure write_failure(core::piece_kind kind) {
  switch (kind) {
  case core::piece_kind::header: return failure::write_header;
  case core::piece_kind::offset_table: return failure::write_offsets;
  case core::piece_kind::speed_table: return failure::write_speeds;
  case core::piece_kind::track_block: break;
  }
  return failure::write_track;
}

std::string part_name(int part, const std::string& archive_name, std::string_view ending) {
  std::string name = core::part_file_name(part, archive_name);
  name.resize(name.size() - part_ending.size());
  return name += ending;
}

namespace {

// Opens part p with the ending its archive was found by, else ".prg", else
// its upper-case twin ".PRG" (parts copied from DOS and FAT media).  Where
// none is a file, `name` is the one the failure names.
files::opened open_part(files::reader& reader, int p, const std::string& archive_name,
                        std::string_view ending, std::string& name, files::handle& h, std::uint64_t& length) {
  const std::array<std::string_view, 3> tried = {ending, part_ending, part_ending_upper};
  files::opened o = files::opened::missing;
  for (std::size_t k = 0; k < tried.size() && o == files::opened::missing; ++k) {
    if (std::find(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(k), tried[k]) !=
        tried.begin() + static_cast<std::ptrdiff_t>(k)) {
      continue;
    }
    name = part_name(p, archive_name, tried[k]);
    o = reader.open(name, h, length);
  }
  if (o != files::opened::file) {
    name = part_name(p, archive_name, ending == part_ending_upper ? part_ending : ending);
  }
  return o;
}

} // namespace

std::optional<part_failure> read_parts(const std::string& archive_name, files::reader& reader,
                                       parts_read& parts, std::string_view ending) {
  std::array<files::handle, core::part_count> handles{};
  std::size_t open_count = 0;
  const auto close_all = [&] {
    for (std::size_t p = 0; p < open_count; ++p) {
      reader.close(handles[p]);
    }
  };
  const auto fail_with = [&](std::string message, std::size_t measured) {
    close_all();
    return part_failure{std::move(message), measured};
  };

  for (std::size_t p = 0; p < core::part_count; ++p) {
    if (open_part(reader, static_cast<int>(p + 1), archive_name, ending, parts.names[p], handles[p],
                  parts.lengths[p]) != files::opened::file) {
      return fail_with(failure_text(failure::open_part, parts.names[p]), p);
    }
    ++open_count;
  }
  // Whatever the parts hold beyond what a 32-bit count can say is not read.
  const std::uint64_t capacity = core::content_size(parts.lengths);
  if (capacity > std::numeric_limits<std::uint32_t>::max()) {
    return fail_with(core::failure_text(TREVOK_E_NO_MEMORY), core::part_count);
  }
  parts.archive.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
  if (parts.archive == nullptr) {
    return fail_with(core::failure_text(TREVOK_E_NO_MEMORY), core::part_count);
  }
  parts.archive_size = static_cast<std::size_t>(capacity);
  std::size_t at = 0;
  for (std::size_t p = 0; p < core::part_count; ++p) {
    // The prefix is read past; a part shorter than it has no content.
    std::array<std::uint8_t, core::part_prefix_size> prefix{};
    const std::size_t length = static_cast<std::size_t>(parts.lengths[p]);
    const std::size_t head = std::min(length, prefix.size());
    const auto content = std::span(parts.archive.get(), parts.archive_size).subspan(at, length - head);
    // A part that grew or shrank since it was measured.
    if (!reader.read(handles[p], std::span(prefix).first(head), content)) {
      return fail_with(core::failure_text(TREVOK_E_PART_ENDED), core::part_count);
    }
    at += content.size();
  }
  close_all();
  return std::nullopt;
}

core::joined_request request_for(const std::string& archive_name, const parts_read& parts) {
  core::joined_request request;
  request.archive_name = archive_name;
  for (std::size_t p = 0; p < core::part_count; ++p) {
    request.names[p] = parts.names[p];
  }
  request.lengths = parts.lengths;
  request.archive = {parts.archive.get(), parts.archive_size};
  return request;
}

bool is_a_part(const std::string& name, const parts_read& parts) {
  // The parts exist: a name that leads to a file is one of them exactly
  // when it is the same file, and one that leads to no file is none of them.
  if (const std::optional<std::string> file = files::identity(name)) {
    return std::any_of(parts.names.begin(), parts.names.end(), [&](const std::string& part) {
      const std::optional<std::string> other = files::identity(part);
      return other ? *other == *file : files::same_file(name, part);
    });
  }
  if (const std::optional<bool> there = files::leads_to_a_file(name); there && !*there) {
    return false;
  }
  return std::any_of(parts.names.begin(), parts.names.end(),
                     [&](const std::string& part) { return files::same_file(name, part); });
}

bool read_whole(files::reader& reader, const std::string& name, std::span<std::uint8_t> room,
                std::unique_ptr<std::uint8_t[]>& owned, std::span<const std::uint8_t>& bytes) {
  files::handle h{};
  std::uint64_t length = 0;
  if (reader.open(name, h, length) != files::opened::file) {
    return false;
  }
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    reader.close(h);
    return false;
  }
  const auto size = static_cast<std::size_t>(length);
  if (size > room.size()) {
    owned.reset(new (std::nothrow) std::uint8_t[size]);
    if (owned == nullptr) {
      reader.close(h);
      return false;
    }
    room = {owned.get(), size};
  }
  const bool read = reader.read(h, {}, room.first(size));
  reader.close(h);
  bytes = room.first(size);
  return read;
}

core::verification verify_written(const core::conversion& c, const std::string& name,
                                  std::span<std::uint8_t> room, files::reader& reader) {
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> bytes;
  core::verification checked;
  if (read_whole(reader, name, room, owned, bytes)) {
    checked = core::verify(c, core::read_g64({name, bytes}));
    checked.err += checked.passed ? "" : failure_text(failure::verify);
  } else {
    checked.err = failure_text(failure::read_image, name) + failure_text(failure::verify);
  }
  return checked;
}

std::string file_key(const std::string& name) {
  if (const std::optional<std::string> id = files::identity(name)) {
    return "file " + *id;
  }
  return "place " + files::place_of(name);
}

void run_files::reads(const std::string& name) {
  if (const std::optional<std::string> id = files::identity(name)) {
    read_.emplace("file " + *id, name);
    const std::size_t slash = name.find_last_of(path_separators);
    read_in_.emplace(slash == std::string::npos ? "." : name.substr(0, slash + 1), name);
  }
}

std::optional<std::string> run_files::claim_folder(const std::string& name, const std::string& owner) {
  if (auto refused = claim(name, owner)) {
    return refused;
  }
  const std::optional<std::string> id = files::identity(name);
  if (!id) {
    return std::nullopt; // a folder yet to be made holds nothing
  }
  if (!read_in_by_key_) {
    read_in_by_key_.emplace();
    for (const auto& [folder, file] : read_in_) {
      if (const std::optional<std::string> folder_id = files::identity(folder)) {
        read_in_by_key_->emplace(*folder_id, file);
      }
    }
  }
  if (const auto r = read_in_by_key_->find(*id); r != read_in_by_key_->end()) {
    return "it holds " + core::shown(r->second) + ", which this run reads.";
  }
  return std::nullopt;
}

std::optional<std::string> run_files::check(const std::string& name) const {
  const std::string key = file_key(name);
  if (const auto r = read_.find(key); r != read_.end()) {
    return "it is " + core::shown(r->second) + ", which this run reads.";
  }
  if (const auto c = claimed_.find(key); c != claimed_.end()) {
    return "it is " + core::shown(c->second.first) + ", which " + core::shown(c->second.second) + " writes.";
  }
  return std::nullopt;
}

std::optional<std::string> run_files::claim(const std::string& name, const std::string& owner) {
  if (auto refused = check(name)) {
    return refused;
  }
  claimed_.emplace(file_key(name), std::pair(name, owner));
  return std::nullopt;
}

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One output of the job: its name, the bytes it gets and its failure.
struct output {
  const std::string* name;
  std::span<const std::uint8_t> bytes;
  failure failed;
  bool image = false;
};

// The message of a failure and the system's reason, where it gave one.
std::string with_reason(std::string message) {
  const std::string reason = files::last_failure();
  if (!reason.empty() && message.ends_with(".\n")) {
    message.resize(message.size() - 2);
    message += ": " + reason + ".\n";
  }
  return message;
}

// Writes an output whole; the failure's message, if any.
std::optional<std::string> write_one(const output& o) {
  files::clear_failure();
  files::whole_file file;
  if (!files::make_folders_above(*o.name) || !file.open(*o.name)) {
    return with_reason(failure_text(o.failed, *o.name));
  }
  if (!file.write_piece(o.bytes)) {
    if (!o.image) {
      return with_reason(failure_text(o.failed, *o.name));
    }
    // The image's failure is the single form's for the piece where the
    // writing stopped.
    for (const core::piece& piece : core::image_pieces()) {
      if (file.stored() < piece.at + piece.size) {
        return with_reason(failure_text(write_failure(piece.kind)));
      }
    }
    return with_reason(failure_text(failure::write_track));
  }
  if (!file.commit()) {
    return with_reason(failure_text(o.failed, *o.name));
  }
  return std::nullopt;
}

// Whether the file holds these bytes exactly (room: the worker's spare
// buffer for it).
bool holds(files::reader& reader, const std::string& name, std::span<const std::uint8_t> bytes,
           std::vector<std::uint8_t>& room) {
  files::handle h{};
  std::uint64_t length = 0;
  if (reader.open(name, h, length) != files::opened::file) {
    return false;
  }
  bool same = length == bytes.size();
  if (same) {
    room.resize(bytes.size());
    same = reader.read(h, {}, room) && std::equal(room.begin(), room.end(), bytes.begin(), bytes.end());
  }
  reader.close(h);
  return same;
}

void failed(done& d, const std::string& message) {
  d.row.state = core::row_status::failed;
  const std::string line = message.substr(0, message.find('\n'));
  d.row.message = core::shown(line);
  d.err += message;
}

} // namespace

done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader) {
  done d;
  d.row.archive = a.name;
  d.row.image = o.image;
  if (!o.refused.empty()) {
    failed(d, o.refused);
    return d;
  }
  // The report says what the run found of the disk's files and DATs where
  // it looks for them, as the single form's does.
  const bool report_here = s.report && (s.files || !s.dats.empty());
  core::conversion c;
  std::span<const std::uint8_t> image_bytes;
  std::unique_ptr<std::uint8_t[]> owned;
  if (a.g64) {
    if (!read_whole(reader, a.name, image, owned, image_bytes)) {
      failed(d, failure_text(failure::read_image, a.name));
      return d;
    }
    c = core::read_g64({a.name, image_bytes, true, s.report && !report_here});
  } else {
    parts_read parts;
    if (const auto unread = read_parts(a.name, reader, parts, a.ending)) {
      failed(d, unread->message);
      return d;
    }
    core::joined_request request = request_for(a.name, parts);
    request.contents = true; // the D64 is hashed whether or not it is written
    request.json = s.report && !report_here;
    c = core::convert(request, image);
    image_bytes = image;
  }
  if (c.error != TREVOK_OK) {
    failed(d, c.err);
    return d;
  }
  core::describe(d.row, c);
  d.row.d64_sha1 = sha1_hex(c.d64);
  d.row.d64_crc32 = crc32_hex(c.d64);

  std::vector<output> wanted;
  if (!a.g64) {
    wanted.push_back({&o.image, image_bytes, failure::open_image, true});
  }
  if (s.d64) {
    wanted.push_back({&o.d64, c.d64, failure::write_d64});
  }
  // What is on the disk, where the summary, the folder of its files or
  // the DATs ask: the files, their fingerprint, the matches.
  std::optional<disk_files> on_disk;
  std::vector<std::string> file_names;
  std::string manifest;
  if (s.hashes || s.files || !s.dats.empty()) {
    on_disk = files_of(c);
    d.content_sha1 = on_disk->content_sha1;
    d.holds_files = !on_disk->files.empty();
  }
  std::vector<dat::match> matches;
  if (!s.dats.empty()) {
    matches = match_disk(s.dats, c, image_bytes, on_disk->files, s.held ? &d.held : nullptr);
    d.best = best_match(matches);
  }
  std::string json;
  if (report_here) {
    const core::report_more more{hex(on_disk->content_sha1), reported(s.dats, matches)};
    json = core::report_json(c.report, c.d64_tracks, &c.directory, &more);
  }
  if (s.report) {
    wanted.push_back({&o.json, bytes_of(report_here ? json : c.json), failure::write_report});
  }
  if (s.files) {
    file_names.reserve(on_disk->files.size() + 1);
    for (std::size_t f = 0; f < on_disk->files.size(); ++f) {
      file_names.push_back(in_folder(o.files, on_disk->names[f]));
    }
    file_names.push_back(in_folder(o.files, manifest_name));
    manifest = manifest_csv(*on_disk);
    for (std::size_t f = 0; f < on_disk->files.size(); ++f) {
      wanted.push_back({&file_names[f], on_disk->files[f].bytes, failure::write_file});
    }
    wanted.push_back({&file_names.back(), bytes_of(manifest), failure::write_file});
  }
  // Each output that does not hold what this run would write, written whole.
  bool all_there = s.update;
  std::vector<std::uint8_t> room;
  for (const output& out : wanted) {
    if (s.update && holds(reader, *out.name, out.bytes, room)) {
      continue;
    }
    all_there = false;
    if (const auto unwritten = write_one(out)) {
      failed(d, *unwritten);
      d.medium = files::last_failure_is_the_mediums();
      return d;
    }
  }
  // The hashes are of the bytes the files now hold.
  if (s.hashes) {
    d.row.g64_sha1 = sha1_hex(image_bytes);
  }
  d.row.state = a.g64       ? core::row_status::read
                : all_there ? core::row_status::unchanged
                            : core::row_status::converted;
  if (s.verify && !a.g64) {
    const core::verification checked = verify_written(c, o.image, image, reader);
    d.row.verified = checked.passed ? "yes" : "no";
    if (!checked.passed) {
      // The sector lines, then the message the row keeps.
      d.err += checked.err.substr(0, checked.err.size() - failure_text(failure::verify).size());
      failed(d, failure_text(failure::verify));
    }
  }
  return d;
}

} // namespace trevok::job
