// An archive's job: the parts read, the conversion, the outputs checked
// against what the run reads and writes, each written whole, the image
// read back, the summary's row.
#include "job/job.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_set>

namespace trevok::job {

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
      return fail_with(words::line(failure::open_part, {parts.names[p]}), p);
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

core::verification verify_written(const core::result& c, const std::string& name,
                                  std::span<std::uint8_t> room, files::reader& reader) {
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> bytes;
  core::verification checked;
  if (read_whole(reader, name, room, owned, bytes)) {
    checked = core::verify(c, core::read_g64({name, bytes}));
    checked.err += checked.passed ? "" : words::line(failure::verify);
  } else {
    checked.err = words::line(failure::read_image, {name}) + words::line(failure::verify);
  }
  return checked;
}

std::string file_key(const std::string& name) {
  if (const std::optional<std::string> id = files::identity(name)) {
    return "file " + *id;
  }
  return "place " + files::place_of(name);
}

run_files::run_files(namer read_name, namer output_name, namer owner_name)
    : read_name_(std::move(read_name)), output_name_(std::move(output_name)),
      owner_name_(std::move(owner_name)) {}

namespace {

std::uint64_t hash_of_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

} // namespace

run_files::read_file run_files::read(std::string_view identity, std::uint64_t tag) {
  return {hash_of_key("file " + std::string(identity)), tag};
}

std::uint64_t run_files::hash_of(const std::string& name) { return hash_of_key(file_key(name)); }

void run_files::reads(std::vector<read_file> files) {
  if (read_.empty()) {
    read_ = std::move(files);
  } else {
    read_.insert(read_.end(), files.begin(), files.end());
  }
  std::sort(read_.begin(), read_.end(), [](const read_file& a, const read_file& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.tag < b.tag;
  });
}

std::optional<std::string> run_files::check_hashed(const std::string& name, std::uint64_t hash) const {
  // Where hashes meet, the files' own keys say whether they are one.
  std::optional<std::string> key;
  const auto same_as = [&](const std::string& other) {
    if (!key) {
      key = file_key(name);
    }
    return file_key(other) == *key;
  };
  const auto same = std::equal_range(read_.begin(), read_.end(), read_file{hash, 0},
                                     [](const read_file& a, const read_file& b) { return a.hash < b.hash; });
  for (auto r = same.first; r != same.second; ++r) {
    const std::string read = read_name_(r->tag);
    if (same_as(read)) {
      return words::filled(words::text_of(words::message::run_reads), {core::safe_text(read)});
    }
  }
  const auto claimed = claimed_.equal_range(hash);
  for (auto c = claimed.first; c != claimed.second; ++c) {
    const std::string output = output_name_(c->second);
    if (same_as(output)) {
      return words::filled(words::text_of(words::message::run_writes),
                           {core::safe_text(output), core::safe_text(owner_name_(c->second))});
    }
  }
  return std::nullopt;
}

std::optional<std::string> run_files::claim_folder(const std::string& name, std::uint64_t tag) {
  if (auto refused = claim(name, tag)) {
    return refused;
  }
  const std::optional<std::string> id = files::identity(name);
  if (!id) {
    return std::nullopt; // a folder yet to be made holds nothing
  }
  const auto folder_of = [](const std::string& file) {
    const std::size_t slash = file.find_last_of(path_separators);
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
  };
  if (!read_in_) {
    // Each folder once, by the first file read in it.
    read_in_.emplace();
    std::unordered_set<std::string> seen;
    for (const read_file& r : read_) {
      std::string folder = folder_of(read_name_(r.tag));
      if (!seen.insert(folder).second) {
        continue;
      }
      if (const std::optional<std::string> folder_id = files::identity(folder)) {
        read_in_->push_back(read(*folder_id, r.tag));
      }
    }
    std::sort(read_in_->begin(), read_in_->end(),
              [](const read_file& a, const read_file& b) { return a.hash < b.hash; });
  }
  const read_file wanted = read(*id, 0);
  const auto same = std::equal_range(read_in_->begin(), read_in_->end(), wanted,
                                     [](const read_file& a, const read_file& b) { return a.hash < b.hash; });
  for (auto r = same.first; r != same.second; ++r) {
    const std::string file = read_name_(r->tag);
    if (files::identity(folder_of(file)) == id) {
      return words::filled(words::text_of(words::message::run_holds), {core::safe_text(file)});
    }
  }
  return std::nullopt;
}

std::optional<std::string> run_files::check(const std::string& name) const {
  return check_hashed(name, hash_of(name));
}

std::optional<std::string> run_files::claim(const std::string& name, std::uint64_t tag) {
  return claim(name, hash_of(name), tag);
}

std::optional<std::string> run_files::claim(const std::string& name, std::uint64_t hash, std::uint64_t tag) {
  if (auto refused = check_hashed(name, hash)) {
    return refused;
  }
  claimed_.emplace(hash, tag);
  return std::nullopt;
}

void form::out(std::string_view) {}
void form::err(std::string_view) {}
void form::converted(const core::result&, std::span<const std::uint8_t>) {}
std::string form::report(const core::result& c) { return c.json; }
void form::before_outputs(const core::result&, bool) {}
void form::verified(std::string_view) {}

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The message of a failure and the system's reason, where it gave one.
std::string with_reason(std::string message) {
  return words::with_reason(std::move(message), files::last_failure());
}

// A failure's message, with the system's reason where the form gives it.
std::string failing(const settings& s, failure f) {
  return s.reasons ? with_reason(words::line(f)) : words::line(f);
}
std::string failing(const settings& s, failure f, std::string_view name) {
  return s.reasons ? with_reason(words::line(f, {name})) : words::line(f, {name});
}

// The failure of the image's piece in which a write stopped, `stored`
// bytes in.
failure stopped_in(std::size_t stored) {
  for (const core::piece& piece : core::image_pieces()) {
    if (stored < piece.at + piece.size) {
      return write_failure(piece.kind);
    }
  }
  return failure::write_track;
}

// Writes the image, each piece's bytes as `piece_of(piece, track)` gives
// them (track: the block's track, 0 before the first; the track's text is
// told there, before its block is written); the failure's message, if any.
// In place every piece is one write as it comes; whole, pieces that follow
// each other in memory go to the new file in one write.
template <typename Piece>
std::optional<std::string> write_image(const std::string& name, const settings& s, Piece piece_of) {
  files::clear_failure();
  if (s.in_place) {
    const files::handle file = files::create(name);
    if (file == files::no_file) {
      return failing(s, failure::open_image, name);
    }
    int track = 0;
    for (const core::piece& piece : core::image_pieces()) {
      track += piece.kind == core::piece_kind::track_block ? 1 : 0;
      if (!files::write_piece(file, piece_of(piece, track))) {
        files::close(file);
        return failing(s, write_failure(piece.kind));
      }
    }
    files::close(file);
    return std::nullopt;
  }
  files::whole_file file;
  if ((s.make_folders && !files::make_folders_above(name)) || !file.open(name)) {
    return failing(s, failure::open_image, name);
  }
  std::span<const std::uint8_t> pending;
  const auto write_pending = [&] { return pending.empty() || file.write_piece(pending); };
  int track = 0;
  for (const core::piece& piece : core::image_pieces()) {
    track += piece.kind == core::piece_kind::track_block ? 1 : 0;
    const std::span<const std::uint8_t> bytes = piece_of(piece, track);
    if (!pending.empty() && bytes.data() == pending.data() + pending.size()) {
      pending = {pending.data(), pending.size() + bytes.size()};
      continue;
    }
    if (!write_pending()) {
      return failing(s, stopped_in(file.stored()));
    }
    pending = bytes;
  }
  if (!write_pending()) {
    return failing(s, stopped_in(file.stored()));
  }
  if (!file.commit()) {
    return failing(s, failure::open_image, name);
  }
  return std::nullopt;
}

// One output beside the image: its name, the bytes it gets and its failure.
struct output {
  const std::string* name = nullptr;
  std::span<const std::uint8_t> bytes;
  failure failed = failure::write_file;
  bool refused = false; // by the job itself (check_here)
};

// Writes an output whole; the failure's message, if any.
std::optional<std::string> write_one(const output& o, const settings& s) {
  files::clear_failure();
  if ((s.make_folders && !files::make_folders_above(*o.name)) || !files::write_whole(*o.name, o.bytes)) {
    return failing(s, o.failed, *o.name);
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

// The row failed with the message's first line; every line kept.
void mark_failed(done& d, const std::string& message) {
  d.row.state = core::row_status::failed;
  const std::string line = message.substr(0, message.find('\n'));
  d.row.message = core::safe_text(line);
  d.err += message;
}

// The row's description of the disk, and its D64's hashes.
void describe(done& d, const core::result& c, const settings& s) {
  core::fill_row(d.row, c);
  d.row.d64_sha1 = sha1_hex(c.d64);
  d.row.d64_crc32 = s.hashes ? crc32_hex(c.d64) : std::string();
}

// The job's state as it goes: the result, and the form told of each
// message as it arises.
struct job_of {
  done d;
  form& shown;
  bool any_failed = false;

  void failed(const std::string& message) {
    any_failed = true;
    mark_failed(d, message);
    shown.err(message);
  }
};

// The image made and written a track at a time, each track's block in one
// buffer, where nothing else needs the whole image.
void convert_track_by_track(const core::joined_request& request, const std::string& name,
                            const parts_read& parts, const settings& s, job_of& j) {
  core::track_by_track steps(request);
  const core::result& so_far = steps.so_far();
  j.shown.out(so_far.out);
  if (so_far.error != TREVOK_OK) {
    j.failed(so_far.err);
    return;
  }
  if (s.check_here && is_a_part(name, parts)) {
    j.failed(failing(s, failure::open_image, name));
    return;
  }
  std::array<std::uint8_t, core::image_start_size> start{};
  core::image_start(start);
  std::array<std::uint8_t, core::track_block_size> block{};
  const auto unwritten =
      write_image(name, s, [&](const core::piece& piece, int) -> std::span<const std::uint8_t> {
        if (piece.kind != core::piece_kind::track_block) {
          return std::span(start).subspan(piece.at, piece.size);
        }
        j.shown.out(steps.next_track(block));
        return block;
      });
  if (unwritten) {
    j.failed(*unwritten);
    j.d.medium = files::last_failure_is_the_mediums();
  }
}

} // namespace

done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader) {
  form nothing_shown;
  return run(a, o, s, image, reader, nothing_shown);
}

done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader,
         form& f) {
  job_of j{{}, f};
  done& d = j.d;
  d.row.archive = a.name;
  d.row.image = o.image;
  if (!o.refused.empty()) {
    j.failed(o.refused);
    return d;
  }
  // The report says what the run found of the disk's files and DATs where
  // it looks for them, as the single form's does.
  const bool looks = s.files || !s.dats.empty();
  const bool report_here = s.report && looks;
  core::result c;
  std::span<const std::uint8_t> image_bytes;
  std::unique_ptr<std::uint8_t[]> owned;
  parts_read parts;
  if (a.image()) {
    if (!read_whole(reader, a.name, image, owned, image_bytes)) {
      j.failed(words::line(a.d64 ? failure::read_d64 : failure::read_image, {a.name}));
      return d;
    }
    const core::image_request request{a.name, image_bytes, s.contents || looks, s.json && !report_here};
    c = a.d64 ? core::read_d64(request) : core::read_g64(request);
    f.out(c.out);
  } else {
    if (const auto unread = read_parts(a.name, reader, parts, a.ending)) {
      f.out(core::size_text(a.name, parts.names, std::span(parts.lengths).first(unread->measured)));
      j.failed(unread->message);
      return d;
    }
    core::joined_request request = request_for(a.name, parts);
    request.contents = s.contents || looks;
    request.json = s.json && !report_here;
    request.sectors = s.verify;
    if (!request.contents && !request.sectors) {
      // Nothing but the image: nothing else to write, nor to describe.
      convert_track_by_track(request, o.image, parts, s, j);
      return d;
    }
    c = core::convert(request, image);
    image_bytes = image;
    f.out(c.error != TREVOK_OK ? std::string_view(c.out)
                               : std::string_view(c.out).substr(0, c.track_text_at[0]));
  }
  if (c.error != TREVOK_OK) {
    j.failed(c.err);
    return d;
  }
  if (s.row) {
    describe(d, c, s);
  }
  // A D64 read has no G64 image: its bytes are the D64's own.
  const std::span<const std::uint8_t> g64_bytes = a.d64 ? std::span<const std::uint8_t>() : image_bytes;
  f.converted(c, g64_bytes);

  // What is on the disk, where the summary, the folder of its files or
  // the DATs ask: the files, their fingerprint, the matches.
  std::optional<disk_files> on_disk;
  std::vector<std::string> file_names;
  std::string manifest;
  if (s.hashes || looks) {
    on_disk = files_of(c);
    d.content_sha1 = on_disk->content_sha1;
    d.holds_files = !on_disk->files.empty();
  }
  std::vector<dat::match> matches;
  if (!s.dats.empty()) {
    matches = match_disk(s.dats, c, g64_bytes, on_disk->files, s.held ? &d.held : nullptr);
    d.best = best_match(matches);
  }
  std::string report;
  if (report_here) {
    const core::report_more more{hex(on_disk->content_sha1), reported(s.dats, matches)};
    report = core::report_json(c.report, c.d64_tracks, &c.directory, &more);
  } else if (s.report) {
    report = f.report(c);
  }

  std::vector<output> others;
  if (s.d64) {
    others.push_back({&o.d64, c.d64, failure::write_d64});
  }
  if (s.report) {
    others.push_back({&o.json, bytes_of(report), failure::write_report});
  }
  if (s.files) {
    file_names.reserve(on_disk->files.size() + 1);
    for (std::size_t n = 0; n < on_disk->files.size(); ++n) {
      file_names.push_back(in_folder(o.files, on_disk->names[n]));
    }
    file_names.push_back(in_folder(o.files, manifest_name));
    manifest = manifest_csv(*on_disk);
    for (std::size_t n = 0; n < on_disk->files.size(); ++n) {
      others.push_back({&file_names[n], on_disk->files[n].bytes, failure::write_file});
    }
    others.push_back({&file_names.back(), bytes_of(manifest), failure::write_file});
  }
  const std::span<output> wanted = others;
  if (s.check_here) {
    // Two outputs of one name, or one of the image's: the later is refused,
    // and said before any file is written.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      output& out = wanted[i];
      out.refused =
          files::same_file(*out.name, o.image) ||
          std::any_of(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(i),
                      [&](const output& before) { return files::same_file(*out.name, *before.name); });
      if (out.refused) {
        j.failed(words::line(out.failed, {*out.name}));
      }
    }
  }
  // Each output that does not hold what this run would write, written whole.
  bool all_there = s.update;
  std::vector<std::uint8_t> room;
  bool image_written = a.image();
  if (!a.image()) {
    if (s.update && holds(reader, o.image, image_bytes, room)) {
      image_written = true;
    } else {
      all_there = false;
      // Never the archive's own parts, however the image is named.
      const auto unwritten = s.check_here && is_a_part(o.image, parts)
                                 ? std::optional(failing(s, failure::open_image, o.image))
                                 : write_image(o.image, s, [&](const core::piece& piece, int track) {
                                     if (piece.kind == core::piece_kind::track_block) {
                                       const std::size_t from =
                                           c.track_text_at[static_cast<std::size_t>(track - 1)];
                                       f.out(std::string_view(c.out).substr(
                                           from, c.track_text_at[static_cast<std::size_t>(track)] - from));
                                     }
                                     return image_bytes.subspan(piece.at, piece.size);
                                   });
      image_written = !unwritten;
      if (unwritten) {
        j.failed(*unwritten);
        d.medium = files::last_failure_is_the_mediums();
        if (!s.each_output_on_its_own) {
          return d;
        }
      }
    }
  }
  // The hashes are of the bytes the file now holds, before the read-back's
  // bytes take the buffer.
  std::string g64_sha1 = s.hashes && !g64_bytes.empty() ? sha1_hex(g64_bytes) : std::string();
  // The archive's bytes are all converted: their room serves the read-back,
  // from the file as it now lies on the medium, into the image's own
  // buffer: what it held is written.
  parts.archive.reset();
  const bool verifying = s.verify && !a.image() && image_written;
  core::verification checked;
  if (verifying) {
    checked = verify_written(c, o.image, image, reader);
  }
  f.before_outputs(c, image_written);
  for (const output& out : wanted) {
    if (out.refused) {
      continue;
    }
    if (s.update && holds(reader, *out.name, out.bytes, room)) {
      continue;
    }
    all_there = false;
    const auto unwritten = s.check_here && !a.image() && is_a_part(*out.name, parts)
                               ? std::optional(words::line(out.failed, {*out.name}))
                               : write_one(out, s);
    if (unwritten) {
      j.failed(*unwritten);
      d.medium = files::last_failure_is_the_mediums();
      if (!s.each_output_on_its_own) {
        return d;
      }
    }
  }
  d.row.g64_sha1 = std::move(g64_sha1);
  if (!j.any_failed) {
    d.row.state = a.image()   ? core::row_status::read
                  : all_there ? core::row_status::unchanged
                              : core::row_status::converted;
  }
  if (verifying) {
    d.row.verified = checked.passed ? "yes" : "no";
    if (checked.passed) {
      f.verified(checked.out);
    } else {
      // The sector lines, then the message the row keeps.
      const std::string_view lines =
          std::string_view(checked.err).substr(0, checked.err.size() - words::line(failure::verify).size());
      d.err += lines;
      f.err(lines);
      j.failed(words::line(failure::verify));
    }
  }
  return d;
}

std::optional<core::disk_label> label_of(const archive& a, core::image image, files::reader& reader) {
  if (a.g64) {
    // Read as the merge takes it, without the contents it does not need.
    std::unique_ptr<std::uint8_t[]> owned;
    std::span<const std::uint8_t> bytes;
    if (!read_whole(reader, a.name, image, owned, bytes)) {
      return std::nullopt;
    }
    core::image_request request{a.name, bytes};
    request.gcr = true;
    const core::result c = core::read_g64(request);
    if (c.error != TREVOK_OK) {
      return std::nullopt;
    }
    return core::label_of(core::merge_input{a.name, core::read_kind::g64, &c, {}});
  }
  parts_read parts;
  if (read_parts(a.name, reader, parts, a.ending)) {
    return std::nullopt;
  }
  return core::label_of(request_for(a.name, parts));
}

namespace {

// One read as the merge takes it: the archive converted with its sectors
// and contents (into the read's own image), or the G64 image read with its
// GCR and contents; the bytes of its image.
struct disk_read {
  core::result c;
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> image;
};

// Reads a's disk for the merge into r, d's row describing it; false, d's
// row failed, where it cannot be read.
bool read_for_merge(const archive& a, const settings& s, core::image image, files::reader& reader,
                    disk_read& r, done& d) {
  if (a.g64) {
    if (!read_whole(reader, a.name, image, r.owned, r.image)) {
      mark_failed(d, words::line(failure::read_image, {a.name}));
      return false;
    }
    core::image_request request{a.name, r.image, true, s.json};
    request.gcr = true;
    r.c = core::read_g64(request);
  } else {
    parts_read parts;
    if (const auto unread = read_parts(a.name, reader, parts, a.ending)) {
      mark_failed(d, unread->message);
      return false;
    }
    core::joined_request request = request_for(a.name, parts);
    request.contents = true; // the D64 is hashed whether or not it is written
    request.sectors = true;
    request.json = s.json;
    r.c = core::convert(request, image);
    r.image = image;
  }
  if (r.c.error != TREVOK_OK) {
    mark_failed(d, r.c.err);
    return false;
  }
  describe(d, r.c, s);
  return true;
}

// Every read of a folder's label, as run reads it (each in its own image),
// and which of them are one disk: the read each is grouped with first, by
// the core's rule and the label, in the order given (-1 for a read that
// could not be read).
struct held_reads {
  std::vector<done> rows;
  std::vector<disk_read> reads;
  std::vector<std::unique_ptr<std::array<std::uint8_t, core::image_size>>> images;
  std::vector<core::merge_input> inputs;
  std::vector<int> first; // of its group; -1: not read
};

held_reads read_and_group(std::span<const archive> reads, std::span<const outputs> names, const settings& s,
                          files::reader& reader) {
  held_reads h;
  const std::size_t n = reads.size();
  h.rows.resize(n);
  h.reads.resize(n);
  h.images.resize(n);
  h.inputs.resize(n);
  h.first.assign(n, -1);
  std::vector<core::disk_label> labels(n);
  for (std::size_t i = 0; i < n; ++i) {
    h.rows[i].row.archive = reads[i].name;
    h.rows[i].row.image = names[i].image;
    if (!names[i].refused.empty()) {
      mark_failed(h.rows[i], names[i].refused);
      continue;
    }
    h.images[i] = std::make_unique<std::array<std::uint8_t, core::image_size>>();
    if (!read_for_merge(reads[i], s, *h.images[i], reader, h.reads[i], h.rows[i])) {
      continue;
    }
    h.inputs[i] = {reads[i].name, reads[i].g64 ? core::read_kind::g64 : core::read_kind::archive,
                   &h.reads[i].c, reads[i].g64 ? std::span<const std::uint8_t>() : h.reads[i].image};
    labels[i] = core::label_of(h.inputs[i]);
    // The first group, in path order, whose every read is of this disk.
    for (std::size_t g = 0; g < i && h.first[i] < 0; ++g) {
      if (h.first[g] != static_cast<int>(g) || labels[g] != labels[i]) {
        continue;
      }
      bool all = true;
      for (std::size_t m = g; m < i && all; ++m) {
        all = h.first[m] != static_cast<int>(g) || core::not_the_same_disk(h.inputs[m], h.inputs[i]).empty();
      }
      if (all) {
        h.first[i] = static_cast<int>(g);
      }
    }
    if (h.first[i] < 0) {
      h.first[i] = static_cast<int>(i);
    }
  }
  return h;
}

// The merge of a group's reads into one image, named as the first archive
// among them names its outputs and written as an archive's are (room: a
// buffer for the read-back); its row.  merged: the reads were taken (else
// they are refused, and nothing is written).
done merge_group(std::span<const core::merge_input> group, const outputs& o, const settings& s,
                 std::span<std::uint8_t> room, files::reader& reader, bool& merged) {
  std::vector<std::uint8_t> image(core::image_size);
  const core::merge_result m = core::merge(group, core::image(image.data(), core::image_size), s.report);
  done d;
  d.row.archive = o.image;
  d.row.image = o.image;
  merged = m.error == TREVOK_OK;
  if (!merged) {
    mark_failed(d, m.err);
    return d;
  }
  describe(d, m.disk, s);
  const auto stopped = [&](const std::string& message) {
    mark_failed(d, message);
    d.medium = files::last_failure_is_the_mediums();
    return d;
  };
  std::vector<std::uint8_t> held;
  if (!(s.update && holds(reader, o.image, image, held))) {
    const std::span<const std::uint8_t> bytes = image;
    if (const auto unwritten = write_image(
            o.image, s, [&](const core::piece& piece, int) { return bytes.subspan(piece.at, piece.size); })) {
      return stopped(*unwritten);
    }
  }
  std::array<output, 2> others{};
  std::size_t other_count = 0;
  if (s.d64) {
    others[other_count++] = {&o.d64, m.disk.d64, failure::write_d64};
  }
  if (s.report) {
    others[other_count++] = {&o.json, bytes_of(m.disk.json), failure::write_report};
  }
  for (const output& out : std::span(others).first(other_count)) {
    if (s.update && holds(reader, *out.name, out.bytes, held)) {
      continue;
    }
    if (const auto unwritten = write_one(out, s)) {
      return stopped(*unwritten);
    }
  }
  d.row.state = core::row_status::merged;
  if (s.hashes) {
    d.row.g64_sha1 = sha1_hex(image);
  }
  if (s.verify) {
    const core::verification checked = verify_written(m.disk, o.image, room, reader);
    d.row.verified = checked.passed ? "yes" : "no";
    if (!checked.passed) {
      // The sector lines, then the message the row keeps.
      d.err += checked.err.substr(0, checked.err.size() - words::line(failure::verify).size());
      mark_failed(d, words::line(failure::verify));
    }
  }
  return d;
}

} // namespace

std::vector<int> group_reads(std::span<const archive> reads, std::span<const outputs> names,
                             files::reader& reader) {
  return read_and_group(reads, names, {}, reader).first;
}

reads_done run_reads(std::span<const archive> reads, std::span<const outputs> names, const settings& s,
                     files::reader& reader) {
  held_reads h = read_and_group(reads, names, s, reader);
  const std::size_t n = reads.size();
  reads_done out;
  for (std::size_t g = 0; g < n; ++g) {
    if (h.first[g] != static_cast<int>(g)) {
      continue;
    }
    std::vector<core::merge_input> group;
    std::vector<std::size_t> members;
    for (std::size_t i = g; i < n; ++i) {
      if (h.first[i] == static_cast<int>(g)) {
        group.push_back(h.inputs[i]);
        members.push_back(i);
      }
    }
    // The merged image is named after the group's first archive: a group
    // of images alone has no name to give it, and its reads stay each alone.
    const auto named =
        std::find_if(members.begin(), members.end(), [&](std::size_t i) { return !reads[i].g64; });
    if (members.size() >= 2 && named != members.end()) {
      bool merged = false;
      done d = merge_group(group, names[*named], s, *h.images[g], reader, merged);
      if (merged) {
        for (const std::size_t i : members) {
          h.rows[i].row.state = core::row_status::read;
          h.rows[i].row.image.clear();
          h.rows[i].row.merged_into = d.row.image;
        }
        out.merged.push_back(std::move(d));
        continue;
      }
    }
    // Each read alone is the job any archive's is.
    for (const std::size_t i : members) {
      h.reads[i] = {};
      h.rows[i] = run(reads[i], names[i], s, *h.images[i], reader);
    }
  }
  out.reads = std::move(h.rows);
  return out;
}

} // namespace trevok::job
