// The collection form: options, finding the archives, the pool of workers,
// what each archive's conversion writes and shows, the end line, the
// summary.
#include "cli/collection/collection.h"

#include "cli/cli.h"
#include "contents/contents.h"
#include "core/core.h"
#include "files/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>

namespace trevok::cli::collection {

namespace {

constexpr unsigned most_jobs = 1024;

struct options {
  unsigned jobs = 0; // 0: as many as the processors the process may use
  std::optional<std::string> out, summary;
  bool update = false, d64 = false, report = false, verify = false;
  bool g64 = false;              // G64 images found are read, as where an archive name stands
  std::optional<option_id> text; // --help or --version: that text, and nothing else
  std::vector<std::string> arguments;
};

// The options, or the line that says what is wrong with them; --help and
// --version as asked.
std::optional<options> parse(std::span<char* const> args, std::string& wrong) {
  const parsed_arguments p = parse_arguments(form::collection, args);
  if (p.wrong) {
    const std::string arg = shown(args[p.wrong_at]);
    wrong = *p.wrong == wrong_kind::unknown ? "Unknown option " + arg + ".\n"
                                            : "Option " + arg + " needs a value.\n";
    return std::nullopt;
  }
  options o;
  for (const given& g : p.options) {
    switch (g.id) {
    case option_id::update: o.update = true; break;
    case option_id::d64: o.d64 = true; break;
    case option_id::report: o.report = true; break;
    case option_id::verify: o.verify = true; break;
    case option_id::g64: o.g64 = true; break;
    case option_id::out: o.out = g.values[0]; break;
    case option_id::summary: o.summary = g.values[0]; break;
    case option_id::help:
    case option_id::version:
      if (!o.text) {
        o.text = g.id;
      }
      break;
    case option_id::jobs: {
      const std::string& jobs = g.values[0];
      const bool digits = jobs.size() <= 4 &&
                          std::all_of(jobs.begin(), jobs.end(), [](char c) { return c >= '0' && c <= '9'; });
      o.jobs = digits ? static_cast<unsigned>(std::stoul(jobs)) : 0;
      if (o.jobs == 0 || o.jobs > most_jobs) {
        wrong = "The number of jobs must be 1 to " + std::to_string(most_jobs) + ": --jobs=" + shown(jobs) +
                ".\n";
        return std::nullopt;
      }
      break;
    }
    default: break;
    }
  }
  o.arguments = p.names;
  if (o.arguments.empty() && !o.text) {
    const std::string usage = failure_text(failure::usage);
    wrong = usage.substr(0, usage.find('\n') + 1);
    return std::nullopt;
  }
  return o;
}

// An archive found: its name, its path below the folder it was found in
// (its last component for one given by a part file), and what makes its
// first part one file.
struct found {
  std::string archive; // or the G64 image's name
  std::string below;
  std::string key;
  std::string order; // shown, the summary's order
  bool g64 = false;  // an image to read, not an archive
};

bool ends_in_prg(std::string_view name) {
  constexpr std::string_view ending = ".prg";
  if (name.size() < ending.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// What makes the first part one file, the part as the single form opens
// it: lower case, else upper.
std::optional<std::string> first_part_identity(const std::string& archive) {
  const std::string lower = core::part_file_name(1, archive);
  if (std::optional<std::string> id = files::identity(lower)) {
    return id;
  }
  return files::identity(lower.substr(0, lower.size() - 4) + ".PRG");
}

void add(std::vector<found>& all, std::string archive, std::string below, bool g64 = false) {
  std::string order = shown(archive);
  all.push_back({std::move(archive), std::move(below), {}, std::move(order), g64});
}

// The workers the run has: --jobs, else the processors it may use; no more
// than there is work for.
unsigned jobs_for(const options& o, std::size_t work) {
  return std::min<unsigned>(o.jobs != 0 ? o.jobs : files::usable_processors(),
                            static_cast<unsigned>(std::max<std::size_t>(work, 1)));
}

// What makes each one file, its first part's (or the image's) identity,
// asked of the system on as many threads as the run has workers.
void identify(std::vector<found>& all, unsigned jobs) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < all.size(); i = next.fetch_add(1)) {
      found& f = all[i];
      const std::optional<std::string> id =
          f.g64 ? files::identity(f.archive) : first_part_identity(f.archive);
      f.key = id ? "file " + *id : "name " + f.archive;
    }
  };
  files::on_threads(jobs, work);
}

bool ends_in(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Every archive under the arguments, in the summary's order, each once;
// the folders that could not be read are named on standard error.
std::vector<found> find_archives(const options& o, bool& unreadable) {
  std::vector<found> all;
  for (const std::string& argument : o.arguments) {
    if (!files::is_folder(argument) && o.g64 && names_g64_image(argument)) {
      add(all, argument, argument.substr(last_component(argument)), true);
      continue;
    }
    if (!files::is_folder(argument)) {
      std::string archive = archive_for_argument(argument);
      std::string below = archive.substr(last_component(archive));
      add(all, std::move(archive), std::move(below));
      continue;
    }
    files::walk(
        argument,
        [&](std::string_view name, std::string_view below) {
          const std::size_t base = last_component(name);
          const std::string_view last = name.substr(base);
          // With --g64, "NAME.g64" (in any case) that is a G64 image and no archive's.
          if (o.g64 && ends_in(last, ".g64") && names_g64_image(std::string(name))) {
            add(all, std::string(name), std::string(below), true);
            return;
          }
          // "1!!NAME.prg", the ending in any case, NAME not empty.
          if (last.size() <= 3 + 4 || !last.starts_with("1!!") || !ends_in_prg(last)) {
            return;
          }
          const std::string_view stem = last.substr(3, last.size() - 3 - 4);
          add(all, std::string(name.substr(0, base)) += stem,
              std::string(below.substr(0, below.size() - last.size())) += stem);
        },
        [&](const std::string& folder) {
          fail("Cannot read folder " + shown(folder) + ".\n");
          unreadable = true;
        },
        o.jobs != 0 ? o.jobs : files::usable_processors());
  }
  identify(all, jobs_for(o, all.size()));
  std::stable_sort(all.begin(), all.end(), [](const found& a, const found& b) {
    return a.order != b.order ? a.order < b.order : a.archive < b.archive;
  });
  // The same first part under two names, or one name found twice: the
  // first in path order stays.
  std::set<std::string> seen;
  std::erase_if(all, [&](const found& f) { return !seen.insert(f.key).second; });
  // A G64 that is the image of an archive found beside it is that archive's
  // output, not a disk of its own.
  std::set<std::string> images;
  for (const found& f : all) {
    if (!f.g64) {
      images.insert(image_name_for(f.archive));
    }
  }
  std::erase_if(all, [&](const found& f) { return f.g64 && images.count(f.archive) != 0; });
  return all;
}

// The bar on standard error, on a terminal only: done/total, archives a
// second, time left; redrawn in place, at most ten times a second.
class progress {
public:
  progress(bool shown_bar, std::size_t total) : on_(shown_bar), total_(total) {}
  void clear() {
    if (on_ && drawn_) {
      std::fputs("\r\033[K", stderr);
      drawn_ = false;
    }
  }
  void draw(std::size_t done, bool now = false) {
    if (!on_) {
      return;
    }
    const auto t = std::chrono::steady_clock::now();
    if (!now && drawn_ && t - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = t;
    // Whole milliseconds: the bar needs no floating point (nor libm).
    const auto ms = static_cast<unsigned long long>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count()));
    const unsigned long long rate = done * 1000ULL / ms;
    const unsigned long long left = done == 0 ? 0 : ms * (total_ - done) / done / 1000;
    constexpr std::size_t width = 30;
    const std::size_t filled = total_ == 0 ? width : done * width / total_;
    std::string bar = "\r[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
    bar += std::to_string(done) + "/" + std::to_string(total_);
    char tail[80];
    std::snprintf(tail, sizeof tail, "  %llu/s  %llu:%02llu left\033[K", rate, left / 60, left % 60);
    bar += tail;
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
  }

private:
  bool on_;
  std::size_t total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

// The run over the archives found.
class pool {
public:
  pool(const options& o, const std::vector<found>& archives)
      : o_(o), archives_(archives), rows_(archives.size()), done_(archives.size(), false),
        bar_(files::error_is_terminal(), archives.size()) {
    claim_outputs();
  }

  void run() {
    const unsigned jobs = jobs_for(o_, archives_.size());
    take_in_turn(jobs);
    files::on_threads(jobs, [this] { work(); });
    std::lock_guard lock(print_);
    bar_.draw(finished_, true);
    bar_.clear();
  }

  // The rows of the archives that were reached, in the summary's order,
  // with the duplicates marked.
  std::vector<row> rows() {
    std::vector<row> reached;
    std::map<std::string, std::string> first_with; // D64 SHA-1 to the archive
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!done_[i]) {
        continue;
      }
      row& r = rows_[i];
      if (r.described) {
        const auto [at, added] = first_with.emplace(r.d64_sha1, r.archive);
        if (!added) {
          r.duplicate_of = at->second;
        }
      }
      reached.push_back(std::move(r));
    }
    return reached;
  }

private:
  struct outputs {
    std::string image, d64, json;
    bool image_taken = false; // by an archive before it in the run
  };

  // Each archive's output names; an image name an earlier archive already
  // has (side.a and side.b both give side.g64) is not written twice.
  void claim_outputs() {
    std::set<std::string> taken;
    names_.reserve(archives_.size());
    for (const found& f : archives_) {
      outputs n;
      const std::string base =
          o_.out ? (o_.out->ends_with('/') ? *o_.out : *o_.out + '/') + f.below : f.archive;
      n.image = f.g64 ? f.archive : image_name_for(base);
      n.d64 = name_with_ending(f.g64 ? base : n.image, ".d64");
      n.json = name_with_ending(f.g64 ? base : n.image, ".json");
      n.image_taken = !f.g64 && !taken.insert(n.image).second;
      names_.push_back(std::move(n));
    }
  }

  // The order the workers take the archives in: the path's with one job;
  // with more, a folder's archives in turn with every other folder's, so
  // that the workers' files are made in different folders at once (the
  // system makes a folder's new names one at a time).
  void take_in_turn(unsigned jobs) {
    order_.resize(archives_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    if (jobs < 2) {
      return;
    }
    std::map<std::string_view, std::vector<std::size_t>> by_folder;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string_view image = names_[i].image;
      by_folder[image.substr(0, image.find_last_of('/') + 1)].push_back(i);
    }
    std::vector<std::vector<std::size_t>*> left;
    left.reserve(by_folder.size());
    for (auto& [folder, in_it] : by_folder) {
      left.push_back(&in_it);
    }
    order_.clear();
    for (std::size_t turn = 0; !left.empty(); ++turn) {
      for (const std::vector<std::size_t>* in_it : left) {
        order_.push_back((*in_it)[turn]);
      }
      std::erase_if(left, [&](const std::vector<std::size_t>* in_it) { return in_it->size() == turn + 1; });
    }
  }

  void work() {
    auto image = std::make_unique<std::array<std::uint8_t, core::image_size>>();
    files::reader reader;
    while (files::stop_signal() == 0) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= order_.size()) {
        return;
      }
      const std::size_t i = order_[k];
      convert_one(i, *image, reader);
      finish(i);
    }
  }

  // The row of archive i, begun: its name and its image's.
  row& begin_row(std::size_t i) {
    row& r = rows_[i];
    r.archive = archives_[i].order;
    r.image = shown(names_[i].image);
    return r;
  }

  // A row that failed, with the message as the single form words it.
  static void fail_row(row& r, const std::string& message) {
    r.state = status::failed;
    r.message = shown(message.substr(0, message.find_last_not_of('\n') + 1));
  }

  void convert_one(std::size_t i, std::array<std::uint8_t, core::image_size>& image, files::reader& reader) {
    if (archives_[i].g64) {
      return read_one(i, image, reader);
    }
    const found& f = archives_[i];
    const outputs& n = names_[i];
    row& r = begin_row(i);
    const auto failed = [&](const std::string& message) { fail_row(r, message); };
    parts_read parts;
    if (const auto unread = read_parts(f.archive, reader, parts)) {
      return failed(unread->message);
    }
    core::joined_request request = request_for(f.archive, parts);
    request.contents = true; // the D64 is hashed whether or not it is written
    request.json = o_.report;
    const core::conversion c = core::convert(request, image);
    if (c.error != TREVOK_OK) {
      return failed(c.err);
    }
    describe(r, c, image);

    if (n.image_taken || is_a_part(n.image, parts)) {
      return failed(failure_text(failure::open_image, n.image));
    }
    const bool unchanged = o_.update && up_to_date(n, parts);
    if (!unchanged) {
      if (const auto unwritten = write_outputs(n, parts, image, c)) {
        return failed(*unwritten);
      }
    }
    r.state = unchanged ? status::unchanged : status::converted;
    if (o_.verify && !verified(n, c, image, reader)) {
      r.verified = "no";
      return failed(failure_text(failure::verify));
    }
    r.verified = o_.verify ? "yes" : "";
  }

  // A G64 image read as the single form reads one where an archive name
  // stands: no image written, its D64 and report where asked for.
  void read_one(std::size_t i, std::array<std::uint8_t, core::image_size>& image, files::reader& reader) {
    const found& f = archives_[i];
    const outputs& n = names_[i];
    row& r = begin_row(i);
    const auto failed = [&](const std::string& message) { fail_row(r, message); };
    std::unique_ptr<std::uint8_t[]> owned;
    std::span<const std::uint8_t> bytes;
    if (!read_whole(reader, f.archive, image, owned, bytes)) {
      return failed(failure_text(failure::read_image, f.archive));
    }
    const core::conversion c = core::read_g64({f.archive, bytes, true});
    if (c.error != TREVOK_OK) {
      return failed(c.err);
    }
    describe(r, c, bytes);
    const auto writes = [&](const std::string& name, std::span<const std::uint8_t> out) {
      return !files::same_file(name, n.image) && files::make_folders_above(name) &&
             files::write_whole(name, out);
    };
    if (o_.d64 && !writes(n.d64, c.d64)) {
      return failed(failure_text(failure::write_d64, n.d64));
    }
    const auto json = std::span(reinterpret_cast<const std::uint8_t*>(c.json.data()), c.json.size());
    if (o_.report && !writes(n.json, json)) {
      return failed(failure_text(failure::write_report, n.json));
    }
    r.state = status::read;
  }

  // The image on the medium read back, as the single form's --verify does,
  // into the worker's image buffer: what it held is written.
  static bool verified(const outputs& n, const core::conversion& c, std::span<std::uint8_t> image,
                       files::reader& reader) {
    std::unique_ptr<std::uint8_t[]> owned;
    std::span<const std::uint8_t> bytes;
    return read_whole(reader, n.image, image, owned, bytes) &&
           core::verify(c, core::read_g64({n.image, bytes})).passed;
  }

  void describe(row& r, const core::conversion& c, std::span<const std::uint8_t> image) const {
    const trevok_report& report = c.report;
    // The disk's own ID, as the DOS reads it from track 18 (else the archive's).
    std::string id;
    for (const std::uint8_t b : {report.dos_id1, report.dos_id2}) {
      if (b == 0) {
        break;
      }
      id += static_cast<char>(b);
    }
    r.disk_id = shown(id);
    r.disk_name = contents::shown_name(c.directory.disk_name);
    // As the D64 has: 35 tracks, or 40 (with or without its error table).
    r.tracks = c.d64.size() >= contents::d64_sectors(contents::d64_tracks_max) * contents::sector_size
                   ? contents::d64_tracks_max
                   : contents::d64_tracks_standard;
    for (int t = 1; t <= r.tracks; ++t) {
      const trevok_track& track = report.track[t - 1];
      for (int s = 0; s < track.sectors; ++s) {
        const trevok_sector& sector = track.sector[s];
        // A read image's sectors are the disk's own, as a copied one is.
        const bool copied = sector.source == TREVOK_COPIED || sector.source == TREVOK_READ;
        ++(copied ? r.copied : r.generated);
        if (copied && sector.error != TREVOK_SECTOR_OK) {
          ++r.damaged;
          r.damaged_sectors.push_back({t, s});
        }
        const auto e = std::find(counted_errors.begin(), counted_errors.end(), sector.error);
        if (e != counted_errors.end()) {
          ++r.errors[static_cast<std::size_t>(e - counted_errors.begin())];
        }
      }
    }
    for (const contents::chain_sector& cs : c.directory.chain) {
      r.files += static_cast<unsigned>(cs.entries.size());
    }
    r.blocks_free = c.directory.blocks_free;
    if (o_.summary) {
      r.g64_sha1 = sha1_hex(image);
    }
    r.d64_sha1 = sha1_hex(c.d64);
    r.d64_crc32 = crc32_hex(c.d64);
    r.described = true;
  }

  // Every output exists and is newer than each of the six parts.
  bool up_to_date(const outputs& n, const parts_read& parts) const {
    std::vector<std::string> wanted{n.image};
    if (o_.d64) {
      wanted.push_back(n.d64);
    }
    if (o_.report) {
      wanted.push_back(n.json);
    }
    std::optional<std::int64_t> newest_part;
    for (const std::string& part : parts.names) {
      const auto t = files::modified(part);
      if (!t) {
        return false;
      }
      newest_part = newest_part ? std::max(*newest_part, *t) : *t;
    }
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
      const auto t = files::modified(name);
      return t && *t > *newest_part;
    });
  }

  // Writes the image, then the D64 and the report, each whole
  // or not at all; the failure's message, if any.
  std::optional<std::string> write_outputs(const outputs& n, const parts_read& parts,
                                           std::span<const std::uint8_t> image,
                                           const core::conversion& c) const {
    files::whole_file file;
    if (!files::make_folders_above(n.image) || !file.open(n.image)) {
      return failure_text(failure::open_image, n.image);
    }
    // The image in as few writes as the system takes; a failure is the
    // single form's for the piece where the writing stopped.
    if (!file.write_piece(image)) {
      for (const core::piece& piece : core::image_pieces()) {
        if (file.stored() < piece.at + piece.size) {
          return failure_text(write_failure(piece.kind));
        }
      }
      return failure_text(failure::write_track);
    }
    if (!file.commit()) {
      return failure_text(failure::open_image, n.image);
    }
    const auto writes = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
      return !files::same_file(name, n.image) && !is_a_part(name, parts) && files::write_whole(name, bytes);
    };
    if (o_.d64 && !writes(n.d64, c.d64)) {
      return failure_text(failure::write_d64, n.d64);
    }
    const auto json = std::span(reinterpret_cast<const std::uint8_t*>(c.json.data()), c.json.size());
    if (o_.report && !writes(n.json, json)) {
      return failure_text(failure::write_report, n.json);
    }
    return std::nullopt;
  }

  // The archive's line on standard output, its failure on standard error.
  void finish(std::size_t i) {
    row& r = rows_[i];
    std::string line = r.archive + ": ";
    if (r.state == status::failed) {
      line += "failed\n";
    } else {
      line += r.state == status::converted   ? "converted"
              : r.state == status::unchanged ? "unchanged"
                                             : "read";
      line += ", disk ID \"" + r.disk_id + "\", disk name \"" + r.disk_name + "\", ";
      line += std::to_string(r.damaged) + (r.damaged == 1 ? " damaged sector" : " damaged sectors");
      for (std::size_t k = 0; k < r.damaged_sectors.size(); ++k) {
        line += k == 0 ? ": " : " ";
        line += std::to_string(r.damaged_sectors[k][0]) + '/' + std::to_string(r.damaged_sectors[k][1]);
      }
      line += '\n';
    }
    std::lock_guard lock(print_);
    bar_.clear();
    print(stdout, line);
    if (r.state == status::failed) {
      fail(r.message + '\n');
    }
    done_[i] = true;
    ++finished_;
    r.damaged_sectors = {}; // shown; the summary keeps the count alone
    bar_.draw(finished_);
  }

  const options& o_;
  const std::vector<found>& archives_;
  std::vector<outputs> names_;
  std::vector<row> rows_;
  std::vector<bool> done_; // under print_
  std::vector<std::size_t> order_;
  std::atomic<std::size_t> next_{0};
  std::mutex print_;
  std::size_t finished_ = 0; // under print_
  progress bar_;
};

} // namespace

int run(std::span<char* const> args) {
  std::string wrong;
  const std::optional<options> o = parse(args, wrong);
  if (!o) {
    fail(wrong);
    fail(usage_text(form::collection));
    return 2;
  }
  if (o->text) {
    print(stdout, *o->text == option_id::help ? help_text() : version_text());
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : output_failed();
  }
  files::catch_stop_signals();
  bool unreadable = false;
  const std::vector<found> archives = find_archives(*o, unreadable);
  if (archives.empty()) {
    fail("No Sixpack archive found.\n");
  }
  pool workers(*o, archives);
  workers.run();
  const std::vector<row> rows = workers.rows();

  std::array<std::size_t, 4> by_state{};
  std::size_t damaged = 0, duplicates = 0;
  for (const row& r : rows) {
    ++by_state[static_cast<std::size_t>(r.state)];
    damaged += r.damaged > 0 ? 1 : 0;
    duplicates += r.duplicate_of.empty() ? 0 : 1;
  }
  const std::size_t failed = by_state[static_cast<std::size_t>(status::failed)];
  std::string end =
      std::to_string(archives.size()) + " archives found, " +
      std::to_string(by_state[static_cast<std::size_t>(status::converted)]) + " converted, " +
      std::to_string(by_state[static_cast<std::size_t>(status::unchanged)]) + " unchanged, " +
      (o->g64 ? std::to_string(by_state[static_cast<std::size_t>(status::read)]) + " read, " : "") +
      std::to_string(damaged) + " with damaged sectors, " + std::to_string(failed) + " failed, " +
      std::to_string(duplicates) + " duplicates";
  const int signal = files::stop_signal();
  if (signal != 0) {
    end += "; interrupted, " + std::to_string(archives.size() - rows.size()) + " not reached";
  }
  print(stdout, end + ".\n");

  bool summary_written = true;
  if (o->summary) {
    const std::string csv = summary_csv(rows);
    summary_written = files::write_whole(
        *o->summary, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
    if (!summary_written) {
      fail("Cannot write summary " + shown(*o->summary) + ".\n");
    }
  }
  // Every line is in the summary too, but a run whose lines were lost (a
  // full medium) has not done what it was asked.
  const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (!printed) {
    output_failed();
  }
  if (signal != 0) {
    return 128 + signal;
  }
  return (!printed || failed != 0 || unreadable || !summary_written || archives.empty()) ? 1 : 0;
}

} // namespace trevok::cli::collection
