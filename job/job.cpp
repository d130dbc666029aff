// An archive's job: the parts read, the conversion, the outputs checked
// against what the run reads and writes, each written whole, the image
// read back, the summary's row.
#include "job/job.h"

#include <algorithm>
#include <limits>
#include <new>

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

core::verification verify_written(const core::conversion& c, const std::string& name,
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

void run_files::reads(const std::string& name) {
  if (const std::optional<std::string> id = files::identity(name)) {
    read_.emplace("file " + *id, name);
  }
}

std::optional<std::string> run_files::check(const std::string& name) const {
  const std::string key = file_key(name);
  if (const auto r = read_.find(key); r != read_.end()) {
    return words::filled(words::text_of(words::message::run_reads), {core::shown(r->second)});
  }
  if (const auto c = claimed_.find(key); c != claimed_.end()) {
    return words::filled(words::text_of(words::message::run_writes),
                         {core::shown(c->second.first), core::shown(c->second.second)});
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
  return words::with_reason(std::move(message), files::last_failure());
}

// Writes an output whole; the failure's message, if any.
std::optional<std::string> write_one(const output& o) {
  files::clear_failure();
  files::whole_file file;
  if (!files::make_folders_above(*o.name) || !file.open(*o.name)) {
    return with_reason(words::line(o.failed, {*o.name}));
  }
  if (!file.write_piece(o.bytes)) {
    if (!o.image) {
      return with_reason(words::line(o.failed, {*o.name}));
    }
    // The image's failure is the single form's for the piece where the
    // writing stopped.
    for (const core::piece& piece : core::image_pieces()) {
      if (file.stored() < piece.at + piece.size) {
        return with_reason(words::line(write_failure(piece.kind)));
      }
    }
    return with_reason(words::line(failure::write_track));
  }
  if (!file.commit()) {
    return with_reason(words::line(o.failed, {*o.name}));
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

namespace {

// One disk as its job reads it: the conversion (or the image's read) and
// the image's bytes, in the worker's buffer or in `owned`.
struct disk_read {
  core::conversion c;
  std::unique_ptr<std::uint8_t[]> owned;
  std::span<const std::uint8_t> image;
};

// The row's description of the disk, and its D64's hashes.
void describe_disk(done& d, const core::conversion& c) {
  core::describe(d.row, c);
  d.row.d64_sha1 = sha1_hex(c.d64);
  d.row.d64_crc32 = crc32_hex(c.d64);
}

// The outputs of a disk: its image where one is written, its D64 and its
// report where asked for.
std::vector<output> wanted(const outputs& o, const settings& s, std::span<const std::uint8_t> image,
                           const core::conversion& c) {
  std::vector<output> all;
  if (!image.empty()) {
    all.push_back({&o.image, image, failure::open_image, true});
  }
  if (s.d64) {
    all.push_back({&o.d64, c.d64, failure::write_d64});
  }
  if (s.report) {
    all.push_back({&o.json, bytes_of(c.json), failure::write_report});
  }
  return all;
}

// Reads a's disk, the archive converted into `image` (with its sectors and
// findings, as the merge takes it) or the G64 image read with its GCR
// where `gcr`; false, d's row failed, where it cannot be read.
bool read_disk(const archive& a, const settings& s, core::image image, files::reader& reader, bool gcr,
               disk_read& r, done& d) {
  if (a.g64) {
    if (!read_whole(reader, a.name, image, r.owned, r.image)) {
      failed(d, words::line(failure::read_image, {a.name}));
      return false;
    }
    core::image_request request{a.name, r.image, true};
    request.gcr = gcr;
    r.c = core::read_g64(request);
  } else {
    parts_read parts;
    if (const auto unread = read_parts(a.name, reader, parts, a.ending)) {
      failed(d, unread->message);
      return false;
    }
    core::joined_request request = request_for(a.name, parts);
    request.contents = true; // the D64 is hashed whether or not it is written
    request.json = s.report;
    r.c = core::convert(request, image);
    r.image = image;
  }
  if (r.c.error != TREVOK_OK) {
    failed(d, r.c.err);
    return false;
  }
  describe_disk(d, r.c);
  return true;
}

// Each output that does not hold what this run would write, written whole;
// false, d failed, where one cannot be.  all_there: every one held it.
bool write_outputs(std::span<const output> wanted, const settings& s, files::reader& reader, done& d,
                   bool& all_there) {
  all_there = s.update;
  std::vector<std::uint8_t> room;
  for (const output& out : wanted) {
    if (s.update && holds(reader, *out.name, out.bytes, room)) {
      continue;
    }
    all_there = false;
    if (const auto unwritten = write_one(out)) {
      failed(d, *unwritten);
      d.medium = files::last_failure_is_the_mediums();
      return false;
    }
  }
  return true;
}

// The image `name` read back from its file into `room` and checked against
// the conversion or merge that wrote it: d's verified column, and its
// failure where it does not read back as written.
void verify_into(const core::conversion& c, const std::string& name, std::span<std::uint8_t> room,
                 files::reader& reader, done& d) {
  const core::verification checked = verify_written(c, name, room, reader);
  d.row.verified = checked.passed ? "yes" : "no";
  if (!checked.passed) {
    // The sector lines, then the message the row keeps.
    d.err += checked.err.substr(0, checked.err.size() - words::line(failure::verify).size());
    failed(d, words::line(failure::verify));
  }
}

// The rest of an archive's job, its disk read: its outputs written, the
// image's hash, its state, the image read back.
void write_disk(const archive& a, const outputs& o, const settings& s, const disk_read& r,
                std::span<std::uint8_t> room, files::reader& reader, done& d) {
  bool all_there = false;
  if (!write_outputs(wanted(o, s, a.g64 ? std::span<const std::uint8_t>() : r.image, r.c), s, reader, d,
                     all_there)) {
    return;
  }
  // The hashes are of the bytes the files now hold.
  if (s.hashes) {
    d.row.g64_sha1 = sha1_hex(r.image);
  }
  d.row.state = a.g64       ? core::row_status::read
                : all_there ? core::row_status::unchanged
                            : core::row_status::converted;
  if (s.verify && !a.g64) {
    verify_into(r.c, o.image, room, reader, d);
  }
}

done start(const archive& a, const outputs& o) {
  done d;
  d.row.archive = a.name;
  d.row.image = o.image;
  if (!o.refused.empty()) {
    failed(d, o.refused);
  }
  return d;
}

} // namespace

done run(const archive& a, const outputs& o, const settings& s, core::image image, files::reader& reader) {
  done d = start(a, o);
  disk_read r;
  if (o.refused.empty() && read_disk(a, s, image, reader, false, r, d)) {
    write_disk(a, o, s, r, image, reader, d);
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
    const core::conversion c = core::read_g64(request);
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

// Every read of a folder's label, as run reads it (each its own image), and
// which of them are one disk: the read each is grouped with first, by the
// core's rule and the label, in the order given (-1 for a read that could
// not be read).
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
  h.rows.reserve(n);
  h.reads.resize(n);
  h.images.resize(n);
  h.inputs.resize(n);
  h.first.assign(n, -1);
  std::vector<core::disk_label> labels(n);
  for (std::size_t i = 0; i < n; ++i) {
    h.rows.push_back(start(reads[i], names[i]));
    if (!names[i].refused.empty()) {
      continue;
    }
    // Each read in a buffer of its own: an archive's image, an image's bytes.
    h.images[i] = std::make_unique<std::array<std::uint8_t, core::image_size>>();
    if (!read_disk(reads[i], s, *h.images[i], reader, true, h.reads[i], h.rows[i])) {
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

} // namespace

std::vector<int> group_reads(std::span<const archive> reads, std::span<const outputs> names,
                             files::reader& reader) {
  return read_and_group(reads, names, {}, reader).first;
}

namespace {

// The merge of a group's reads into one image, named as the first archive
// among them names its outputs, written as an archive's are; its row.
done merge_group(std::span<const core::merge_input> group, const outputs& o, const settings& s,
                 std::span<std::uint8_t> room, files::reader& reader, core::merge_result& m) {
  std::vector<std::uint8_t> image(core::image_size);
  m = core::merge(group, core::image(image.data(), core::image_size), s.report);
  done d;
  d.row.archive = o.image;
  d.row.image = o.image;
  if (m.error != TREVOK_OK) {
    failed(d, m.err);
    return d;
  }
  describe_disk(d, m.disk);
  bool all_there = false;
  if (!write_outputs(wanted(o, s, image, m.disk), s, reader, d, all_there)) {
    return d;
  }
  d.row.state = core::row_status::merged;
  if (s.hashes) {
    d.row.g64_sha1 = sha1_hex(image);
  }
  if (s.verify) {
    verify_into(m.disk, o.image, room, reader, d);
  }
  return d;
}

} // namespace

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
    core::merge_result m;
    if (members.size() >= 2 && named != members.end()) {
      done d = merge_group(group, names[*named], s, *h.images[g], reader, m);
      if (m.error == TREVOK_OK) {
        for (const std::size_t i : members) {
          h.rows[i].row.state = core::row_status::read;
          h.rows[i].row.image.clear();
          h.rows[i].row.merged_into = d.row.image;
        }
        out.merged.push_back(std::move(d));
        continue;
      }
    }
    // Read alone, each is written as alone.
    for (const std::size_t i : members) {
      write_disk(reads[i], names[i], s, h.reads[i], *h.images[i], reader, h.rows[i]);
    }
  }
  out.reads = std::move(h.rows);
  return out;
}

} // namespace trevok::job
