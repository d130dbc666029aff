// The C API: the core behind plain C types.  Its enums and the report's
// layout are the ground floor's own list (words/trevok/report.h), which the
// header includes itself, so they cannot drift.
#include "trevok/trevok.h"

#include "core/core.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

// The layout the page's script reads (WebAssembly: 32-bit pointers).
static_assert(sizeof(trevok_sector) == 8 && sizeof(trevok_track) == 172 && sizeof(trevok_report) == 7236);
// A track is 4 bytes and then its sectors: (172 - 4) / 8 leaves room for 21. After the report's
// first 8 bytes, 42 tracks of 172 bytes reach to 7232.
static_assert(offsetof(trevok_report, track) == 8 && offsetof(trevok_track, sector) == 4);
// The first version of the report ended where dos_id1 now begins. Later fields belong after this
// point, or callers built with the first size would receive shifted data.
static_assert(offsetof(trevok_report, dos_id1) == TREVOK_REPORT_SIZE_FIRST);
// The offsets leave 16 bytes for the raw name between 12 and 28, with the printable form after it.
static_assert(sizeof(trevok_entry) == 48 && offsetof(trevok_entry, name) == 12 &&
              offsetof(trevok_entry, shown) == 28);
// The two headers state these numbers separately. trevok_convert hands a buffer of the public size
// to the core and walks the caller's parts by the core's count, so a difference would run past one
// of them.
static_assert(trevok::g64::image_size == TREVOK_IMAGE_SIZE && trevok::core::part_count == TREVOK_PARTS);
// And those with pointers, where pointers are 32 bits (the page's).
static_assert(sizeof(void*) != 4 ||
              (sizeof(trevok_part) == 12 && sizeof(trevok_input) == 20 &&
               offsetof(trevok_input, size) == 16 && sizeof(trevok_file) == 28 &&
               offsetof(trevok_file, name) == 8 && offsetof(trevok_file, data) == 16 &&
               offsetof(trevok_file, bytes) == 20 && offsetof(trevok_file, type) == 24));

namespace {

// A call with a bit outside this set is refused with TREVOK_E_ARGUMENT instead of having the bit
// ignored. A new flag must be added here before the convert, read and merge calls will take it.
constexpr unsigned known_flags = TREVOK_FINDINGS | TREVOK_CONTENTS | TREVOK_JSON_LATER;
// The first version's trevok_entry: its size, then up to `shown`.
constexpr std::size_t first_entry_size = sizeof(trevok_entry);
// The first version's trevok_row_names.
constexpr std::size_t first_row_names_size = offsetof(trevok_row_names, content_sha1);

// A text into the caller's buffer as snprintf puts it: as much as fits
// with its terminating 0; its whole length returned.
std::size_t copied(const std::string& text, char* buffer, std::size_t capacity) {
  // With no buffer or no capacity nothing is written, and the call just measures. A text of 10
  // characters in a buffer of 8 gives 7 characters and the 0, and returns 10, which tells the
  // caller to come back with 11.
  if (buffer != nullptr && capacity != 0) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// A text of the result, or nothing where it was not asked for or the
// conversion failed.
template <typename T>
const T* made(const trevok_result* result, const T* data, std::size_t size, size_t* length);

} // namespace

namespace trevok::capi {

// A result's files as --extract takes them out of the disk.
struct disk_files {
  // Because of these pointers, the directory of the result must not be changed or replaced once
  // the files have been made.
  std::vector<contents::file> files; // pointing into the conversion's directory
  // Both run parallel to files: names[i] and status[i] belong to files[i].
  std::vector<std::string> names, status;
  std::vector<std::uint8_t> fingerprint; // what the content fingerprint is the SHA-1 of
  ~disk_files();                         // out of line: the result's own stays small enough to be inlined
};
disk_files::~disk_files() = default;

} // namespace trevok::capi

// What the caller holds as an opaque handle. The texts and bytes handed out by the trevok_result
// functions lie inside it and end with it. deliver fills it by position, so a field added or moved
// here has to be matched there. The once_flag can be neither copied nor moved, so the object is
// built in place.
struct trevok_result {
  trevok::core::result disk; // what the conversion, the read or the merge gave
  bool contents = false;     // asked for
  bool read = false;         // of an image, not a conversion
  // A merge's: how each sector of its D64's tracks was chosen.
  std::vector<trevok::core::merge_choice> merged;
  // The disk's files, made when first asked for (trevok_result_file).
  // Made once, on the first call that asks (calls on one result may overlap).
  mutable std::once_flag files_made;
  // Mutable, like the flag, because the calls that ask for files take a const result yet may be
  // the first to need them.
  mutable std::unique_ptr<trevok::capi::disk_files> files;
  // Inlined wherever a result is freed: the library defines no C++ name
  // outside trevok:: (tests/library_symbols.cmake).
  [[gnu::always_inline]] inline ~trevok_result() = default;
};

namespace {

// Entry i of the directory, counted over its sectors, and the sector that
// holds it; nullptr where there is none.
const trevok::contents::entry* entry_at(const trevok_result* result, std::size_t i,
                                        const trevok::contents::chain_sector*& holder) {
  if (result == nullptr) {
    return nullptr;
  }
  // The index is reduced by the entries of each sector passed. With sectors of 8, 8 and 3 entries,
  // 10 becomes 2 in the second sector. The holder is set just where an entry is found, so check
  // the returned pointer before using it.
  for (const auto& cs : result->disk.directory.chain) {
    if (i < cs.entries.size()) {
      holder = &cs;
      return &cs.entries[i];
    }
    i -= cs.entries.size();
  }
  return nullptr;
}

// What `work` returns, or the failure an exception from it stands for:
// nothing thrown inside the library leaves it.  A size beyond what a
// container can hold is memory that cannot be had, as running out is.
template <typename Work> int guarded(Work work) noexcept {
  // This is noexcept, so an exception missing from the handlers would end the program; the last
  // one takes whatever the first two do not. Work must return an int, since its value passes
  // straight through as the caller's code.
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return TREVOK_E_NO_MEMORY;
  } catch (const std::length_error&) {
    return TREVOK_E_NO_MEMORY;
  } catch (...) {
    return TREVOK_E_INTERNAL;
  }
}

// The result of a run, to the caller or freed; its failure returned.
template <typename Run> int deliver(Run run, bool contents, trevok_result** result, bool read = false) {
  // An exception from run leaves the caller's pointer as it was, which is why the entry points set
  // it to null before they get here.
  return guarded([&] {
    // The run happens inside the new expression, so its result is built in place, and the memory
    // is released if it throws. A failure the core reports through its error field isn't an
    // exception: that result is still handed over, so the caller can read its messages.
    auto* r = new trevok_result{run(), contents, read, {}, {}, {}};
    const int error = r->disk.error;
    // A caller who passed no place for the result wants the code alone, so the result is freed
    // here.
    if (result != nullptr) {
      *result = r;
    } else {
      delete r;
    }
    return error;
  });
}

// A failure's message with nothing left to fill in.  The console's names
// the file ("G64 image NAME") and the track ("track T"); without them it
// reads "G64 image" and "a track".  Never longer than the message.
template <std::size_t N> constexpr std::array<char, N> sentence(const char (&message)[N]) {
  // The array starts as zeros and the text can't outgrow the message, so a terminating 0 is left
  // at the end. "G64 image NAME is" becomes "G64 image is".
  std::array<char, N> text{};
  const std::string_view m(message, N - 1);
  std::size_t out = 0;
  for (std::size_t i = 0; i < m.size();) {
    // The space before the name is dropped with it, or two spaces would remain.
    if (m.substr(i, 5) == " NAME") {
      // Both sides of this replacement are 8 characters long, which keeps the result within N. The
      // space after T is part of the match, so a "track T" directly before a full stop or at the
      // end of the message stays as it is.
      i += 5;
    } else if (m.substr(i, 8) == "track T ") {
      for (const char c : std::string_view("a track ")) {
        text[out++] = c;
      }
      i += 8;
    } else {
      text[out++] = m[i++];
    }
  }
  return text;
}

// The sentences are worked out at compile time and kept in static storage, so the pointer stays
// valid for the whole program and needs no freeing. A code outside the list gives nullptr, which
// trevok_strerror turns into its own text.
const char* failure_sentence(int code) {
  switch (code) {
// The braces give each case a `text` of its own. Two failures with the same value in the list
// would not compile, being duplicate cases.
#define TREVOK_SENTENCE_(name, value, message, ...)                                                          \
  case value: {                                                                                              \
    static constexpr auto text = sentence(message);                                                          \
    return text.data();                                                                                      \
  }
    TREVOK_FAILURE_LIST(TREVOK_SENTENCE_)
#undef TREVOK_SENTENCE_
  default: return nullptr;
  }
}

} // namespace

namespace {

// Shared by trevok_read_g64 and trevok_read_d64, which differ in the core function they pass. It
// checks the arguments, translates the flags and leaves the running to deliver, marking the result
// as a read so that trevok_summary_row gives it the right state.
int read_image(trevok::core::result (*read)(const trevok::core::image_request&), const char* name,
               const unsigned char* data, size_t size, unsigned flags, trevok_result** result) {
  // Cleared before the checks, so that a refused call doesn't leave an old or uninitialised
  // pointer for the caller to free.
  if (result != nullptr) {
    *result = nullptr;
  }
  // A null pointer is accepted for the data where the size is 0, so an empty file reaches the core
  // and gets the core's own answer.
  if (name == nullptr || (data == nullptr && size != 0) || (flags & ~known_flags) != 0) {
    return TREVOK_E_ARGUMENT;
  }
  trevok::core::image_request request;
  request.name = name;
  request.bytes = {data, size};
  request.contents = (flags & TREVOK_CONTENTS) != 0;
  // The flag's sense is turned round here: the report is made now unless the caller asked to have
  // it later through trevok_result_make_json.
  request.json = (flags & TREVOK_JSON_LATER) == 0;
  return deliver([&] { return read(request); }, request.contents, result, true);
}

} // namespace

extern "C" {

unsigned trevok_version(void) { return TREVOK_VERSION; }

const char* trevok_strerror(int code) {
  const char* message = failure_sentence(code);
  return message != nullptr ? message : "unknown error";
}

int trevok_convert(const char* name, const trevok_part parts[TREVOK_PARTS], unsigned char* image,
                   size_t image_size, unsigned flags, trevok_result** result) {
  if (result != nullptr) {
    *result = nullptr;
  }
  // The buffer may be larger than an image; just its first TREVOK_IMAGE_SIZE bytes are handed to
  // the core.
  if (name == nullptr || parts == nullptr || image == nullptr || image_size < TREVOK_IMAGE_SIZE ||
      (flags & ~known_flags) != 0) {
    return TREVOK_E_ARGUMENT;
  }
  trevok::core::request request;
  request.archive_name = name;
  request.findings = (flags & TREVOK_FINDINGS) != 0;
  request.contents = (flags & TREVOK_CONTENTS) != 0;
  request.json = (flags & TREVOK_JSON_LATER) == 0;
  // The parts are checked while the request is filled. A part without a name, or with a size but
  // no data, ends the call before the image buffer is touched.
  for (std::size_t p = 0; p < trevok::core::part_count; ++p) {
    if (parts[p].name == nullptr || (parts[p].data == nullptr && parts[p].size != 0)) {
      return TREVOK_E_ARGUMENT;
    }
    request.parts[p] = {parts[p].name, {parts[p].data, parts[p].size}};
  }
  return deliver(
      [&] { return trevok::core::convert(request, trevok::core::image(image, TREVOK_IMAGE_SIZE)); },
      request.contents, result);
}

int trevok_read_g64(const char* name, const unsigned char* data, size_t size, unsigned flags,
                    trevok_result** result) {
  return read_image(trevok::core::read_g64, name, data, size, flags, result);
}

int trevok_read_d64(const char* name, const unsigned char* data, size_t size, unsigned flags,
                    trevok_result** result) {
  return read_image(trevok::core::read_d64, name, data, size, flags, result);
}

// Unlike the D64, the listing and the JSON, this text is handed out after a failed run too, and
// without the contents having been asked for. A null result leaves the length unset.
const char* trevok_result_out(const trevok_result* result, size_t* length) {
  if (result == nullptr) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = result->disk.out.size();
  }
  return result->disk.out.c_str();
}

// Available after a failure as well, where its first line serves trevok_summary_row as the row's
// message.
const char* trevok_result_err(const trevok_result* result, size_t* length) {
  if (result == nullptr) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = result->disk.err.size();
  }
  return result->disk.err.c_str();
}

int trevok_result_error(const trevok_result* result) {
  return result == nullptr ? TREVOK_E_ARGUMENT : result->disk.error;
}

// The caller must set report->size before the call; less than the first version's size is refused.
// Afterwards it holds the number of bytes filled in: a caller with 8000 gets 7236 back.
int trevok_result_report(const trevok_result* result, trevok_report* report) {
  if (result == nullptr || report == nullptr || report->size < TREVOK_REPORT_SIZE_FIRST) {
    return TREVOK_E_ARGUMENT;
  }
  // An older caller's smaller struct gets what it has room for.
  const std::size_t size = std::min<std::size_t>(report->size, sizeof(trevok_report));
  // The copy covers the caller's size field as well, so the size has to be worked out before it
  // and written back after it.
  std::memcpy(report, &result->disk.report, size);
  report->size = static_cast<std::uint32_t>(size);
  return TREVOK_OK;
}

// The arguments are evaluated before made can look at the result, so the null test has to be made
// here too.
const unsigned char* trevok_result_d64(const trevok_result* result, size_t* size) {
  return made(result, result == nullptr ? nullptr : result->disk.d64.data(),
              result == nullptr ? 0 : result->disk.d64.size(), size);
}

const char* trevok_result_listing(const trevok_result* result, size_t* length) {
  return made(result, result == nullptr ? nullptr : result->disk.listing.c_str(),
              result == nullptr ? 0 : result->disk.listing.size(), length);
}

// While the report is still to be made, the caller gets null and length 0, not an empty text.
const char* trevok_result_json(const trevok_result* result, size_t* length) {
  // Empty only where it is still to be made (TREVOK_JSON_LATER).
  const bool there = result != nullptr && !result->disk.json.empty();
  return made(result, there ? result->disk.json.c_str() : nullptr, there ? result->disk.json.size() : 0,
              length);
}

// Repeated calls leave an existing report alone, so pointers already given out stay valid. A
// result without contents, or from a failed run, returns TREVOK_OK with nothing made. This writes
// to the result without a lock, unlike the files below, so it must not overlap with other calls on
// the same result.
int trevok_result_make_json(trevok_result* result) {
  if (result == nullptr) {
    return TREVOK_E_ARGUMENT;
  }
  trevok::core::result& c = result->disk;
  if (result->contents && c.error == TREVOK_OK && c.json.empty()) {
    return guarded([&] {
      c.json = trevok::core::report_json(c.report, c.d64_tracks, &c.directory);
      return TREVOK_OK;
    });
  }
  return TREVOK_OK;
}

// The entries are counted over the same sectors as entry_at walks, so an index below this count
// finds an entry.
size_t trevok_result_entry_count(const trevok_result* result) {
  size_t count = 0;
  if (result != nullptr) {
    for (const auto& cs : result->disk.directory.chain) {
      count += cs.entries.size();
    }
  }
  return count;
}

// The caller sets entry->size first, as for the report. An index past the last entry gives the
// same code as a bad argument.
int trevok_result_entry(const trevok_result* result, size_t i, trevok_entry* entry) {
  if (result == nullptr || entry == nullptr || entry->size < first_entry_size) {
    return TREVOK_E_ARGUMENT;
  }
  const trevok::contents::chain_sector* holder = nullptr;
  const trevok::contents::entry* found = entry_at(result, i, holder);
  if (found == nullptr) {
    return TREVOK_E_ARGUMENT;
  }
  return guarded([&] {
    const trevok::contents::chain_sector& cs = *holder;
    const trevok::contents::entry& e = *found;
    trevok_entry full{};
    // The smaller of the two sizes bounds the copy at the end, so neither struct is overrun, and
    // the caller reads it back as the number of bytes filled in.
    full.size = static_cast<std::uint32_t>(std::min<std::size_t>(entry->size, sizeof full));
    full.blocks = e.blocks;
    full.type = e.type;
    full.track = e.track;
    full.sector = e.sector;
    full.dir_track = static_cast<std::uint8_t>(cs.track);
    full.dir_sector = static_cast<std::uint8_t>(cs.sector);
    full.dir_error = cs.error;
    std::memcpy(full.name, e.name.data(), e.name.size());
    // No terminator is copied with the text; the zeros that `full` started with end it.
    const std::string shown = trevok::contents::ascii_name(e.name);
    std::memcpy(full.shown, shown.data(), shown.size());
    full.chain_end = static_cast<std::uint8_t>(e.file.end);
    full.file_sectors = static_cast<std::uint16_t>(e.file.blocks.size());
    std::memcpy(entry, &full, full.size);
    return TREVOK_OK;
  });
}

// Returns the whole length of the chain whatever the capacity. With 30 sectors and room for 10,
// the first 10 are written and 30 is returned; null blocks just count. A 0 can mean an empty chain
// or no such entry.
size_t trevok_result_entry_sectors(const trevok_result* result, size_t i, trevok_block* blocks,
                                   size_t capacity) {
  const trevok::contents::chain_sector* holder = nullptr;
  const trevok::contents::entry* e = entry_at(result, i, holder);
  if (e == nullptr) {
    return 0;
  }
  const auto& chain = e->file.blocks;
  for (std::size_t k = 0; k < chain.size() && k < capacity && blocks != nullptr; ++k) {
    blocks[k] = {chain[k].track, chain[k].sector};
  }
  return chain.size();
}

// The inputs are checked before work starts, then read one by one into results of their own, and
// then merged into the caller's image. The result handed back is that of the merge, or of the
// first input that could not be read.
int trevok_merge(const trevok_input* inputs, size_t count, unsigned char* image, size_t image_size,
                 unsigned flags, trevok_result** result) {
  if (result != nullptr) {
    *result = nullptr;
  }
  if (inputs == nullptr || count < 2 || image == nullptr || image_size < TREVOK_IMAGE_SIZE ||
      (flags & ~known_flags) != 0) {
    return TREVOK_E_ARGUMENT;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const trevok_input& in = inputs[i];
    const bool archive = in.kind == TREVOK_INPUT_ARCHIVE;
    if (in.name == nullptr || (archive && in.parts == nullptr) ||
        (!archive && in.kind != TREVOK_INPUT_G64 && in.kind != TREVOK_INPUT_D64) ||
        (!archive && in.data == nullptr && in.size != 0)) {
      return TREVOK_E_ARGUMENT;
    }
    // The test for an archive is part of the loop's condition, since an image input may leave its
    // parts null.
    for (std::size_t p = 0; archive && p < trevok::core::part_count; ++p) {
      if (in.parts[p].name == nullptr || (in.parts[p].data == nullptr && in.parts[p].size != 0)) {
        return TREVOK_E_ARGUMENT;
      }
    }
  }
  // The vectors below may run out of memory, so the whole run is guarded. deliver guards itself
  // again inside and returns a plain code, which passes through.
  return guarded([&] {
    namespace core = trevok::core;
    // Sized once and not resized afterwards: the merge inputs hold pointers to these elements,
    // which a reallocation would leave dangling.
    std::vector<core::result> reads(count);
    std::vector<std::vector<std::uint8_t>> images(count);
    std::vector<core::merge_input> merging;
    merging.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const trevok_input& in = inputs[i];
      core::read_kind kind = core::read_kind::archive;
      if (in.kind == TREVOK_INPUT_ARCHIVE) {
        core::request request;
        request.archive_name = in.name;
        request.sectors = true;
        for (std::size_t p = 0; p < core::part_count; ++p) {
          request.parts[p] = {in.parts[p].name, {in.parts[p].data, in.parts[p].size}};
        }
        // An archive is converted into a buffer of its own, since the caller's image is for the
        // merge's output. An input that fails therefore leaves the caller's image untouched.
        images[i].assign(core::image_size, 0);
        reads[i] = core::convert(request, core::image(images[i].data(), core::image_size));
      } else if (in.kind == TREVOK_INPUT_G64) {
        kind = core::read_kind::g64;
        core::image_request request{in.name, {in.data, in.size}};
        request.gcr = true;
        reads[i] = core::read_g64(request);
      } else {
        kind = core::read_kind::d64;
        reads[i] = core::read_d64({in.name, {in.data, in.size}, true, false});
      }
      // The first input that fails ends the merge. Its own result goes to the caller, so the error
      // and its text are about that input, and those after it are not read.
      if (reads[i].error != TREVOK_OK) {
        return deliver([&] { return std::move(reads[i]); }, false, result);
      }
      merging.push_back({in.name, kind, &reads[i], images[i]});
    }
    core::merge_result m = core::merge(merging, core::image(image, TREVOK_IMAGE_SIZE));
    // The merged disk becomes the result, with the merge's own error and texts put over those the
    // disk carried. The sector choices stay behind in m for the step after delivery.
    const auto made_merge = [&] {
      core::result c = std::move(m.disk);
      c.error = m.error;
      c.out = std::move(m.out);
      c.err = std::move(m.err);
      return c;
    };
    // A merge that worked counts as having contents whatever the flags say, so its D64, listing
    // and files can be asked for.
    const int error = deliver(made_merge, m.error == TREVOK_OK, result);
    // The pointer can still be null here, when the caller wanted no result or when making it ran
    // out of memory.
    if (result != nullptr && *result != nullptr) {
      (*result)->merged = std::move(m.sector);
    }
    return error;
  });
}

int trevok_result_merged(const trevok_result* result, int track, int sector, int* input) {
  // The choices are empty unless a merge filled them, so other results are refused here. The track
  // is checked before it is used to look up its number of sectors.
  if (result == nullptr || result->merged.empty() || track < 1 || track > result->disk.d64_tracks ||
      sector < 0 || sector >= trevok::g64::sectors_on_track(track)) {
    return TREVOK_E_ARGUMENT;
  }
  // The choices lie in the order of the D64's sectors. Track 1 has 21 of them, so track 2, sector
  // 0 is at offset 5376, and 5376 / 256 gives index 21.
  const trevok::core::merge_choice& c =
      result->merged[trevok::contents::d64_offset(track, sector) / trevok::contents::sector_size];
  if (input != nullptr) {
    *input = c.input;
  }
  return c.how;
}

// --- The disk's files ------------------------------------------------------
// The files as --extract takes them out of the disk and names them (the
// same contents/ calls); made once, on the first call that asks.

} // extern "C"

namespace {

// The files of a result, or nullptr where it has no contents; made on the
// first call (std::call_once: calls on one result may overlap).
const trevok::capi::disk_files* files_of(const trevok_result* result) {
  if (result == nullptr || !result->contents || result->disk.error != TREVOK_OK) {
    return nullptr;
  }
  // Calls that arrive while the files are being made wait for them. If an exception leaves the
  // lambda, the flag stays unset and the next call tries again; the files are therefore built in a
  // local and moved into the result as the last step, so a half-made set can't be seen.
  std::call_once(result->files_made, [result] {
    const trevok::core::result& c = result->disk;
    auto f = std::make_unique<trevok::capi::disk_files>();
    f->files = trevok::contents::extract_files(c.d64, c.d64_tracks, c.directory);
    f->names = trevok::contents::host_names(f->files, trevok::contents::this_host);
    for (const trevok::contents::file& file : f->files) {
      f->status.push_back(trevok::contents::file_end_text(file));
    }
    f->fingerprint = trevok::contents::fingerprint_bytes(f->files);
    result->files = std::move(f);
  });
  return result->files.get();
}

} // namespace

extern "C" {

// The return value has no room for an error code, so 0 stands for no files, no contents and a
// failure alike. trevok_result_file tells the failure apart by its code.
size_t trevok_result_file_count(const trevok_result* result) {
  try {
    const trevok::capi::disk_files* f = files_of(result);
    return f == nullptr ? 0 : f->files.size();
  } catch (...) {
    return 0;
  }
}

int trevok_result_file(const trevok_result* result, size_t i, trevok_file* file) {
  if (file == nullptr || file->size < sizeof(trevok_file)) {
    return TREVOK_E_ARGUMENT;
  }
  return guarded([&] {
    const trevok::capi::disk_files* f = files_of(result);
    if (f == nullptr || i >= f->files.size()) {
      return TREVOK_E_ARGUMENT;
    }
    const trevok::contents::file& one = f->files[i];
    trevok_file full{};
    full.size = static_cast<std::uint32_t>(std::min<std::size_t>(file->size, sizeof full));
    // The file's index counts from 1 and the API's entries from 0, so index 1 is given as entry 0.
    full.entry = static_cast<std::uint32_t>(one.index - 1);
    // The name, the status and the data are pointers into the result, not copies, and are valid
    // until it is freed.
    full.name = f->names[i].c_str();
    full.status = f->status[i].c_str();
    // An empty vector may return a null or a non-null pointer; callers get null in both cases.
    full.data = one.bytes.empty() ? nullptr : one.bytes.data();
    full.bytes = one.bytes.size();
    // The masked type is what the caller gets here, while trevok_result_entry passes on the
    // directory's type byte whole. The record length is filled in for REL files and 0 for the
    // others.
    full.type = static_cast<std::uint8_t>(one.from->type & trevok::contents::type_mask);
    full.record_length = full.type == TREVOK_FILE_REL ? one.from->record_length : 0;
    std::memcpy(file, &full, full.size);
    return TREVOK_OK;
  });
}

size_t trevok_result_manifest(const trevok_result* result, const char* const* sha1, char* buffer,
                              size_t capacity) {
  try {
    const trevok::capi::disk_files* f = files_of(result);
    if (f == nullptr) {
      return 0;
    }
    std::vector<std::string> hashes(f->files.size());
    // A null array leaves the hashes blank, and a null element blanks that file's alone. An array
    // that is given must hold as many pointers as trevok_result_file_count returns.
    for (std::size_t i = 0; sha1 != nullptr && i < hashes.size(); ++i) {
      hashes[i] = sha1[i] == nullptr ? "" : sha1[i];
    }
    return copied(trevok::core::manifest_csv(f->files, f->names, hashes), buffer, capacity);
  } catch (...) {
    return 0;
  }
}

// These are the bytes to be hashed, not the hash: the caller computes the SHA-1. With no contents,
// after a failure or with nothing to hash it returns null, and the size is set to 0.
const unsigned char* trevok_result_fingerprint(const trevok_result* result, size_t* size) {
  const trevok::capi::disk_files* f = nullptr;
  try {
    f = files_of(result);
  } catch (...) {
    f = nullptr;
  }
  const bool there = f != nullptr && !f->fingerprint.empty();
  if (size != nullptr) {
    *size = there ? f->fingerprint.size() : 0;
  }
  return there ? f->fingerprint.data() : nullptr;
}

// Null is accepted, as delete does nothing with it. Pointers obtained from the result are invalid
// from here on.
void trevok_result_free(trevok_result* result) { delete result; }

const char* trevok_word(int list, int value) {
  return trevok::core::word(static_cast<trevok_list>(list), value);
}

const char* trevok_describe(int list, int value) {
  return trevok::core::describe(static_cast<trevok_list>(list), value);
}

size_t trevok_summary_header(char* buffer, size_t capacity) {
  try {
    return copied(trevok::core::summary_header(), buffer, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Makes one line of the summary, either from a result or, where there is none, from the caller's
// message. The archive and image names are required; the other texts may be null and come out
// blank. A return of 0 means refused arguments or no memory.
size_t trevok_summary_row(const trevok_result* result, const trevok_row_names* names, char* buffer,
                          size_t capacity) {
  if (names == nullptr || names->size < first_row_names_size || names->archive == nullptr ||
      names->image == nullptr) {
    return 0;
  }
  const auto text = [](const char* t) { return std::string(t == nullptr ? "" : t); };
  try {
    trevok::core::summary_row row;
    row.archive = names->archive;
    row.image = names->image;
    if (result == nullptr || result->disk.error != TREVOK_OK) {
      // A row must stay on one line, so the message is cut at its first newline; without one, find
      // gives npos and the whole text is kept.
      const std::string message = result == nullptr ? text(names->message) : result->disk.err;
      row.message = trevok::core::safe_text(message.substr(0, message.find('\n')));
    } else {
      row.state = result->read ? trevok::core::row_status::read : trevok::core::row_status::converted;
      trevok::core::fill_row(row, result->disk);
      row.g64_sha1 = text(names->g64_sha1);
      row.d64_sha1 = text(names->d64_sha1);
      row.d64_crc32 = text(names->d64_crc32);
      row.duplicate_of = text(names->duplicate_of);
      row.verified = text(names->verified);
      // The later version's names, where the caller's size holds them.
      const struct {
        const char* const trevok_row_names::*name;
        // Despite its name this is the offset where the field starts; the pointer's size is added
        // in the test below.
        std::size_t end;
        std::string& to;
      } later[] = {
          {&trevok_row_names::content_sha1, offsetof(trevok_row_names, content_sha1), row.content_sha1},
          {&trevok_row_names::content_duplicate_of, offsetof(trevok_row_names, content_duplicate_of),
           row.content_duplicate_of},
          {&trevok_row_names::dat, offsetof(trevok_row_names, dat), row.dat},
          {&trevok_row_names::dat_game, offsetof(trevok_row_names, dat_game), row.dat_game},
          {&trevok_row_names::dat_rom, offsetof(trevok_row_names, dat_rom), row.dat_rom},
          {&trevok_row_names::dat_match, offsetof(trevok_row_names, dat_match), row.dat_match}};
      for (const auto& l : later) {
        // A field is read just where the caller's struct holds the whole of it: with 8-byte
        // pointers, one at offset 64 needs a size of at least 72. Reading it from an older,
        // shorter struct would go past the caller's memory.
        if (names->size >= l.end + sizeof(const char*)) {
          l.to = text(names->*l.name);
        }
      }
    }
    return copied(trevok::core::summary_line(row), buffer, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The range is checked first, so a track outside the image gives 0 instead of being passed on.
int trevok_sectors_on_track(int track) {
  return track >= 1 && track <= trevok::g64::track_count ? trevok::g64::sectors_on_track(track) : 0;
}

size_t trevok_part_name(int part, const char* archive, char* buffer, size_t capacity) {
  if (archive == nullptr || part < 1 || part > TREVOK_PARTS) {
    return 0;
  }
  try {
    return copied(trevok::core::part_file_name(part, archive), buffer, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Takes a part's file name apart and gives the archive's name as a place within it. In "1!!d.prg"
// that is offset 3 and size 1, with 1 returned. A name that isn't a part's returns 0 and leaves
// both outputs as they were.
int trevok_part_of(const char* file_name, size_t* name_at, size_t* name_size) {
  if (file_name == nullptr) {
    return 0;
  }
  const std::string_view name(file_name);
  const auto part = trevok::core::part_of(name);
  if (!part) {
    return 0;
  }
  // The subtraction relies on the archive being a view into this same string, not a copy of it.
  if (name_at != nullptr) {
    *name_at = static_cast<size_t>(part->archive.data() - name.data());
  }
  if (name_size != nullptr) {
    *name_size = part->archive.size();
  }
  return part->part;
}

} // extern "C"

namespace {

// The one gate for the D64, the listing and the JSON: they are given out if the contents were
// asked for and the run succeeded. Otherwise the caller gets null and length 0, whatever data was
// passed in.
template <typename T>
const T* made(const trevok_result* result, const T* data, std::size_t size, size_t* length) {
  const bool there = result != nullptr && result->contents && result->disk.error == TREVOK_OK;
  if (length != nullptr) {
    *length = there ? size : 0;
  }
  return there ? data : nullptr;
}

} // namespace
