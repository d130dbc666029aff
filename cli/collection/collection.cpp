// The collection form: options, finding the archives, the pool of workers,
// what each archive's conversion writes and shows, the end line, the
// summary.
#include "cli/collection/collection.h"

#include "cli/cli.h"
#include "contents/contents.h"
#include "core/core.h"
#include "files/files.h"
#include "job/job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

namespace trevok::cli::collection {

namespace {

// A message of the run as a whole, not of one archive: the program's name
// first, as a tool's own messages begin (an archive's begin with its name).
void fail_run(const std::string& message) { fail("trevok: " + message); }

constexpr unsigned most_jobs = 1024;

struct options {
  unsigned jobs = 0; // 0: as many as the processors the process may use
  std::optional<std::string> out, summary;
  bool update = false, d64 = false, report = false, verify = false;
  bool dry_run = false;                  // the plan alone: what each archive would write, and nothing written
  bool g64 = false;                      // G64 images found are read, as where an archive name stands
  bool extract = false;                  // each disk's files into NAME.files
  std::vector<std::string> dats;         // the DAT files to match each disk with
  std::optional<std::string> have, miss; // the fixdats of what the collection holds and lacks
  std::optional<option_id> text;         // --help or --version: that text, and nothing else
  std::vector<std::string> arguments;
};

// The options, or the line that says what is wrong with them; --help and
// --version as asked.
std::optional<options> parse(std::span<char* const> args, std::string& wrong) {
  const parsed_arguments p = parse_arguments(form::collection, args);
  if (p.wrong) {
    const std::string arg = core::shown(args[p.wrong_at]);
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
    case option_id::dry_run: o.dry_run = true; break;
    case option_id::out: o.out = g.values[0]; break;
    case option_id::summary: o.summary = g.values[0]; break;
    case option_id::extract: o.extract = true; break;
    case option_id::dat: o.dats.push_back(g.values[0]); break;
    case option_id::have: o.have = g.values[0]; break;
    case option_id::miss: o.miss = g.values[0]; break;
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
        wrong = "The number of jobs must be 1 to " + std::to_string(most_jobs) +
                ": --jobs=" + core::shown(jobs) + ".\n";
        return std::nullopt;
      }
      break;
    }
    default: break;
    }
  }
  o.arguments = p.names;
  if (o.arguments.empty() && !o.text) {
    const std::string usage = usage_message();
    wrong = usage.substr(0, usage.find('\n') + 1);
    return std::nullopt;
  }
  return o;
}

// An archive found: its name, its path below the folder it was found in
// (its last component for one given by a part file), the ending its first
// part was found by, and what makes that part one file.
struct found {
  std::string archive; // or the G64 image's name
  std::string below;
  std::string ending = std::string(job::part_ending);
  std::string key;
  std::string order;              // shown, the summary's order
  bool g64 = false;               // an image to read, not an archive
  bool orphan = false;            // parts found, but no part 1
  std::vector<std::string> reads; // the files its job reads, while the run's list is made
};

// The ending of a part's name, ".prg" in any case; empty where it has none.
std::string_view prg_ending(std::string_view name) {
  constexpr std::string_view ending = ".prg";
  if (name.size() < ending.size()) {
    return {};
  }
  const std::string_view tail = name.substr(name.size() - ending.size());
  const bool prg = std::equal(tail.begin(), tail.end(), ending.begin(),
                              [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
  return prg ? tail : std::string_view{};
}

bool ends_in(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// The names of an archive's parts that exist, as its job opens them.
std::vector<std::string> existing_parts(const found& f) {
  std::vector<std::string> there;
  for (int p = 1; p <= core::part_count; ++p) {
    for (const std::string_view e : {std::string_view(f.ending), job::part_ending, job::part_ending_upper}) {
      std::string name = job::part_name(p, f.archive, e);
      if (files::identity(name)) {
        there.push_back(std::move(name));
        break;
      }
    }
  }
  return there;
}

void add(std::vector<found>& all, std::string archive, std::string below, std::string_view ending = ".prg",
         bool g64 = false) {
  found f;
  f.order = core::shown(archive);
  f.archive = std::move(archive);
  f.below = std::move(below);
  f.ending = ending;
  f.g64 = g64;
  all.push_back(std::move(f));
}

// The workers the run has: --jobs, else the processors it may use; no more
// than there is work for.
unsigned jobs_for(const options& o, std::size_t work) {
  return std::min<unsigned>(o.jobs != 0 ? o.jobs : files::usable_processors(),
                            static_cast<unsigned>(std::max<std::size_t>(work, 1)));
}

// What makes each one file, its first part's (or the image's) identity,
// and the files its job reads, asked of the system on as many threads as
// the run has workers.
void identify(std::vector<found>& all, unsigned jobs) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < all.size(); i = next.fetch_add(1)) {
      found& f = all[i];
      f.reads = f.g64 ? std::vector<std::string>{f.archive} : existing_parts(f);
      const std::optional<std::string> id =
          f.g64 || (!f.reads.empty() && f.reads[0].substr(last_component(f.reads[0])).starts_with("1!!"))
              ? files::identity(f.reads.empty() ? f.archive : f.reads[0])
              : std::nullopt;
      f.key = id ? "file " + *id : "name " + f.archive;
    }
  };
  files::on_threads(jobs, work);
}

// Every archive under the arguments, in the summary's order, each once;
// the folders that could not be read (and the arguments that name
// nothing) are named on standard error.
std::vector<found> find_archives(const options& o, bool& unreadable) {
  std::vector<found> all;
  std::set<std::string> with_part1, orphans; // archive names, and those of a part 2 to 6
  std::map<std::string, std::string> orphan_below;
  const std::optional<std::string> out_folder = o.out ? files::identity(*o.out) : std::nullopt;
  for (const std::string& argument : o.arguments) {
    if (!files::is_folder(argument) && o.g64 && names_g64_image(argument)) {
      add(all, argument, argument.substr(last_component(argument)), ".prg", true);
      continue;
    }
    if (!files::is_folder(argument)) {
      std::string archive = archive_for_argument(argument);
      found f;
      f.archive = archive;
      if (existing_parts(f).empty() && !files::leads_to_a_file(argument).value_or(true)) {
        fail_run("No such folder or part file: " + core::shown(argument) + "\n");
        unreadable = true;
        continue;
      }
      // The ending of a part given by name.
      const std::string_view given = argument == archive ? std::string_view(".prg") : prg_ending(argument);
      std::string below = archive.substr(last_component(archive));
      add(all, std::move(archive), std::move(below), given);
      continue;
    }
    files::walk(
        argument,
        [&](std::string_view name, std::string_view below) {
          const std::size_t base = last_component(name);
          const std::string_view last = name.substr(base);
          // With --g64, "NAME.g64" (in any case) that is a G64 image and no archive's.
          if (o.g64 && ends_in(last, ".g64") && names_g64_image(std::string(name))) {
            add(all, std::string(name), std::string(below), ".prg", true);
            return;
          }
          // "N!!NAME.prg", the ending in any case, NAME not empty.
          const std::string_view ending = prg_ending(last);
          if (last.size() <= 3 + 4 || last[0] < '1' || last[0] > '6' || last.substr(1, 2) != "!!" ||
              ending.empty()) {
            return;
          }
          const std::string_view stem = last.substr(3, last.size() - 3 - 4);
          std::string archive = std::string(name.substr(0, base)) += stem;
          std::string archive_below = std::string(below.substr(0, below.size() - last.size())) += stem;
          if (last[0] != '1') {
            orphan_below.emplace(archive, archive_below);
            orphans.insert(std::move(archive));
            return;
          }
          with_part1.insert(archive);
          add(all, std::move(archive), std::move(archive_below), ending);
        },
        [&](const std::string& folder) {
          fail_run("Cannot read folder " + core::shown(folder) + ".\n");
          unreadable = true;
        },
        o.jobs != 0 ? o.jobs : files::usable_processors(), out_folder);
  }
  // Parts of an archive whose part 1 is not there: a row that says so.
  for (const std::string& archive : orphans) {
    if (with_part1.count(archive) == 0) {
      add(all, archive, orphan_below[archive]);
      all.back().orphan = true;
    }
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
  // Nor is what lies in the folder an archive's files go to (NAME.files,
  // where --extract writes them beside it).
  std::set<std::string> file_folders;
  for (const found& f : all) {
    file_folders.insert(name_with_ending(f.g64 ? f.archive : image_name_for(f.archive), ".files"));
  }
  std::erase_if(all, [&](const found& f) {
    const std::size_t base = last_component(f.archive);
    return base != 0 && file_folders.count(f.archive.substr(0, base - 1)) != 0;
  });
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
    // Cleared for a line or not, the bar is drawn again only after a tenth
    // of a second.
    if (!now && last_ && t - *last_ < std::chrono::milliseconds(100)) {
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
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// Each archive's output names, claimed in path order against every file
// the run reads and every output claimed before: an archive whose output
// would land on either fails, its message naming both.
std::vector<job::outputs> claim_outputs(const options& o, std::vector<found>& archives, job::run_files& run) {
  for (found& f : archives) {
    for (const std::string& name : f.reads) {
      run.reads(name);
    }
    f.reads = {};
  }
  std::vector<job::outputs> all;
  all.reserve(archives.size());
  for (found& f : archives) {
    job::outputs n;
    const std::string base = o.out ? (o.out->ends_with('/') ? *o.out : *o.out + '/') + f.below : f.archive;
    n.image = f.g64 ? f.archive : image_name_for(base);
    // Only the names the run writes are kept for it, and of what was
    // found only what its job needs.
    if (o.d64) {
      n.d64 = name_with_ending(f.g64 ? base : n.image, ".d64");
    }
    if (o.report) {
      n.json = name_with_ending(f.g64 ? base : n.image, ".json");
    }
    if (o.extract) {
      n.files = name_with_ending(f.g64 ? base : n.image, ".files");
    }
    f.below = {};
    f.key = {};
    f.order = {};
    if (f.orphan) {
      n.refused = "no part 1\n";
      all.push_back(std::move(n));
      continue;
    }
    const struct {
      bool wanted;
      const std::string& name;
      failure failed;
    } outputs[] = {{!f.g64, n.image, failure::open_image},
                   {o.d64, n.d64, failure::write_d64},
                   {o.report, n.json, failure::write_report}};
    const auto refuse = [&](failure failed, const std::string& name, const std::string& why) {
      std::string message = failure_text(failed, core::shown(name));
      n.refused = message.substr(0, message.size() - 2) + ": " + why + "\n";
    };
    for (const auto& out : outputs) {
      if (!out.wanted) {
        continue;
      }
      if (const auto why = run.claim(out.name, f.archive)) {
        refuse(out.failed, out.name, *why);
        break;
      }
    }
    // The folder of the disk's files, and its manifest, whose name no other
    // output may have (the files' own names end in a file type's ending).
    if (o.extract && n.refused.empty()) {
      const std::string manifest = job::in_folder(n.files, job::manifest_name);
      if (const auto why = run.claim_folder(n.files, f.archive)) {
        refuse(failure::make_folder, n.files, *why);
      } else if (const auto why_manifest = run.claim(manifest, f.archive)) {
        refuse(failure::write_file, manifest, *why_manifest);
      }
    }
    all.push_back(std::move(n));
  }
  return all;
}

// The run over the archives found.
class pool {
public:
  pool(const options& o, const std::vector<found>& archives, const std::vector<job::outputs>& names,
       std::span<const dat::catalogue> dats)
      : o_(o), archives_(archives), names_(names), dats_(dats), rows_(archives.size()),
        done_(archives.size(), false), bar_(files::error_is_terminal(), archives.size()) {
    if (o.summary) {
      more_.resize(archives.size());
    }
    if (o.have || o.miss) {
      for (const dat::catalogue& c : dats) {
        held_.emplace_back(c.roms.size(), false);
      }
    }
  }

  void run() {
    const unsigned jobs = jobs_for(o_, archives_.size());
    take_in_turn(jobs);
    files::on_threads(jobs, [this] { work(); });
    std::lock_guard lock(print_);
    bar_.draw(finished_, true);
    bar_.clear();
  }

  // Whether the run stopped for a full or read-only medium.
  bool stopped_by_medium() const { return medium_.load(); }

  // The rows of the archives that were reached, in the summary's order,
  // with the duplicates marked.
  std::vector<core::summary_row> rows() {
    std::vector<core::summary_row> reached;
    std::map<std::string, std::string> first_with; // D64 SHA-1 to the archive
    std::map<job::sha1_bytes, std::pair<std::string, std::string>>
        first_by_content; // to the first archive and its D64's SHA-1
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!done_[i]) {
        continue;
      }
      core::summary_row& r = rows_[i];
      if (r.described) {
        const auto [at, added] = first_with.emplace(r.d64_sha1, r.archive);
        if (!added) {
          r.duplicate_of = at->second;
        }
      }
      if (!more_.empty()) {
        describe_more(r, more_[i], first_by_content);
      }
      reached.push_back(std::move(r));
    }
    return reached;
  }

  // For each DAT, which of its roms some disk of the collection is.
  const std::vector<std::vector<bool>>& held() const { return held_; }

private:
  // What the summary keeps of a disk beside its row: its content
  // fingerprint and the DAT match it gives.
  struct disk_more {
    job::sha1_bytes content{};
    bool content_made = false, holds_files = false, matched = false;
    std::uint8_t what = 0; // dat::match::kind
    std::uint32_t dat = 0, game = 0, rom = 0, found = 0, of = 0;
  };

  // The row's content and DAT columns.  A disk is the content duplicate of
  // the first disk by path with the same fingerprint and another D64; a
  // disk without files is no one's.
  void describe_more(core::summary_row& r, const disk_more& m,
                     std::map<job::sha1_bytes, std::pair<std::string, std::string>>& first_by_content) {
    if (!r.described) {
      return;
    }
    if (m.content_made) {
      r.content_sha1 = job::hex(m.content);
      if (m.holds_files) {
        const auto [at, added] = first_by_content.emplace(m.content, std::pair(r.archive, r.d64_sha1));
        if (!added && at->second.second != r.d64_sha1) {
          r.content_duplicate_of = at->second.first;
        }
      }
    }
    if (m.matched) {
      const dat::catalogue& c = dats_[m.dat];
      const dat::match match{m.dat, m.game, m.rom, static_cast<dat::match::kind>(m.what), m.found, m.of};
      r.dat = c.name;
      r.dat_game = c.games[m.game].name;
      r.dat_rom = match.what == dat::match::files ? std::string() : c.roms[m.rom].name;
      r.dat_match = dat::match_word(match);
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
    job::settings s;
    s.d64 = o_.d64;
    s.report = o_.report;
    s.verify = o_.verify;
    s.update = o_.update;
    s.hashes = o_.summary.has_value();
    s.files = o_.extract;
    s.dats = dats_;
    s.held = !held_.empty();
    while (files::stop_signal() == 0 && !medium_.load()) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= order_.size()) {
        return;
      }
      const std::size_t i = order_[k];
      const found& f = archives_[i];
      job::done d = job::run({f.archive, f.ending, f.g64}, names_[i], s, *image, reader);
      finish(i, std::move(d));
    }
  }

  // The archive's line on standard output, its messages on standard error,
  // each beginning with the archive's name.
  void finish(std::size_t i, job::done d) {
    const std::string line = core::archive_line(d.row);
    std::string messages;
    const std::string name = core::shown(d.row.archive) + ": ";
    for (std::size_t at = 0; at < d.err.size();) {
      const std::size_t end = std::min(d.err.find('\n', at), d.err.size() - 1);
      messages += name + core::shown(d.err.substr(at, end - at + (d.err[end] == '\n' ? 0 : 1))) + '\n';
      at = end + 1;
    }
    std::lock_guard lock(print_);
    // A full or read-only medium: the conversions under way end, no other
    // is begun; one message says it, not one an archive.
    const bool first_of_the_medium = d.medium && !medium_.exchange(true);
    if (d.medium && !first_of_the_medium) {
      messages.clear();
    }
    bar_.clear();
    print(stdout, line);
    if (std::ferror(stdout) != 0 && files::output_closed(errno)) {
      files::stop_for_closed_output();
    }
    if (!messages.empty()) {
      fail(messages);
    }
    d.row.damaged_sectors = {}; // shown; the summary keeps the count alone
    if (!more_.empty()) {
      disk_more& m = more_[i];
      m.content_made = d.content_sha1.has_value();
      m.content = d.content_sha1.value_or(job::sha1_bytes{});
      m.holds_files = d.holds_files;
      if (d.best) {
        m.matched = true;
        m.what = static_cast<std::uint8_t>(d.best->what);
        m.dat = static_cast<std::uint32_t>(d.best->dat);
        m.game = static_cast<std::uint32_t>(d.best->game);
        m.rom = static_cast<std::uint32_t>(d.best->rom);
        m.found = static_cast<std::uint32_t>(d.best->found);
        m.of = static_cast<std::uint32_t>(d.best->of);
      }
    }
    for (const auto& [cat, rom] : d.held) {
      held_[cat][rom] = true;
    }
    rows_[i] = std::move(d.row);
    done_[i] = true;
    ++finished_;
    bar_.draw(finished_);
  }

  const options& o_;
  const std::vector<found>& archives_;
  const std::vector<job::outputs>& names_;
  std::span<const dat::catalogue> dats_;
  std::vector<core::summary_row> rows_;
  std::vector<disk_more> more_;         // with the summary or the DATs; under print_
  std::vector<std::vector<bool>> held_; // with --have or --miss; under print_
  std::vector<bool> done_;              // under print_
  std::vector<std::size_t> order_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> medium_{false}; // a write failed for the medium's sake: the run stops
  std::mutex print_;
  std::size_t finished_ = 0; // under print_
  progress bar_;
};

std::string counted(std::size_t n, const char* one, const char* more) {
  return std::to_string(n) + ' ' + (n == 1 ? one : more);
}

// --dry-run: each archive found with the files it would write (or why it
// would fail), a last line, nothing written; the status the run would end
// with where it depends on the plan alone.
int dry_run(const options& o, const std::vector<found>& archives, const std::vector<job::outputs>& names,
            bool unreadable) {
  std::size_t refused = 0;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const found& f = archives[i];
    const job::outputs& n = names[i];
    std::string line = core::shown(f.archive) + ": ";
    if (!n.refused.empty()) {
      ++refused;
      line += "would fail: " + core::shown(n.refused.substr(0, n.refused.find('\n')));
    } else {
      std::vector<std::string> writes;
      if (!f.g64) {
        writes.push_back(core::shown(n.image));
      }
      if (o.d64) {
        writes.push_back(core::shown(n.d64));
      }
      if (o.report) {
        writes.push_back(core::shown(n.json));
      }
      if (o.extract) {
        writes.push_back(core::shown(job::in_folder(n.files, "")));
      }
      line += f.g64 ? "would read" : "would convert";
      for (std::size_t k = 0; k < writes.size(); ++k) {
        line += (k == 0 ? ", writing " : ", ") + writes[k];
      }
    }
    print(stdout, line + '\n');
  }
  print(stdout, counted(archives.size(), "archive", "archives") + " found, " + std::to_string(refused) +
                    " would fail; nothing written.\n");
  const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (!printed) {
    output_failed();
  }
  return (!printed || refused != 0 || unreadable || archives.empty()) ? 1 : 0;
}

// --have and --miss: the DATs' roms some disk is, and those none is, each
// as Logiqx XML written whole; false, after saying why, where one is not.
bool write_fixdats(const options& o, std::span<const dat::catalogue> dats,
                   const std::vector<std::vector<bool>>& held) {
  std::string names;
  for (const dat::catalogue& c : dats) {
    names += (names.empty() ? "" : ", ") + c.name;
  }
  bool all_written = true;
  for (const auto& [file, have] : {std::pair{&o.have, true}, {&o.miss, false}}) {
    if (!*file) {
      continue;
    }
    std::vector<std::vector<bool>> keep = held;
    if (!have) {
      for (std::vector<bool>& of : keep) {
        of.flip();
      }
    }
    const std::string xml =
        dat::logiqx_text(dats, keep, names + (have ? " (have)" : " (miss)"),
                         have ? "The entries the collection holds" : "The entries the collection lacks");
    files::clear_failure();
    if (!files::write_whole(**file,
                            std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()))) {
      const std::string reason = files::last_failure();
      fail_run("Cannot write DAT file " + core::shown(**file) + (reason.empty() ? "" : ": " + reason) +
               ".\n");
      all_written = false;
    }
  }
  return all_written;
}

} // namespace

int run(std::span<char* const> args) {
  std::string wrong;
  const std::optional<options> o = parse(args, wrong);
  if (!o) {
    fail_run(wrong);
    fail(usage_text(form::collection));
    return 2;
  }
  if (o->text) {
    print(stdout, *o->text == option_id::help ? help_text() : version_text());
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : output_failed();
  }
  if ((o->have || o->miss) && o->dats.empty()) {
    fail_run("--have and --miss need a DAT file (--dat=FILE).\n");
    fail(usage_text(form::collection));
    return 2;
  }
  files::catch_stop_signals();
  // Every DAT is read once, before anything is converted: while the
  // archives are found, on a thread of its own.
  std::vector<dat::catalogue> dats;
  std::optional<std::string> unread;
  bool unreadable = false;
  std::vector<found> archives;
  std::atomic<int> turn{0};
  files::on_threads(o->dats.empty() ? 1 : 2, [&] {
    if (turn.fetch_add(1) == 0) {
      archives = find_archives(*o, unreadable);
    } else {
      files::reader reader;
      unread = read_dats(o->dats, reader, dats);
    }
  });
  if (unread) {
    fail_run(*unread);
    return 1;
  }
  if (archives.empty()) {
    fail_run("No Sixpack archive found.\n");
  }
  std::vector<job::outputs> names;
  {
    // Every output is claimed before anything is written; the list of the
    // run's files is let go before the run.
    job::run_files files_of_run;
    for (const std::string& name : o->dats) {
      files_of_run.reads(name);
    }
    names = claim_outputs(*o, archives, files_of_run);
    // The summary and the fixdats are written last: on no file the run
    // reads or writes, nor on one another.
    for (const auto& [name, option, what] : {std::tuple{&o->summary, "--summary", "summary "},
                                             {&o->have, "--have", "DAT file "},
                                             {&o->miss, "--miss", "DAT file "}}) {
      if (!*name) {
        continue;
      }
      if (const auto why = files_of_run.claim(**name, option)) {
        fail_run("Cannot write " + std::string(what) + core::shown(**name) + ": " + *why + "\n");
        return 1;
      }
    }
  }
  if (o->dry_run) {
    return dry_run(*o, archives, names, unreadable);
  }
  pool workers(*o, archives, names, dats);
  workers.run();
  const std::vector<core::summary_row> rows = workers.rows();

  std::array<std::size_t, 4> by_state{};
  std::size_t damaged = 0, generated = 0, duplicates = 0;
  for (const core::summary_row& r : rows) {
    ++by_state[static_cast<std::size_t>(r.state)];
    damaged += r.damaged > 0 ? 1 : 0;
    generated += r.generated > 0 ? 1 : 0;
    duplicates += r.duplicate_of.empty() ? 0 : 1;
  }
  const auto of = [&](core::row_status s) { return std::to_string(by_state[static_cast<std::size_t>(s)]); };
  const std::size_t failed = by_state[static_cast<std::size_t>(core::row_status::failed)];
  std::string end = counted(archives.size(), "archive", "archives") + " found, " +
                    of(core::row_status::converted) + " converted, " + of(core::row_status::unchanged) +
                    " unchanged, " + (o->g64 ? of(core::row_status::read) + " read, " : "") +
                    std::to_string(damaged) + " with damaged sectors, " + std::to_string(generated) +
                    " with generated sectors, " + std::to_string(failed) + " failed, " +
                    counted(duplicates, "duplicate", "duplicates");
  const int signal = files::stop_signal();
  if (signal != 0) {
    end += "; interrupted, " + std::to_string(archives.size() - rows.size()) + " not reached";
  } else if (workers.stopped_by_medium()) {
    end += "; stopped, " + std::to_string(archives.size() - rows.size()) + " not reached";
  }
  print(stdout, end + ".\n");

  bool summary_written = true;
  if (o->summary) {
    std::string csv = core::summary_header();
    for (const core::summary_row& r : rows) {
      csv += core::summary_line(r);
    }
    files::clear_failure();
    summary_written = files::write_whole(
        *o->summary, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
    if (!summary_written) {
      const std::string reason = files::last_failure();
      fail_run("Cannot write summary " + core::shown(*o->summary) + (reason.empty() ? "" : ": " + reason) +
               ".\n");
    }
  }
  // The fixdats, of a run that reached every archive: one cut short would
  // call missing what it did not reach.
  bool fixdats_written = true;
  if ((o->have || o->miss) && rows.size() != archives.size()) {
    fail_run("DAT files of what the collection holds and lacks not written: the run did not reach every "
             "archive.\n");
    fixdats_written = false;
  } else if (o->have || o->miss) {
    fixdats_written = write_fixdats(*o, dats, workers.held());
  }
  // Every line is in the summary too, but a run whose lines were lost (a
  // full medium) has not done what it was asked; a closed pipe stops it as
  // SIGPIPE would.
  const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (!printed && files::output_closed(errno)) {
    files::stop_for_closed_output();
  }
  const int stopped = files::stop_signal();
  if (!printed && stopped == 0) {
    output_failed();
  }
  if (stopped != 0) {
    return 128 + stopped;
  }
  return (!printed || failed != 0 || unreadable || !summary_written || !fixdats_written || archives.empty())
             ? 1
             : 0;
}

} // namespace trevok::cli::collection
