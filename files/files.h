// Where trevok meets the operating system: the part files it reads, the
// files it writes, the folders it walks, the signals that stop a run, and
// the signal a file size limit raises.  POSIX calls on Unix, the C
// runtime's on Windows, nowhere else.
#ifndef TREVOK_FILES_FILES_H
#define TREVOK_FILES_FILES_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trevok::files {

// A write past a file size limit fails with its error instead of ending the
// process with SIGXFSZ (where the system has that signal).
void ignore_file_size_signal();

using handle = int;

// Opening a file to read.  A name that is not a regular file once links are
// followed (a folder, a FIFO, a device, a dangling link) is not opened; a
// FIFO is opened without waiting for a writer, then refused.
enum class opened { file, missing, not_regular };

// The reading side, with a virtual seam so that tests can change a file
// between its measuring and its reading.
class reader {
public:
  virtual ~reader() = default;
  virtual opened open(const std::string& name, handle& h, std::uint64_t& length);
  // Reads the file from its start exactly into `head`, then `rest`: false
  // when it holds fewer bytes than the two together, or more.
  virtual bool read(handle h, std::span<std::uint8_t> head, std::span<std::uint8_t> rest);
  virtual void close(handle h);
};

// The writing side: one system write per piece, nothing held back, so a
// full medium or a size limit is seen at the piece it hits; a piece stored
// in part is a failed write.
inline constexpr handle no_file = -1;
handle create(const std::string& name); // created or truncated; no_file on failure
bool write_piece(handle h, std::span<const std::uint8_t> bytes);
void close(handle h);

// A file written whole or not at all, as write_whole writes it: the pieces
// go to a new file beside the file `name` leads to ("NAME.trevok-new",
// locked while it is written, or a name of its own where a live run holds
// that one), which takes that file's place only at commit (a device or a
// FIFO is written as it is).  Until then an existing file of that name is
// untouched; a file not committed (a failed write, an early end) is
// removed, and one left by a run that was killed is taken over by the next
// write of that name, and so goes too.
class whole_file {
public:
  whole_file() = default;
  ~whole_file() { discard(); }
  whole_file(const whole_file&) = delete;
  whole_file& operator=(const whole_file&) = delete;
  bool open(const std::string& name);                    // false: the new file cannot be created
  bool write_piece(std::span<const std::uint8_t> bytes); // as many writes as the system needs
  std::size_t stored() const { return stored_; }         // bytes written so far
  bool commit();                                         // false: the file is removed and `name` is as it was
  void discard();

private:
  std::string target_, temp_;
  bool in_place_ = false;
  std::optional<std::filesystem::perms> keep_; // the replaced file's permission bits
  handle h_ = no_file;
  std::size_t stored_ = 0;
};

// A file of the run's own, in the folder of `beside` (or, where none can
// be made there, the system's folder for them), that no name leads to and
// that goes when it is closed or the process ends, however it ends: for
// what a run keeps on the medium rather than in memory.  Its bytes are
// added at its end and read back from where they were added.
class scratch {
public:
  scratch() = default;
  ~scratch() { close(); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  bool open(const std::string& beside);
  bool is_open() const { return h_ != no_file; }
  // The bytes at its end; false where they could not all be stored.
  bool append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const { return size_; }
  // The bytes stored `at` bytes in; false where they cannot all be read.
  bool read(std::uint64_t at, std::span<std::uint8_t> bytes) const;
  void close();

private:
  handle h_ = no_file;
  std::uint64_t size_ = 0;
};
// Writes a whole file or nothing: the bytes go to a new file of a name of
// its own beside the file `name` leads to, which then takes that file's
// place.  A failed write leaves no half file, and an existing file of that
// name untouched.  The file replaced is a new file: it keeps the old one's
// permission bits, while hard links to the old one keep the old content.
// A symbolic link leads to its target, which is replaced, and the link stays.
// A name that exists and is no regular file (a device, a FIFO) is written
// to as it is, and never replaced; nor is the file the standard output or
// error goes to (the bytes follow what the stream holds: flush it first).
bool write_whole(const std::string& name, std::span<const std::uint8_t> bytes);

// A new file, written whole or not at all and never in the place of
// anything that already has its name (a file, a folder, a link, a dangling
// one included, so that nothing is written where a link leads): the bytes
// go to a file of a name of its own beside it, which then takes the name
// only where it is still free.
enum class new_file { written, exists, failed };
new_file write_new(const std::string& name, std::span<const std::uint8_t> bytes);

// Whether the name leads to a regular file whose first bytes are `head`.
bool begins_with(const std::string& name, std::span<const std::uint8_t> head);

// Whether the name leads to a file of any kind (through links); nothing
// where the system cannot say (a folder on the way that cannot be searched).
std::optional<bool> leads_to_a_file(const std::string& name);

// True when both names lead to one file: one that exists (links, "./",
// "..", case on Windows), or one that writing either name would make.
bool same_file(const std::string& a, const std::string& b);

// Where writing `name` would store its bytes, as one text for one place:
// the end of its links, made absolute, "." and ".." resolved (and, on
// Windows, folded to lower case); empty where that cannot be said.
std::string place_of(const std::string& name);

// The system's reason for the last failure of a write on this thread
// (whole_file, write_whole, make_folders_above), as the system words it
// ("No space left on device"); empty where none was given since
// clear_failure.
std::string last_failure();
void clear_failure();
// Whether that failure is the medium's, not the file's: full, over its
// quota, or read-only.
bool last_failure_is_the_mediums();

// Walks the tree under `root` (itself a folder), every folder below it, in
// no set order, reading up to `threads` folders at once: each name that is
// not a folder is given to on_file as root's name joined with the names
// below it, with its path below root ("coll" gives "coll/sub/1!!x.prg" and
// "sub/1!!x.prg"; the two views last for the call only), a folder's files
// one after another, none of another folder's among them.  A link to a
// folder is not followed (a tree with a loop ends).  A folder that cannot
// be read is given to on_unreadable, and the rest is walked all the same.
// The two are called one at a time, never at once.  A folder whose
// identity is `left_out` is not entered (an output folder inside the tree).
void walk(const std::string& root,
          const std::function<void(std::string_view name, std::string_view below)>& on_file,
          const std::function<void(const std::string& folder)>& on_unreadable, unsigned threads = 1,
          const std::optional<std::string>& left_out = std::nullopt);

// True when `name` is a folder, a link to one included.
bool is_folder(const std::string& name);

// What makes a file one file whatever its name (device and inode); nothing
// when it does not exist.
std::optional<std::string> identity(const std::string& name);

// When a file was last changed, in nanoseconds as the system counts them
// (to compare with another file's, to the finest step the system keeps);
// nothing when it does not exist.
std::optional<std::int64_t> modified(const std::string& name);

// Makes the folders above `name` that do not exist yet; false on failure.
bool make_folders_above(const std::string& name);

// Blocks of up to a few MiB that are freed stay with the process for the
// next use, instead of going back to the system and being faulted in anew
// (where the C library hands them back by default: glibc); for a run that
// makes the same large buffers again for each of many archives.
void keep_freed_blocks();

// The processors this process may run on (at least 1).
unsigned usable_processors();

// Runs `work` on `threads` threads at once (this one among them, and at
// least it), and returns when every one has returned.
void on_threads(unsigned threads, const std::function<void()>& work);

// True when standard error is a terminal.
bool error_is_terminal();

// SIGINT and SIGTERM only set a flag from now on: a run sees it with
// stop_signal() (0 while none came) and ends in its own time.
void catch_stop_signals();
int stop_signal();
// A write to standard output failed with this error: whether it is a pipe
// closed at its other end (SIGPIPE is ignored once stop signals are
// caught); and the run stopped for it as by SIGPIPE (stop_signal() gives
// 13), unless a signal came first.
bool output_closed(int error);
void stop_for_closed_output();

} // namespace trevok::files

#endif
