// Where trevok meets the operating system: the part files it reads, the
// files it writes, and the signal a file size limit raises.  POSIX calls on
// Unix, the C runtime's on Windows, nowhere else.
#ifndef TREVOK_FILES_FILES_H
#define TREVOK_FILES_FILES_H

#include <cstdint>
#include <span>
#include <string>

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

// Writes a whole file or nothing: the bytes go to a new file of a name of
// its own beside the file `name` leads to, which then takes that file's
// place.  A failed write leaves no half file, and an existing file of that
// name untouched.  The file replaced is a new file: it keeps the old one's
// permission bits, while hard links to the old one keep the old content.
// A symbolic link leads to its target, which is replaced, and the link stays.
// A name that exists and is no regular file (a device, a FIFO) is written
// to as it is, and never replaced.
bool write_whole(const std::string& name, std::span<const std::uint8_t> bytes);

// True when both names lead to one file: one that exists (links, "./",
// "..", case on Windows), or one that writing either name would make.
bool same_file(const std::string& a, const std::string& b);

} // namespace trevok::files

#endif
