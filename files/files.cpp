// The system's calls behind files.h: POSIX on Unix, the C runtime on Windows.
#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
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
// A new file beside `name`, created here and nowhere else.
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
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
handle create_to_write(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
handle open_existing_to_write(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}
void close_handle(handle h) { ::close(h); }
handle create_new_beside(const std::string& name, std::string& temp) {
  temp = name + ".XXXXXX";
  const handle h = ::mkstemp(temp.data());
  if (h >= 0) {
    ::fchmod(h, 0666 & ~current_umask()); // as a file the program creates by name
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

bool write_all(handle h, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = write_all_at_once(h, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A device or a FIFO takes the bytes as they come; it cannot be replaced.
bool write_in_place(const std::string& name, std::span<const std::uint8_t> bytes) {
  const handle h = open_existing_to_write(name);
  if (h < 0) {
    return false;
  }
  const bool ok = write_all(h, bytes);
  close_handle(h);
  return ok;
}

} // namespace

bool write_whole(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::error_code failed;
  const fs::file_status status = fs::status(name, failed);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return !fs::is_directory(status) && write_in_place(name, bytes);
  }
  const std::optional<fs::path> to = destination(name);
  if (!to) {
    return false;
  }
  const std::string target = to->string();
  std::string temp;
  const handle h = create_new_beside(target, temp);
  if (h < 0) {
    return false;
  }
  bool ok = write_all(h, bytes);
  close_handle(h);
  if (ok && fs::exists(status)) { // the file replaced keeps its permission bits
    fs::permissions(temp, status.permissions() & fs::perms::all, failed);
    ok = !failed;
  }
  if (ok) {
    fs::rename(temp, target, failed);
  }
  if (!ok || failed) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code failed;
  if (fs::equivalent(a, b, failed)) {
    return true;
  }
  // Not both there yet: the same place once links, "." and ".." are resolved.
  const auto place = [&](const std::string& name) {
    const std::optional<fs::path> to = destination(name);
    const fs::path whole = to ? fs::absolute(*to, failed) : fs::path{};
    return !to || failed ? fs::path{} : fs::weakly_canonical(whole, failed).lexically_normal();
  };
  const fs::path to_a = place(a);
  const fs::path to_b = place(b);
  if (failed || to_a.empty()) {
    return false;
  }
#ifdef _WIN32
  const auto folded = [](std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
    return s;
  };
  return folded(to_a.wstring()) == folded(to_b.wstring());
#else
  return to_a == to_b;
#endif
}

} // namespace trevok::files
