// The system's calls behind files.h: POSIX on Unix, the C runtime on Windows.
#include "files/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <dirent.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trevok::files {

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

// The system's calls, and nothing else differs between the platforms.
#ifdef _WIN32
handle open_to_read(const std::string& name) { return _open(name.c_str(), _O_RDONLY | _O_BINARY); }
bool regular_length(handle h, std::uint64_t& length) {
  struct _stat64 st {};
  if (_fstat64(h, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}
long long read_some(handle h, std::uint8_t* to, std::size_t n) {
  return _read(h, to, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long long write_all_at_once(handle h, const std::uint8_t* from, std::size_t n) {
  return _write(h, from, static_cast<unsigned>(n));
}
handle create_to_write(const std::string& name) {
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
handle open_existing_to_write(const std::string& name) { return _open(name.c_str(), _O_WRONLY | _O_BINARY); }
void close_handle(handle h) { _close(h); }
// Windows names its standard streams by no file name.
handle standard_stream_of(const std::string&) { return no_file; }
// A new file beside `name`, created here and nowhere else.
// Gives `temp` the name `name` where nothing has it yet.
bool take_free_name(const std::string& temp, const std::string& name, bool& exists) {
  if (::MoveFileExA(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  const DWORD failed = ::GetLastError();
  exists = failed == ERROR_ALREADY_EXISTS || failed == ERROR_FILE_EXISTS;
  return false;
}
handle create_new_beside(const std::string& name, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = name + ".tmp" + std::to_string(attempt);
    const handle h = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (h >= 0 || errno != EEXIST) {
      return h;
    }
  }
  return no_file;
}
#else
// Without waiting: a FIFO opens at once and is then refused as no regular file.
handle open_to_read(const std::string& name) {
  return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
bool regular_length(handle h, std::uint64_t& length) {
  struct stat st {};
  if (::fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}
long long read_some(handle h, std::uint8_t* to, std::size_t n) {
  ssize_t got = 0;
  do {
    got = ::read(h, to, n);
  } while (got < 0 && errno == EINTR);
  return got;
}
long long write_all_at_once(handle h, const std::uint8_t* from, std::size_t n) { return ::write(h, from, n); }
// Read once: umask can only be read by setting it, and a thread that read
// it while another had it set to 0 for its own reading would keep 0.
mode_t current_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}
handle create_to_write(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
handle open_existing_to_write(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}
void close_handle(handle h) { ::close(h); }
// The standard output or error where it is the regular file `name` leads
// to (a shell's "> file" and /dev/stdout), as a handle of its own on the
// stream's open file (its writes follow the stream's), else no_file.
handle standard_stream_of(const std::string& name) {
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
    return no_file;
  }
  for (const handle h : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open_as {};
    if (::fstat(h, &open_as) == 0 && open_as.st_dev == named.st_dev && open_as.st_ino == named.st_ino) {
      return ::fcntl(h, F_DUPFD_CLOEXEC, 0);
    }
  }
  return no_file;
}
// A second name for the file, taken only where nothing has it yet (a hard
// link); on a file system without hard links, a rename where nothing has
// the name an instant before.
bool take_free_name(const std::string& temp, const std::string& name, bool& exists) {
  if (::link(temp.c_str(), name.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  const int failed = errno;
  struct stat there {};
  exists = failed == EEXIST || ::lstat(name.c_str(), &there) == 0;
  if (exists || (failed != EPERM && failed != ENOTSUP)) {
    return false;
  }
  return ::rename(temp.c_str(), name.c_str()) == 0;
}

// The new file of a whole write to `name`: "NAME.trevok-new", held under an
// exclusive lock from its making until it is renamed into place or removed.
// One that a run left when it was killed (its lock gone with it) is taken
// over, and so never stays; one a live run holds is left alone, and this
// write makes a file of a name of its own beside it.
handle create_new_beside(const std::string& name, std::string& temp) {
  temp = name + ".trevok-new";
  handle h = ::open(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (h >= 0) {
    struct stat open_as {};
    struct stat named {};
    // Still the file of that name once locked: not one renamed into place
    // by the run that held it.
    const bool ours = ::flock(h, LOCK_EX | LOCK_NB) == 0 && ::fstat(h, &open_as) == 0 &&
                      S_ISREG(open_as.st_mode) && ::lstat(temp.c_str(), &named) == 0 &&
                      named.st_dev == open_as.st_dev && named.st_ino == open_as.st_ino &&
                      ::ftruncate(h, 0) == 0;
    if (ours) {
      ::fchmod(h, 0666 & ~current_umask()); // as a file the program creates by name
      return h;
    }
    ::close(h);
  }
  temp = name + ".XXXXXX";
  h = ::mkstemp(temp.data());
  if (h >= 0) {
    ::fchmod(h, 0666 & ~current_umask());
  }
  return h;
}
#endif

} // namespace

opened reader::open(const std::string& name, handle& h, std::uint64_t& length) {
  h = open_to_read(name);
  if (h < 0) {
    return errno == ENOENT ? opened::missing : opened::not_regular;
  }
  if (!regular_length(h, length)) {
    close_handle(h);
    return opened::not_regular;
  }
  return opened::file;
}

bool reader::read(handle h, std::span<std::uint8_t> head, std::span<std::uint8_t> rest) {
  for (const auto to : {head, rest}) {
    std::size_t done = 0;
    while (done < to.size()) {
      const long long n = read_some(h, to.data() + done, to.size() - done);
      if (n <= 0) {
        return false; // shorter than measured, or unreadable
      }
      done += static_cast<std::size_t>(n);
    }
  }
  std::uint8_t more = 0;
  return read_some(h, &more, 1) == 0; // and no longer than measured
}

void reader::close(handle h) { close_handle(h); }

bool begins_with(const std::string& name, std::span<const std::uint8_t> head) {
  const handle h = open_to_read(name);
  if (h < 0) {
    return false;
  }
  std::uint64_t length = 0;
  bool same = regular_length(h, length) && length >= head.size();
  std::vector<std::uint8_t> first(head.size());
  for (std::size_t done = 0; same && done < first.size();) {
    const long long n = read_some(h, first.data() + done, first.size() - done);
    same = n > 0;
    done += same ? static_cast<std::size_t>(n) : 0;
  }
  close_handle(h);
  return same && std::equal(first.begin(), first.end(), head.begin());
}

handle create(const std::string& name) { return create_to_write(name); }

bool write_piece(handle h, std::span<const std::uint8_t> bytes) {
  const long long stored = write_all_at_once(h, bytes.data(), bytes.size());
  return stored >= 0 && static_cast<std::size_t>(stored) == bytes.size();
}

void close(handle h) { close_handle(h); }

namespace {

namespace fs = std::filesystem;

// Where writing `name` stores its bytes: the file its chain of symbolic
// links ends at (a link's target taken from the link's own folder), which
// need not exist yet; nothing for links that loop or cannot be read.
std::optional<fs::path> destination(const std::string& name) {
  constexpr int most_links = 40; // as the system follows them before ELOOP
  fs::path at = name;
  for (int hop = 0; hop <= most_links; ++hop) {
    std::error_code failed;
    if (!fs::is_symlink(at, failed)) {
      return at;
    }
    const fs::path target = fs::read_symlink(at, failed);
    if (failed) {
      return std::nullopt;
    }
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return std::nullopt;
}

thread_local std::string failure_reason;
thread_local int failure_error = 0;

void note_failure(int error) {
  if (error != 0 && failure_reason.empty()) {
    failure_reason = std::generic_category().message(error);
    failure_error = error;
  }
}
void note_failure(const std::error_code& failed) {
  if (failed && failure_reason.empty()) {
    failure_reason = failed.message();
    failure_error =
        failed.category() == std::generic_category() || failed.category() == std::system_category()
            ? failed.value()
            : 0;
  }
}

} // namespace

std::string last_failure() { return failure_reason; }
void clear_failure() {
  failure_reason.clear();
  failure_error = 0;
}
bool last_failure_is_the_mediums() {
#ifdef EDQUOT
  if (failure_error == EDQUOT) {
    return true;
  }
#endif
  return failure_error == ENOSPC || failure_error == EROFS;
}

bool whole_file::open(const std::string& name) {
  discard();
  stored_ = 0;
  std::error_code failed;
  const fs::file_status status = fs::status(name, failed);
  in_place_ = fs::exists(status) && !fs::is_regular_file(status);
  if (in_place_) {
    h_ = fs::is_directory(status) ? no_file : open_existing_to_write(name);
    return h_ >= 0;
  }
  // A file the run's own output goes to takes the bytes behind that output,
  // through the stream, and is not replaced.
  if (const handle stream = standard_stream_of(name); stream != no_file) {
    in_place_ = true;
    h_ = stream;
    return true;
  }
  const std::optional<fs::path> to = destination(name);
  if (!to) {
    return false;
  }
  target_ = to->string();
  keep_ = fs::exists(status) ? std::optional(status.permissions() & fs::perms::all) : std::nullopt;
  h_ = create_new_beside(target_, temp_);
  if (h_ < 0) {
    note_failure(errno);
  }
  return h_ >= 0;
}

bool whole_file::write_piece(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (h_ >= 0 && done < bytes.size()) {
    const long long n = write_all_at_once(h_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      note_failure(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
    stored_ += static_cast<std::size_t>(n);
  }
  return h_ >= 0;
}

bool whole_file::commit() {
  if (h_ < 0) {
    return false;
  }
  if (in_place_) {
    close_handle(h_);
    h_ = no_file;
    return true;
  }
#ifdef _WIN32
  // A file is renamed there only once it is closed.
  close_handle(h_);
  h_ = no_file;
#endif
  std::error_code failed;
  if (keep_) { // the file replaced keeps its permission bits
    fs::permissions(temp_, *keep_, failed);
  }
  if (!failed) {
    fs::rename(temp_, target_, failed);
  }
  if (failed) {
    note_failure(failed);
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
  // Closed (its lock let go) only once its name is no longer the new
  // file's.
  if (h_ >= 0) {
    close_handle(h_);
    h_ = no_file;
  }
  return !failed;
}

void whole_file::discard() {
  if (h_ < 0) {
    return;
  }
#ifdef _WIN32
  // A file is removed there only once it is closed.
  close_handle(h_);
  h_ = no_file;
#endif
  if (!in_place_) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
  // Removed while it is still held: no other run has taken it over.
  if (h_ >= 0) {
    close_handle(h_);
    h_ = no_file;
  }
}

#ifdef _WIN32
bool scratch::open(const std::string& beside) {
  close();
  // Deleted by the system when its last handle is closed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = beside + ".trevok-rows" + std::to_string(attempt);
    const handle h =
        _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (h >= 0) {
      h_ = h;
      break;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  size_ = 0;
  return is_open();
}
bool scratch::read(std::uint64_t at, std::span<std::uint8_t> bytes) const {
  if (_lseeki64(h_, static_cast<long long>(at), SEEK_SET) < 0) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = _read(h_, bytes.data() + done,
                        static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1U << 30)));
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
bool scratch::append(std::span<const std::uint8_t> bytes) {
  if (_lseeki64(h_, static_cast<long long>(size_), SEEK_SET) < 0) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = write_all_at_once(h_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return true;
}
#else
bool scratch::open(const std::string& beside) {
  close();
  const std::size_t sep = beside.find_last_of('/');
  const std::string folder = sep == std::string::npos ? "." : beside.substr(0, sep + 1);
#ifdef O_TMPFILE
  h_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Elsewhere, or where the file system has no nameless files: a file of
  // its own name whose name goes at once.
  for (const std::string& in : {folder, std::string(P_tmpdir) + "/"}) {
    if (h_ >= 0) {
      break;
    }
    std::string name = in + (in.ends_with('/') ? "" : "/") + ".trevok-rows-XXXXXX";
    h_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (h_ >= 0) {
      ::unlink(name.c_str());
    }
  }
  h_ = h_ < 0 ? no_file : h_;
  size_ = 0;
  return is_open();
}
bool scratch::read(std::uint64_t at, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(h_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
bool scratch::append(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(h_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return true;
}
#endif
void scratch::close() {
  if (h_ != no_file) {
    close_handle(h_);
    h_ = no_file;
  }
  size_ = 0;
}

bool write_whole(const std::string& name, std::span<const std::uint8_t> bytes) {
  whole_file file;
  return file.open(name) && file.write_piece(bytes) && file.commit();
}

new_file write_new(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::error_code unknown;
  if (fs::symlink_status(name, unknown).type() != fs::file_type::not_found) {
    return new_file::exists;
  }
  std::string temp;
  const handle h = create_new_beside(name, temp);
  if (h < 0) {
    return new_file::failed;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = write_all_at_once(h, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  close_handle(h); // a file is given a name there only once it is closed
#endif
  // Named, or removed, while it is still held: no other run has taken it
  // over (see create_new_beside).
  bool exists = false;
  const bool named = done == bytes.size() && take_free_name(temp, name, exists);
  if (!named) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
#ifndef _WIN32
  close_handle(h);
#endif
  return named ? new_file::written : exists ? new_file::exists : new_file::failed;
}

std::optional<bool> leads_to_a_file(const std::string& name) {
  std::error_code unknown;
  const fs::file_status status = fs::status(name, unknown);
  if (status.type() == fs::file_type::not_found) {
    return false;
  }
  return unknown ? std::nullopt : std::optional(true);
}

bool same_file(const std::string& a, const std::string& b) {
  // Where either name leads to a file, the system's own lookup says it: the
  // other is the same file exactly when it leads there too.
  const std::optional<bool> a_there = leads_to_a_file(a);
  const std::optional<bool> b_there = leads_to_a_file(b);
  std::error_code failed;
  if (a_there && b_there && (*a_there || *b_there)) {
    return *a_there && *b_there && fs::equivalent(a, b, failed);
  }
  if (fs::equivalent(a, b, failed)) {
    return true;
  }
  // Neither there yet: the same place once links, "." and ".." are resolved.
  const std::string to_a = place_of(a);
  return !to_a.empty() && to_a == place_of(b);
}

std::string place_of(const std::string& name) {
  std::error_code failed;
  const std::optional<fs::path> to = destination(name);
  const fs::path whole = to ? fs::absolute(*to, failed) : fs::path{};
  const fs::path place = !to || failed ? fs::path{} : fs::weakly_canonical(whole, failed).lexically_normal();
  if (failed) {
    return {};
  }
#ifdef _WIN32
  std::wstring folded = place.wstring();
  std::transform(folded.begin(), folded.end(), folded.begin(), [](wchar_t c) { return std::towlower(c); });
  return fs::path(folded).string();
#else
  return place.string();
#endif
}

#ifndef _WIN32
namespace {

enum class entry_kind { folder, file, link_to_folder };

// What an entry of an open folder is: the listing's own type where it gives
// one, else the entry's status (a link's target looked up only to leave a
// folder out).  An entry whose status cannot be had is taken as a file, to
// be opened or refused as one.
entry_kind kind_of(DIR* folder, const dirent& e) {
  const auto followed = [&] {
    struct stat target {};
    return ::fstatat(::dirfd(folder), e.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)
               ? entry_kind::link_to_folder
               : entry_kind::file;
  };
  switch (e.d_type) {
  case DT_DIR: return entry_kind::folder;
  case DT_LNK: return followed();
  case DT_UNKNOWN: {
    struct stat own {};
    if (::fstatat(::dirfd(folder), e.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      return entry_kind::file;
    }
    return S_ISDIR(own.st_mode) ? entry_kind::folder : S_ISLNK(own.st_mode) ? followed() : entry_kind::file;
  }
  default: return entry_kind::file;
  }
}

} // namespace
#endif

namespace {

// One folder's entries, each as the folder's name joined with its own: the
// files' in `files`, the folders' in `folders` (links to folders in
// neither).  False where the folder cannot be read, or not to its end.
bool list_folder(const std::string& folder, std::vector<std::string>& files,
                 std::vector<std::string>& folders) {
  const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
#ifdef _WIN32
  std::error_code failed;
  std::filesystem::directory_iterator it(folder, failed);
  for (; !failed && it != std::filesystem::directory_iterator(); it.increment(failed)) {
    std::string name;
    try {
      name = prefix + it->path().filename().string();
    } catch (const std::exception&) {
      continue; // a name the system cannot give in its narrow character set
    }
    // The entry's own type as the folder's listing gives it; a link's
    // target is looked up only to leave a folder out.
    std::error_code ignored;
    const bool link = it->is_symlink(ignored);
    if (!link && it->is_directory(ignored)) {
      folders.push_back(std::move(name));
    } else if (!link || !it->is_directory(ignored)) {
      files.push_back(std::move(name));
    }
  }
  return !failed;
#else
  // The system's listing, read straight: its entries' types come with it.
  DIR* const listing = ::opendir(folder.c_str());
  bool failed = listing == nullptr;
  while (!failed) {
    errno = 0;
    const dirent* const e = ::readdir(listing);
    if (e == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") {
      continue;
    }
    switch (kind_of(listing, *e)) {
    case entry_kind::folder: folders.push_back(prefix + std::string(entry)); break;
    case entry_kind::file: files.push_back(prefix + std::string(entry)); break;
    case entry_kind::link_to_folder: break;
    }
  }
  if (listing != nullptr) {
    ::closedir(listing);
  }
  return !failed;
#endif
}

} // namespace

void walk(const std::string& root,
          const std::function<void(std::string_view name, std::string_view below)>& on_file,
          const std::function<void(const std::string& folder)>& on_unreadable, unsigned threads,
          const std::optional<std::string>& left_out) {
  const std::size_t root_length = root.ends_with('/') ? root.size() : root.size() + 1;
  // Folders still to read (so that a deep tree takes no deep recursion),
  // read on as many threads at once; what each holds is handed on whole,
  // one folder at a time.  The walk ends when none is left and none is
  // being read.
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::string> folders{root};
  std::size_t reading = 0;
  const auto work = [&] {
    std::unique_lock lock(m);
    for (;;) {
      changed.wait(lock, [&] { return !folders.empty() || reading == 0; });
      if (folders.empty()) {
        return;
      }
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      ++reading;
      lock.unlock();
      std::vector<std::string> files, below;
      const bool read = list_folder(folder, files, below);
      if (left_out) {
        std::erase_if(below, [&](const std::string& f) { return identity(f) == left_out; });
      }
      lock.lock();
      --reading;
      std::move(below.begin(), below.end(), std::back_inserter(folders));
      for (const std::string& name : files) {
        on_file(name, std::string_view(name).substr(root_length));
      }
      if (!read) {
        on_unreadable(folder);
      }
      changed.notify_all();
    }
  };
  on_threads(threads, work);
}

void on_threads(unsigned threads, const std::function<void()>& work) {
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    helpers.emplace_back(work);
  }
  work();
  for (std::thread& h : helpers) {
    h.join();
  }
}

bool is_folder(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::is_directory(name, ignored);
}

std::optional<std::string> identity(const std::string& name) {
#ifdef _WIN32
  // The volume and the file's index on it, as hard links share them.
  const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) {
    return std::nullopt;
  }
  return std::to_string(info.dwVolumeSerialNumber) + ':' + std::to_string(info.nFileIndexHigh) + ':' +
         std::to_string(info.nFileIndexLow);
#else
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
#endif
}

std::optional<std::int64_t> modified(const std::string& name) {
#ifdef _WIN32
  // The C runtime's stat keeps whole seconds; the file system keeps 100 ns.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) == 0) {
    return std::nullopt;
  }
  const std::uint64_t ticks =
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) * 100;
#else
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

bool make_folders_above(const std::string& name) {
  const std::filesystem::path above = std::filesystem::path(name).parent_path();
  std::error_code failed;
  if (above.empty() || std::filesystem::is_directory(above, failed)) {
    return true;
  }
  std::filesystem::create_directories(above, failed);
  note_failure(failed);
  return !failed;
}

void keep_freed_blocks() {
#ifdef __GLIBC__
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

unsigned usable_processors() {
#ifdef _WIN32
  return std::max(1u, std::thread::hardware_concurrency());
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

bool error_is_terminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return ::isatty(2) != 0;
#endif
}

namespace {
// Lock-free, so that a handler may set it and every thread read it.
std::atomic<int> stop_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
void on_stop_signal(int signal) { stop_caught.store(signal); }
} // namespace

void catch_stop_signals() {
#ifdef _WIN32
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART; // a write in progress goes on to its end
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed pipe is seen as a write's EPIPE, and stops the run as these do.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

int stop_signal() { return stop_caught.load(); }

bool output_closed(int error) {
#ifdef _WIN32
  return error == EPIPE || error == EINVAL; // the C runtime's word for a pipe closed at its other end
#else
  return error == EPIPE;
#endif
}

void stop_for_closed_output() {
#ifdef _WIN32
  constexpr int closed_pipe = 13; // the signal's number where it exists
#else
  constexpr int closed_pipe = SIGPIPE;
#endif
  int none = 0;
  stop_caught.compare_exchange_strong(none, closed_pipe);
}

} // namespace trevok::files
