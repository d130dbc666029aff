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
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  bool merge = false;                    // the reads of one disk in one folder merged into one image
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
    wrong = wrong_option_line(*p.wrong, core::safe_text(args[p.wrong_at]));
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
    case option_id::merge: o.merge = true; break;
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
        wrong = words::line(words::message::jobs_range,
                            {std::to_string(most_jobs), "--jobs=" + core::safe_text(jobs)});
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

// The summary's order of two names: by the name as shown, then by its
// bytes.
bool goes_before(std::string_view x, std::string_view y) {
  const std::string sx = core::safe_text(x), sy = core::safe_text(y);
  return sx != sy ? sx < sy : x < y;
}

// An archive found, kept compactly until the summary is written: its name
// (in the arena of every name found), its path below the folder it was
// found in (its last component for one given by a part file), which is
// always the name's end, and the ending its first part was found by.
struct found {
  std::size_t at = 0;      // its name in the arena
  std::uint32_t size = 0;  // the name's bytes
  std::uint32_t below = 0; // the last bytes of the name that are its path below
  std::uint8_t upper = 0;  // which letters of the ending ".prg" are upper case (bit 0: p, 1: r, 2: g)
  bool g64 = false;        // an image to read, not an archive
  bool orphan = false;     // parts found, but no part 1
  bool plain = true;       // shown as it is (its summary order is its bytes')
};

// Every archive found: the records, and their names in one arena.
class archives {
public:
  void add(std::string_view name, std::string_view below, std::string_view ending = job::part_ending,
           bool g64 = false, bool orphan = false) {
    found f;
    f.at = arena_.size();
    f.size = static_cast<std::uint32_t>(name.size());
    // (A path below is the end of the name it was found by.)
    f.below =
        static_cast<std::uint32_t>(name.ends_with(below) ? below.size() : name.size() - last_component(name));
    for (std::size_t k = 1; k < ending.size() && k <= 3; ++k) {
      f.upper |= static_cast<std::uint8_t>(ending[k] >= 'A' && ending[k] <= 'Z' ? 1U << (k - 1) : 0U);
    }
    f.g64 = g64;
    f.orphan = orphan;
    f.plain = core::safe_text(name) == name;
    arena_ += name;
    all.push_back(f);
  }
  std::string_view name(const found& f) const { return std::string_view(arena_).substr(f.at, f.size); }
  std::string_view name(std::size_t i) const { return name(all[i]); }
  std::string_view below(const found& f) const { return name(f).substr(f.size - f.below); }
  std::string ending(const found& f) const {
    std::string e(job::part_ending);
    for (std::size_t k = 1; k < e.size(); ++k) {
      e[k] = static_cast<char>((f.upper >> (k - 1) & 1U) != 0 ? e[k] - 'a' + 'A' : e[k]);
    }
    return e;
  }
  // The order of the summary: by the shown name, then by the bytes.
  bool before(const found& a, const found& b) const {
    const std::string_view x = name(a), y = name(b);
    if (a.plain && b.plain) {
      return x < y;
    }
    return goes_before(x, y);
  }
  // Part p's file as the archive's job opens it (the ending it was found
  // by, else ".prg", else ".PRG") with its identity; nothing where none is
  // there.
  std::optional<std::pair<std::string, std::string>> part(const found& f, int p) const {
    const std::string e = ending(f);
    const std::string archive(name(f));
    for (const std::string_view tried : {std::string_view(e), job::part_ending, job::part_ending_upper}) {
      std::string part_name = job::part_name(p, archive, tried);
      if (std::optional<std::string> id = files::identity(part_name)) {
        return std::pair(std::move(part_name), std::move(*id));
      }
    }
    return std::nullopt;
  }

  std::vector<found> all;

private:
  std::string arena_;
};

// The workers the run has: --jobs, else the processors it may use; no more
// than there is work for.
unsigned jobs_for(const options& o, std::size_t work) {
  return std::min<unsigned>(o.jobs != 0 ? o.jobs : files::usable_processors(),
                            static_cast<unsigned>(std::max<std::size_t>(work, 1)));
}

// What makes each archive one file (its first part's identity, or the
// image's; else its name) and the files each job reads, asked of the
// system on as many threads as the run has workers.
struct identified {
  std::vector<std::string> keys;                // by the order found
  std::vector<job::run_files::read_file> reads; // tagged by the order found × 8 + the part's number − 1
};
identified identify(const archives& a, unsigned jobs) {
  identified out;
  out.keys.resize(a.all.size());
  std::mutex adding;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<job::run_files::read_file> mine;
    for (std::size_t i = next.fetch_add(1); i < a.all.size(); i = next.fetch_add(1)) {
      const found& f = a.all[i];
      std::optional<std::string> key;
      if (f.g64) {
        key = files::identity(std::string(a.name(f)));
        if (key) {
          mine.push_back(job::run_files::read(*key, i * 8));
        }
      } else {
        for (int p = 1; p <= core::part_count; ++p) {
          if (const auto there = a.part(f, p)) {
            mine.push_back(job::run_files::read(there->second, i * 8 + static_cast<std::size_t>(p - 1)));
            key = p == 1 ? std::optional(there->second) : key;
          }
        }
      }
      // An identity holds no line end: a name key never meets one.
      out.keys[i] = key ? *key : "\n" + std::string(a.name(f));
    }
    const std::lock_guard lock(adding);
    out.reads.insert(out.reads.end(), mine.begin(), mine.end());
  };
  files::on_threads(jobs, work);
  return out;
}

// Every archive under the arguments, in the summary's order, each once, and
// the files their jobs read; the folders that could not be read (and the
// arguments that name nothing) are named on standard error.
archives find_archives(const options& o, bool& unreadable, std::vector<job::run_files::read_file>& reads) {
  archives found_all;
  // The archives of a part 2 to 6 in the folder being walked (with their
  // paths below), and those of a part 1: an archive's parts are all in its
  // folder, whose files come one after another.
  std::string folder;
  std::map<std::string, std::string, std::less<>> orphans;
  std::set<std::string, std::less<>> with_part1;
  const auto folder_done = [&] {
    // Parts of an archive whose part 1 is not there: a row that says so.
    for (const auto& [archive, below] : orphans) {
      if (with_part1.count(archive) == 0) {
        found_all.add(archive, below, job::part_ending, false, true);
      }
    }
    orphans.clear();
    with_part1.clear();
  };
  const std::optional<std::string> out_folder = o.out ? files::identity(*o.out) : std::nullopt;
  for (const std::string& argument : o.arguments) {
    if (!files::is_folder(argument) && o.g64 && names_g64_image(argument)) {
      found_all.add(argument, std::string_view(argument).substr(last_component(argument)), job::part_ending,
                    true);
      continue;
    }
    if (!files::is_folder(argument)) {
      const std::string archive = archive_for_argument(argument);
      const auto part = core::part_of(std::string_view(argument).substr(last_component(argument)));
      found_all.add(archive, std::string_view(archive).substr(last_component(archive)),
                    argument != archive && part ? part->ending : job::part_ending);
      bool any = false;
      for (int p = 1; p <= core::part_count && !any; ++p) {
        any = found_all.part(found_all.all.back(), p).has_value();
      }
      if (!any && !files::leads_to_a_file(argument).value_or(true)) {
        found_all.all.pop_back();
        fail_run(words::line(words::message::nothing_named, {core::safe_text(argument)}));
        unreadable = true;
      }
      continue;
    }
    files::walk(
        argument,
        [&](std::string_view name, std::string_view below) {
          const std::size_t base = last_component(name);
          const std::string_view last = name.substr(base);
          // With --g64, "NAME.g64" (in any case) that is a G64 image and no archive's.
          if (o.g64 && ends_in(last, ".g64") && names_g64_image(std::string(name))) {
            found_all.add(name, below, job::part_ending, true);
            return;
          }
          const auto part = core::part_of(last);
          if (!part) {
            return;
          }
          if (name.substr(0, base) != folder) {
            folder_done();
            folder = name.substr(0, base);
          }
          std::string archive = std::string(name.substr(0, base)) += part->archive;
          std::string archive_below = std::string(below.substr(0, below.size() - last.size())) +=
              part->archive;
          if (part->part != 1) {
            orphans.emplace(std::move(archive), std::move(archive_below));
            return;
          }
          found_all.add(archive, archive_below, part->ending);
          with_part1.insert(std::move(archive));
        },
        [&](const std::string& folder) {
          fail_run(words::line(words::message::read_folder, {core::safe_text(folder)}));
          unreadable = true;
        },
        o.jobs != 0 ? o.jobs : files::usable_processors(), out_folder);
  }
  folder_done();
  identified known = identify(found_all, jobs_for(o, found_all.all.size()));
  std::vector<std::size_t> order(found_all.all.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return found_all.before(found_all.all[a], found_all.all[b]);
  });
  // The same first part under two names, or one name found twice: the
  // first in path order stays.
  constexpr std::size_t gone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> kept_as(order.size(), gone);
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(order.size());
    std::erase_if(order, [&](std::size_t k) { return !seen.insert(known.keys[k]).second; });
  }
  known.keys = {};
  // A G64 that is the image of an archive found beside it is that archive's
  // output, not a disk of its own.
  if (std::any_of(order.begin(), order.end(), [&](std::size_t k) { return found_all.all[k].g64; })) {
    std::set<std::string, std::less<>> images;
    for (const std::size_t k : order) {
      if (!found_all.all[k].g64) {
        images.insert(image_name_for(std::string(found_all.name(k))));
      }
    }
    std::erase_if(
        order, [&](std::size_t k) { return found_all.all[k].g64 && images.count(found_all.name(k)) != 0; });
  }
  // Nor is what lies in the folder an archive's files go to (NAME.files,
  // where --extract writes them beside it).
  const auto folder_of = [&](std::size_t k) {
    const std::string_view name = found_all.name(k);
    const std::size_t base = last_component(name);
    return base == 0 ? std::string_view() : name.substr(0, base - 1);
  };
  if (std::any_of(order.begin(), order.end(),
                  [&](std::size_t k) { return folder_of(k).ends_with(".files"); })) {
    std::set<std::string, std::less<>> file_folders;
    for (const std::size_t k : order) {
      const std::string name(found_all.name(k));
      file_folders.insert(name_with_ending(found_all.all[k].g64 ? name : image_name_for(name), ".files"));
    }
    std::erase_if(order, [&](std::size_t k) {
      const std::string_view folder = folder_of(k);
      return !folder.empty() && file_folders.count(folder) != 0;
    });
  }
  std::vector<found> in_order;
  in_order.reserve(order.size());
  for (const std::size_t k : order) {
    kept_as[k] = in_order.size();
    in_order.push_back(found_all.all[k]);
  }
  found_all.all = std::move(in_order);
  // The files of the archives kept, tagged by their places in the summary.
  std::erase_if(known.reads, [&](job::run_files::read_file& r) {
    const std::size_t k = kept_as[r.tag / 8];
    r.tag = k * 8 + r.tag % 8;
    return k == gone;
  });
  reads = std::move(known.reads);
  return found_all;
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

// What an archive's job writes: its outputs' names, and why they cannot be
// written where a clash or a missing part 1 says so.
class plan {
public:
  plan(const options& o, const archives& a) : o_(o), a_(a) {}

  // The outputs of archive i (of the summary's order).
  job::outputs outputs(std::size_t i) const {
    const found& f = a_.all[i];
    job::outputs n;
    const std::string archive(a_.name(f));
    const std::string base =
        o_.out ? (o_.out->ends_with('/') ? *o_.out : *o_.out + '/') + std::string(a_.below(f)) : archive;
    n.image = f.g64 ? archive : image_name_for(base);
    if (o_.d64) {
      n.d64 = name_with_ending(f.g64 ? base : n.image, ".d64");
    }
    if (o_.report) {
      n.json = name_with_ending(f.g64 ? base : n.image, ".json");
    }
    if (o_.extract) {
      n.files = name_with_ending(f.g64 ? base : n.image, ".files");
    }
    if (const auto r = refused_.find(i); r != refused_.end()) {
      n.refused = r->second;
    }
    return n;
  }

  // Each archive's output names, claimed in path order against every file
  // the run reads (the DATs among them) and every output claimed before:
  // an archive whose output would land on either fails, its message
  // naming both.  Last the files written after the run (the summary, the
  // fixdats), which may be none of these nor one another: the message
  // where one is.
  std::optional<std::string> claim(std::vector<job::run_files::read_file> reads) {
    // Tags: an archive's files read i × 8 + the part's number − 1, its
    // outputs i × 8 + the kind; past the archives', the DATs read and the
    // files written last.
    const std::size_t past = a_.all.size() * 8;
    const struct {
      const std::optional<std::string>& name;
      const char* option;
      words::message failed;
    } last[] = {{o_.summary, "--summary", words::message::write_summary},
                {o_.have, "--have", words::message::write_dat},
                {o_.miss, "--miss", words::message::write_dat}};
    job::run_files run(
        [&](std::uint64_t tag) {
          if (tag >= past) {
            return o_.dats[tag - past];
          }
          const found& f = a_.all[tag / 8];
          if (f.g64) {
            return std::string(a_.name(f));
          }
          const auto there = a_.part(f, static_cast<int>(tag % 8) + 1);
          return there ? there->first : std::string();
        },
        [&](std::uint64_t tag) {
          if (tag >= past) {
            return *last[tag - past].name;
          }
          const job::outputs n = outputs(tag / 8);
          switch (tag % 8) {
          case 0: return n.image;
          case 1: return n.d64;
          case 2: return n.json;
          case folder_kind: return n.files;
          default: return job::in_folder(n.files, job::manifest_name);
          }
        },
        [&](std::uint64_t tag) {
          return tag >= past ? std::string(last[tag - past].option) : std::string(a_.name(tag / 8));
        });
    for (std::size_t d = 0; d < o_.dats.size(); ++d) {
      if (const std::optional<std::string> id = files::identity(o_.dats[d])) {
        reads.push_back(job::run_files::read(*id, past + d));
      }
    }
    run.reads(std::move(reads));
    // What makes each output one file, asked of the system on as many
    // threads as the run has workers; then each claimed in path order.
    // The folder of a disk's files is claimed with what lies in it.
    std::vector<std::uint64_t> hashes(a_.all.size() * kinds);
    std::atomic<std::size_t> next{0};
    files::on_threads(jobs_for(o_, a_.all.size()), [&] {
      for (std::size_t i = next.fetch_add(1); i < a_.all.size(); i = next.fetch_add(1)) {
        const job::outputs n = outputs(i);
        const std::string manifest = o_.extract ? job::in_folder(n.files, job::manifest_name) : std::string();
        const std::array<const std::string*, kinds> names = {&n.image, &n.d64, &n.json, &manifest};
        for (std::size_t k = 0; k < kinds; ++k) {
          hashes[i * kinds + k] = wanted(a_.all[i], k) ? job::run_files::hash_of(*names[k]) : 0;
        }
      }
    });
    for (std::size_t i = 0; i < a_.all.size(); ++i) {
      const found& f = a_.all[i];
      if (f.orphan) {
        refused_.emplace(i, words::line(words::message::no_part_1));
        continue;
      }
      const job::outputs n = outputs(i);
      const std::string manifest = o_.extract ? job::in_folder(n.files, job::manifest_name) : std::string();
      const auto refuse = [&](failure failed, const std::string& name, const std::string& why) {
        refused_.emplace(i, words::with_reason(words::line(failed, {core::safe_text(name)}), why));
      };
      const struct {
        const std::string& name;
        failure failed;
      } each[] = {{n.image, failure::open_image},
                  {n.d64, failure::write_d64},
                  {n.json, failure::write_report},
                  {manifest, failure::write_file}};
      static_assert(std::size(each) == kinds);
      bool refused = false;
      for (std::size_t k = 0; k < kinds && !refused; ++k) {
        const auto& out = each[k];
        if (!wanted(f, k)) {
          continue;
        }
        if (k == manifest_kind) {
          // The folder first, whose name no other output may have (the
          // files' own names end in a file type's ending).
          if (const auto why = run.claim_folder(n.files, i * 8 + folder_kind)) {
            refuse(failure::make_folder, n.files, *why);
            break;
          }
        }
        if (const auto why = run.claim(out.name, hashes[i * kinds + k], i * 8 + k)) {
          refuse(out.failed, out.name, *why);
          refused = true;
        }
      }
    }
    for (std::size_t l = 0; l < std::size(last); ++l) {
      if (!last[l].name) {
        continue;
      }
      if (const auto why = run.claim(*last[l].name, past + l)) {
        return words::with_reason(words::line(last[l].failed, {core::safe_text(*last[l].name)}), *why);
      }
    }
    return std::nullopt;
  }

private:
  // The kinds of an archive's outputs: its image, its D64, its report, the
  // manifest of its files (and their folder, claimed with it).
  static constexpr std::size_t kinds = 4, manifest_kind = 3, folder_kind = 4;
  // Whether an archive writes its output of that kind: its image (none for
  // a G64 read), its D64, its report, its files; none for an orphan.
  bool wanted(const found& f, std::size_t kind) const {
    return !f.orphan && (kind == 0 ? !f.g64 : kind == 1 ? o_.d64 : kind == 2 ? o_.report : o_.extract);
  }

  const options& o_;
  const archives& a_;
  std::unordered_map<std::size_t, std::string> refused_; // by archive: few
};

// With --merge: the archives (and images) of each folder that bear one
// label, the disk ID and disk name, two or more of them, each in path
// order; the labels read on as many threads as the run has workers.
// Where a signal stops it, what is found so far.
std::vector<std::vector<std::size_t>> sets_of_one_label(const options& o, const archives& found_all,
                                                        const plan& names) {
  const auto folder_of = [&](std::size_t i) {
    const std::string_view name = found_all.name(i);
    return name.substr(0, last_component(name));
  };
  const std::size_t total = found_all.all.size();
  std::vector<bool> may(total);
  for (std::size_t i = 0; i < total; ++i) {
    may[i] = !found_all.all[i].orphan && names.outputs(i).refused.empty();
  }
  // Only where a folder has two reads to give is any label read.
  std::map<std::string_view, std::size_t> in_folder;
  for (std::size_t i = 0; i < total; ++i) {
    in_folder[folder_of(i)] += may[i] ? 1 : 0;
  }
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < total; ++i) {
    if (may[i] && in_folder[folder_of(i)] >= 2) {
      asked.push_back(i);
    }
  }
  std::vector<std::optional<core::disk_label>> labels(asked.size());
  std::atomic<std::size_t> next{0};
  files::on_threads(jobs_for(o, asked.size()), [&] {
    auto image = std::make_unique<std::array<std::uint8_t, core::image_size>>();
    files::reader reader;
    for (std::size_t k = next.fetch_add(1); k < asked.size() && files::stop_signal() == 0;
         k = next.fetch_add(1)) {
      const found& f = found_all.all[asked[k]];
      labels[k] = job::label_of({std::string(found_all.name(f)), found_all.ending(f), f.g64}, *image, reader);
    }
  });
  std::map<std::string, std::vector<std::size_t>> by_label;
  for (std::size_t k = 0; k < asked.size(); ++k) {
    if (const auto& l = labels[k]) {
      std::string key(folder_of(asked[k]));
      key += '/';
      key.append(l->dos_id.begin(), l->dos_id.end());
      key.append(l->name.begin(), l->name.end());
      by_label[key].push_back(asked[k]);
    }
  }
  std::vector<std::vector<std::size_t>> sets;
  for (auto& [key, set] : by_label) {
    if (set.size() >= 2) {
      sets.push_back(std::move(set));
    }
  }
  return sets;
}

// A set of reads of one label as the job takes them: each read's archive
// and outputs, in path order.
struct set_reads {
  std::vector<job::archive> reads;
  std::vector<job::outputs> outs;
};
set_reads reads_of(const archives& found_all, const plan& names, const std::vector<std::size_t>& set) {
  set_reads r;
  for (const std::size_t i : set) {
    const found& f = found_all.all[i];
    r.reads.push_back({std::string(found_all.name(f)), found_all.ending(f), f.g64});
    r.outs.push_back(names.outputs(i));
  }
  return r;
}

// What the summary and the last line need of each archive reached, and of
// each image merged (few: one a group of reads), kept compactly until the
// end: its row as the summary writes it (all but its duplicate_of and
// content_duplicate_of), in a scratch file beside the summary (in memory
// where none can be made), with what it was and its D64's SHA-1, with the
// summary an archive's content fingerprint; a merged image's name beside
// it.
class kept_rows {
public:
  kept_rows(std::size_t count, const std::optional<std::string>& summary)
      : rows_(count), sha1_(count), content_(summary ? count : 0), lines_(summary.has_value()) {
    if (summary) {
      scratch_.open(*summary);
    }
  }

  // An archive's row, and where its disk's files were looked at, their
  // fingerprint and whether there is any file.
  void keep(std::size_t i, const core::summary_row& r, const std::optional<job::sha1_bytes>& content = {},
            bool holds_files = false) {
    if (content && !content_.empty()) {
      content_[i] = *content;
      rows_[i].holds_files = holds_files;
    }
    store(rows_[i], sha1_[i], r);
  }
  void keep_merged(const core::summary_row& r) {
    merged_.emplace_back();
    merged_sha1_.emplace_back();
    merged_names_.push_back(r.archive);
    store(merged_.back(), merged_sha1_.back(), r);
  }

  // The archives reached, and the last line's counts (a read merged into an
  // image is counted in the image's row); the duplicates: each archive whose
  // D64 has the SHA-1 of an archive before it in path order, a merged image
  // never one of a read merged.
  struct counts {
    std::size_t reached = 0, damaged = 0, generated = 0, duplicates = 0;
    std::array<std::size_t, 5> by_state{};
  };
  counts count(const archives& a) {
    counts c;
    std::unordered_map<std::string_view, std::size_t> first_with, first_disk_with; // D64 SHA-1 to the row
    first_.assign(rows_.size() + merged_.size(), none);
    in_order(a, [&](std::size_t u) {
      const row& k = at(u);
      c.reached += u < rows_.size() ? 1 : 0;
      ++c.by_state[k.state];
      c.damaged += !k.merged_read && k.damaged ? 1 : 0;
      c.generated += !k.merged_read && k.generated ? 1 : 0;
      if (k.described) {
        const std::array<std::uint8_t, 20>& sha1 = sha1_at(u);
        const std::string_view key(reinterpret_cast<const char*>(sha1.data()), sha1.size());
        const auto& firsts =
            k.state == static_cast<std::uint8_t>(core::row_status::merged) ? first_disk_with : first_with;
        if (const auto found = firsts.find(key); found != firsts.end()) {
          first_[u] = found->second;
          ++c.duplicates;
        }
        first_with.emplace(key, u);
        if (!k.merged_read) {
          first_disk_with.emplace(key, u);
        }
      }
    });
    return c;
  }

  // The summary, written whole: the header, then each row in path order, the
  // first of its disk in its duplicate_of (count() said which), and in an
  // archive's content_duplicate_of the first archive by path with the same
  // fingerprint and another D64 (a disk without files is no one's).
  bool write(const std::string& name, const archives& a) {
    files::whole_file file;
    if (!file.open(name)) {
      return false;
    }
    const auto view = [](const std::array<std::uint8_t, 20>& b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    std::unordered_map<std::string_view, std::size_t> first_by_content;
    std::string out = core::summary_header();
    std::string line;
    constexpr std::size_t piece = std::size_t{64} * 1024;
    bool written = true;
    in_order(a, [&](std::size_t u) {
      const row& k = at(u);
      if (!written) {
        return;
      }
      line.resize(k.size);
      if (k.at >= scratch_.size()) {
        line.assign(pending_, static_cast<std::size_t>(k.at - scratch_.size()), k.size);
      } else if (!scratch_.read(k.at, {reinterpret_cast<std::uint8_t*>(line.data()), line.size()})) {
        written = false;
        return;
      }
      // The later field first, so that the earlier one's place holds.
      if (u < rows_.size() && k.described && k.holds_files) {
        const auto [first, added] = first_by_content.emplace(view(content_[u]), u);
        if (!added && sha1_[first->second] != sha1_[u]) {
          line.insert(k.content_duplicate_at, core::duplicate_field(a.name(first->second)));
        }
      }
      if (first_[u] != none) {
        line.insert(k.duplicate_at, core::duplicate_field(name_of(a, first_[u])));
      }
      out += line;
      if (out.size() >= piece) {
        written = file.write_piece({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
        out.clear();
      }
    });
    return written && file.write_piece({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}) &&
           file.commit();
  }

private:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  struct row {
    std::uint64_t at = 0; // its line, where the scratch file and then the lines held here count on
    std::uint32_t size = 0, duplicate_at = 0, content_duplicate_at = 0;
    std::uint8_t state = 0;
    bool reached = false, described = false, damaged = false, generated = false, holds_files = false;
    bool merged_read = false; // a read merged into an image
  };
  static std::array<std::uint8_t, 20> binary_sha1(std::string_view hex) {
    std::array<std::uint8_t, 20> b{};
    const auto digit = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    for (std::size_t k = 0; k < b.size() && 2 * k + 1 < hex.size(); ++k) {
      b[k] = static_cast<std::uint8_t>(digit(hex[2 * k]) << 4 | digit(hex[2 * k + 1]));
    }
    return b;
  }

  void store(row& k, std::array<std::uint8_t, 20>& sha1, const core::summary_row& r) {
    k.reached = true;
    k.state = static_cast<std::uint8_t>(r.state);
    k.described = r.filled;
    k.damaged = r.damaged > 0;
    k.generated = r.generated > 0;
    k.merged_read = !r.merged_into.empty();
    if (r.filled) {
      sha1 = binary_sha1(r.d64_sha1);
    }
    if (lines_) {
      core::duplicate_places at;
      const std::string line = core::summary_line(r, at);
      k.at = scratch_.size() + pending_.size();
      k.size = static_cast<std::uint32_t>(line.size());
      k.duplicate_at = static_cast<std::uint32_t>(at.duplicate_of);
      k.content_duplicate_at = static_cast<std::uint32_t>(at.content_duplicate_of);
      pending_ += line;
      constexpr std::size_t held = std::size_t{64} * 1024;
      if (pending_.size() >= held && scratch_.is_open()) {
        // Where the scratch file fails (a full medium), the lines stay here.
        if (scratch_.append({reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()})) {
          pending_.clear();
        } else {
          scratch_.close();
        }
      }
    }
  }

  // Rows are numbered archives first (by the summary's order), then merged
  // images (in the order they finished).
  const row& at(std::size_t u) const { return u < rows_.size() ? rows_[u] : merged_[u - rows_.size()]; }
  const std::array<std::uint8_t, 20>& sha1_at(std::size_t u) const {
    return u < rows_.size() ? sha1_[u] : merged_sha1_[u - rows_.size()];
  }
  std::string_view name_of(const archives& a, std::size_t u) const {
    return u < rows_.size() ? a.name(u) : std::string_view(merged_names_[u - rows_.size()]);
  }

  // Each row kept, in the summary's order: a merged image's at its name's
  // place among the archives'.
  template <typename Each> void in_order(const archives& a, Each each) const {
    std::vector<std::size_t> merged(merged_.size());
    std::iota(merged.begin(), merged.end(), rows_.size());
    std::sort(merged.begin(), merged.end(),
              [&](std::size_t x, std::size_t y) { return goes_before(name_of(a, x), name_of(a, y)); });
    auto next = merged.begin();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      for (; next != merged.end() && goes_before(name_of(a, *next), a.name(i)); ++next) {
        each(*next);
      }
      if (rows_[i].reached) {
        each(i);
      }
    }
    for (; next != merged.end(); ++next) {
      each(*next);
    }
  }

  std::vector<row> rows_;
  std::vector<std::array<std::uint8_t, 20>> sha1_;
  std::vector<job::sha1_bytes> content_; // an archive's, with the summary
  std::vector<row> merged_;
  std::vector<std::array<std::uint8_t, 20>> merged_sha1_;
  std::vector<std::string> merged_names_;
  std::vector<std::size_t> first_; // by count(): the first row of each duplicate's disk
  bool lines_;
  files::scratch scratch_;
  std::string pending_;
};

// The order the workers take the archives in: the path's with one job;
// with more, a folder's archives in turn with every other folder's, so that
// the workers' files are made in different folders at once (the system
// makes a folder's new names one at a time).  Only the archives `leads`
// says are taken: a set of reads is one job, at its first read's place.
template <typename Leads>
std::vector<std::size_t> in_turn(const archives& found_all, unsigned jobs, Leads leads) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < found_all.all.size(); ++i) {
    if (leads(i)) {
      order.push_back(i);
    }
  }
  if (jobs < 2) {
    return order;
  }
  // An archive's outputs go to a folder of its own folder's (under --out,
  // the one at its path below).
  std::map<std::string_view, std::vector<std::size_t>> by_folder;
  for (const std::size_t i : order) {
    const std::string_view name = found_all.name(i);
    by_folder[name.substr(0, name.find_last_of('/') + 1)].push_back(i);
  }
  std::vector<std::vector<std::size_t>*> left;
  left.reserve(by_folder.size());
  for (auto& [folder, in_it] : by_folder) {
    left.push_back(&in_it);
  }
  order.clear();
  for (std::size_t turn = 0; !left.empty(); ++turn) {
    for (const std::vector<std::size_t>* in_it : left) {
      order.push_back((*in_it)[turn]);
    }
    std::erase_if(left, [&](const std::vector<std::size_t>* in_it) { return in_it->size() == turn + 1; });
  }
  return order;
}

// What the run shows of each archive as it finishes, one at a time: its
// line on standard output, its messages on standard error, each beginning
// with the archive's name, the progress bar; and its row kept.  A merged
// image's so too (no archive's: i is none).
class finished_lines {
public:
  finished_lines(kept_rows& rows, std::size_t total, std::span<const dat::catalogue> dats, bool held)
      : rows_(rows), dats_(dats), bar_(files::error_is_terminal(), total) {
    if (held) {
      for (const dat::catalogue& c : dats) {
        held_.emplace_back(c.roms.size(), false);
      }
    }
  }

  void finish(std::optional<std::size_t> i, job::done d) {
    // The row's content and DAT columns, as the summary writes them.
    if (d.row.filled && d.content_sha1) {
      d.row.content_sha1 = job::hex(*d.content_sha1);
    }
    if (d.row.filled && d.best) {
      const dat::catalogue& c = dats_[d.best->dat];
      d.row.dat = c.name;
      d.row.dat_game = c.games[d.best->game].name;
      d.row.dat_rom = d.best->what == dat::match::files ? std::string() : c.roms[d.best->rom].name;
      d.row.dat_match = dat::match_word(*d.best);
    }
    const std::string line = core::archive_line(d.row);
    std::string messages;
    const std::string name = core::safe_text(d.row.archive) + ": ";
    for (std::size_t at = 0; at < d.err.size();) {
      const std::size_t end = std::min(d.err.find('\n', at), d.err.size() - 1);
      messages += name + core::safe_text(d.err.substr(at, end - at + (d.err[end] == '\n' ? 0 : 1))) + '\n';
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
    for (const auto& [cat, rom] : d.held) {
      held_[cat][rom] = true;
    }
    if (!i) {
      rows_.keep_merged(d.row);
      return;
    }
    rows_.keep(*i, d.row, d.content_sha1, d.holds_files);
    ++finished_;
    bar_.draw(finished_);
  }

  // The bar's last state, then none.
  void end() {
    std::lock_guard lock(print_);
    bar_.draw(finished_, true);
    bar_.clear();
  }

  // Whether a write failed for the medium's sake: the run stops.
  bool stopped_by_medium() const { return medium_.load(); }

  // For each DAT, which of its roms some disk of the collection is: with
  // --have or --miss, once the run is over.
  const std::vector<std::vector<bool>>& held() const { return held_; }

private:
  kept_rows& rows_; // under print_
  std::span<const dat::catalogue> dats_;
  std::vector<std::vector<bool>> held_; // under print_
  std::mutex print_;
  std::atomic<bool> medium_{false};
  std::size_t finished_ = 0; // under print_
  progress bar_;
};

// The workers: each runs one archive's job at a time, in turn, until every
// archive is taken, a signal stops the run or the medium does.
class pool {
public:
  pool(const options& o, const archives& found_all, const plan& names,
       const std::vector<std::vector<std::size_t>>& sets, std::span<const dat::catalogue> dats)
      : o_(o), archives_(found_all), names_(names), sets_(sets), dats_(dats),
        rows_(found_all.all.size(), o.summary), lines_(rows_, found_all.all.size(), dats, o.have || o.miss) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      for (const std::size_t i : sets[k]) {
        set_of_.emplace(i, k);
      }
    }
  }

  void run() {
    const unsigned jobs = jobs_for(o_, archives_.all.size());
    order_ = in_turn(archives_, jobs, [this](std::size_t i) {
      const auto set = set_of_.find(i);
      return set == set_of_.end() || sets_[set->second][0] == i;
    });
    files::on_threads(jobs, [this] { work(); });
    order_ = {};
    lines_.end();
  }

  bool stopped_by_medium() const { return lines_.stopped_by_medium(); }
  kept_rows& rows() { return rows_; }
  const std::vector<std::vector<bool>>& held() const { return lines_.held(); }

private:
  void work() {
    auto image = std::make_unique<std::array<std::uint8_t, core::image_size>>();
    files::reader reader;
    job::settings s;
    s.d64 = o_.d64;
    s.report = o_.report;
    s.json = o_.report;
    s.verify = o_.verify;
    s.update = o_.update;
    s.hashes = o_.summary.has_value();
    s.files = o_.extract;
    s.dats = dats_;
    s.held = o_.have || o_.miss;
    while (files::stop_signal() == 0 && !lines_.stopped_by_medium()) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= order_.size()) {
        return;
      }
      const std::size_t i = order_[k];
      if (const auto set = set_of_.find(i); set != set_of_.end()) {
        const std::vector<std::size_t>& members = sets_[set->second];
        const set_reads r = reads_of(archives_, names_, members);
        job::reads_done done = job::run_reads(r.reads, r.outs, s, reader);
        for (std::size_t m = 0; m < members.size(); ++m) {
          lines_.finish(members[m], done.reads[m]);
        }
        for (const job::done& d : done.merged) {
          lines_.finish(std::nullopt, d);
        }
        continue;
      }
      const found& f = archives_.all[i];
      lines_.finish(i, job::run({std::string(archives_.name(f)), archives_.ending(f), f.g64},
                                names_.outputs(i), s, *image, reader));
    }
  }

  const options& o_;
  const archives& archives_;
  const plan& names_;
  const std::vector<std::vector<std::size_t>>& sets_;
  std::unordered_map<std::size_t, std::size_t> set_of_; // a read's set, for the reads in one
  std::span<const dat::catalogue> dats_;
  kept_rows rows_;
  finished_lines lines_;
  std::vector<std::size_t> order_;
  std::atomic<std::size_t> next_{0};
};

std::string counted(std::size_t n, const char* one, const char* more) {
  return std::to_string(n) + ' ' + (n == 1 ? one : more);
}

// --dry-run: each archive found with the files it would write (or why it
// would fail), a last line, nothing written; the status the run would end
// with where it depends on the plan alone.
int dry_run(const options& o, const archives& found_all, const plan& names,
            const std::vector<std::vector<std::size_t>>& sets, bool unreadable) {
  // With --merge: the image each read would be merged into, and each
  // merge's line at its name's place.
  std::unordered_map<std::size_t, std::string> merged_into;
  std::vector<std::pair<std::string, std::string>> merges; // the image, its line
  std::size_t reads_merged = 0;
  std::atomic<std::size_t> next{0};
  std::mutex found_merges;
  files::on_threads(jobs_for(o, sets.size()), [&] {
    files::reader reader;
    for (std::size_t k = next.fetch_add(1); k < sets.size(); k = next.fetch_add(1)) {
      const std::vector<std::size_t>& set = sets[k];
      const set_reads r = reads_of(found_all, names, set);
      const std::vector<int> first = job::group_reads(r.reads, r.outs, reader);
      for (std::size_t g = 0; g < set.size(); ++g) {
        std::vector<std::size_t> members;
        for (std::size_t m = g; m < set.size(); ++m) {
          if (first[m] == static_cast<int>(g)) {
            members.push_back(m);
          }
        }
        const auto named = std::find_if(members.begin(), members.end(),
                                        [&](std::size_t m) { return !found_all.all[set[m]].g64; });
        if (members.size() < 2 || named == members.end()) {
          continue;
        }
        const job::outputs& n = r.outs[*named];
        std::string line = core::safe_text(n.image) + ": would merge " + std::to_string(members.size()) +
                           " reads, writing " + core::safe_text(n.image);
        for (const std::string* also : {o.d64 ? &n.d64 : nullptr, o.report ? &n.json : nullptr}) {
          line += also != nullptr ? ", " + core::safe_text(*also) : "";
        }
        std::lock_guard lock(found_merges);
        for (const std::size_t m : members) {
          merged_into[set[m]] = n.image;
        }
        reads_merged += members.size();
        merges.emplace_back(n.image, line + '\n');
      }
    }
  });
  std::sort(merges.begin(), merges.end(),
            [](const auto& a, const auto& b) { return goes_before(a.first, b.first); });
  auto merge_line = merges.begin();
  std::size_t refused = 0;
  for (std::size_t i = 0; i < found_all.all.size(); ++i) {
    const found& f = found_all.all[i];
    const job::outputs n = names.outputs(i);
    // The merges whose names come before this archive's.
    for (; merge_line != merges.end() && goes_before(merge_line->first, found_all.name(f)); ++merge_line) {
      print(stdout, merge_line->second);
    }
    std::string line = core::safe_text(found_all.name(f)) + ": ";
    if (const auto into = merged_into.find(i); into != merged_into.end()) {
      line += "would be merged into " + core::safe_text(into->second);
    } else if (!n.refused.empty()) {
      ++refused;
      line += "would fail: " + core::safe_text(n.refused.substr(0, n.refused.find('\n')));
    } else {
      std::vector<std::string> writes;
      if (!f.g64) {
        writes.push_back(core::safe_text(n.image));
      }
      if (o.d64) {
        writes.push_back(core::safe_text(n.d64));
      }
      if (o.report) {
        writes.push_back(core::safe_text(n.json));
      }
      if (o.extract) {
        writes.push_back(core::safe_text(job::in_folder(n.files, "")));
      }
      line += f.g64 ? "would read" : "would convert";
      for (std::size_t k = 0; k < writes.size(); ++k) {
        line += (k == 0 ? ", writing " : ", ") + writes[k];
      }
    }
    print(stdout, line + '\n');
  }
  for (; merge_line != merges.end(); ++merge_line) {
    print(stdout, merge_line->second);
  }
  print(stdout, counted(found_all.all.size(), "archive", "archives") + " found, " + std::to_string(refused) +
                    " would fail" +
                    (o.merge ? ", " + std::to_string(reads_merged) + " would be merged into " +
                                   counted(merges.size(), "image", "images")
                             : "") +
                    "; nothing written.\n");
  const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (!printed) {
    output_failed();
  }
  return (!printed || refused != 0 || unreadable || found_all.all.empty()) ? 1 : 0;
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
      fail_run(words::with_reason(words::line(words::message::write_dat, {core::safe_text(**file)}),
                                  files::last_failure()));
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
    return print_help_or_version(*o->text);
  }
  if ((o->have || o->miss) && o->dats.empty()) {
    fail_run(words::line(words::message::dats_needed));
    fail(usage_text(form::collection));
    return 2;
  }
  files::catch_stop_signals();
  // Every DAT is read once, before anything is converted: while the
  // archives are found, on a thread of its own.
  std::vector<dat::catalogue> dats;
  std::optional<std::string> unread;
  bool unreadable = false;
  std::vector<job::run_files::read_file> reads;
  archives found_all;
  std::atomic<int> turn{0};
  files::on_threads(o->dats.empty() ? 1 : 2, [&] {
    if (turn.fetch_add(1) == 0) {
      found_all = find_archives(*o, unreadable, reads);
    } else {
      files::reader reader;
      unread = read_dats(o->dats, reader, dats);
    }
  });
  if (unread) {
    fail_run(*unread);
    return 1;
  }
  const std::size_t total = found_all.all.size();
  if (total == 0) {
    fail_run(words::line(words::message::no_archive));
  }
  // Every output is claimed before anything is written; the list of the
  // run's files is let go before the run.  The summary and the fixdats are
  // written last: on no file the run reads or writes, nor on one another.
  plan names(*o, found_all);
  if (const auto refused = names.claim(std::move(reads))) {
    fail_run(*refused);
    return 1;
  }
  const std::vector<std::vector<std::size_t>> sets =
      o->merge ? sets_of_one_label(*o, found_all, names) : std::vector<std::vector<std::size_t>>{};
  if (o->dry_run) {
    return dry_run(*o, found_all, names, sets, unreadable);
  }
  pool workers(*o, found_all, names, sets, dats);
  workers.run();
  kept_rows& rows = workers.rows();
  const kept_rows::counts c = rows.count(found_all);

  const auto of = [&](core::row_status s) { return std::to_string(c.by_state[static_cast<std::size_t>(s)]); };
  const std::size_t failed = c.by_state[static_cast<std::size_t>(core::row_status::failed)];
  std::string end = counted(total, "archive", "archives") + " found, " + of(core::row_status::converted) +
                    " converted, " + of(core::row_status::unchanged) + " unchanged, " +
                    (o->g64 || o->merge ? of(core::row_status::read) + " read, " : "") +
                    (o->merge ? counted(c.by_state[static_cast<std::size_t>(core::row_status::merged)],
                                        "merged image", "merged images") +
                                    ", "
                              : "") +
                    std::to_string(c.damaged) + " with damaged sectors, " + std::to_string(c.generated) +
                    " with generated sectors, " + std::to_string(failed) + " failed, " +
                    counted(c.duplicates, "duplicate", "duplicates");
  const int signal = files::stop_signal();
  if (signal != 0) {
    end += "; interrupted, " + std::to_string(total - c.reached) + " not reached";
  } else if (workers.stopped_by_medium()) {
    end += "; stopped, " + std::to_string(total - c.reached) + " not reached";
  }
  print(stdout, end + ".\n");

  bool summary_written = true;
  if (o->summary) {
    files::clear_failure();
    summary_written = rows.write(*o->summary, found_all);
    if (!summary_written) {
      const std::string reason = files::last_failure();
      fail_run(words::with_reason(words::line(words::message::write_summary, {core::safe_text(*o->summary)}),
                                  reason));
    }
  }
  // The fixdats, of a run that reached every archive: one cut short would
  // call missing what it did not reach.
  bool fixdats_written = true;
  if ((o->have || o->miss) && c.reached != total) {
    fail_run(words::line(words::message::fixdats_unwritten));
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
  return (!printed || failed != 0 || unreadable || !summary_written || !fixdats_written || total == 0) ? 1
                                                                                                       : 0;
}

} // namespace trevok::cli::collection
