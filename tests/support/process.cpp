// Running the program as a child process, with its output and exit status.
#include "process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proc {

namespace {

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split_words(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text == nullptr ? "" : text);
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

} // namespace

result run_in_child(const std::filesystem::path& dir, const std::function<int()>& body, const options& opts) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(200);
    }
    // SIGXFSZ as a shell leaves it: at its default, which ends the process.
    std::signal(SIGXFSZ, SIG_DFL);
    if (opts.file_size_limit) {
      const rlimit limit{static_cast<rlim_t>(*opts.file_size_limit),
                         static_cast<rlim_t>(*opts.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(201);
      }
    }
    if (opts.out_file) {
      const int file = open(opts.out_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, 1) < 0) {
        _exit(203);
      }
      close(file);
    }
    if (opts.memory_limit) {
      const rlimit limit{static_cast<rlim_t>(*opts.memory_limit), static_cast<rlim_t>(*opts.memory_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(201);
      }
    }
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Read both pipes until the child has ended and they are drained.  A
  // helper the child started (Wine's services) may hold them open longer, so
  // the end of the child, not the end of the pipes, ends the capture.
  result r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int wstatus = 0;
  bool ended = false;
  for (;;) {
    const int ready = poll(fds, 2, ended ? 0 : 50);
    if (ready < 0) {
      throw std::runtime_error("poll failed");
    }
    if (ready == 0) {
      if (ended) {
        break;
      }
      const pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) {
        ended = true;
      } else if (done < 0) {
        throw std::runtime_error("waitpid failed");
      }
      continue;
    }
    int open_pipes = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        char chunk[4096];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          sinks[i]->append(chunk, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
      open_pipes += fds[i].fd >= 0 ? 1 : 0;
    }
    if (open_pipes == 0) {
      break;
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) {
      close(f.fd);
    }
  }
  if (!ended && waitpid(pid, &wstatus, 0) != pid) {
    throw std::runtime_error("waitpid failed");
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return r;
}

bool windows_binary() {
  const char* exe = std::getenv("TREVOK_EXE");
  const std::string name = exe != nullptr ? exe : "";
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

namespace {

// Text mode on Windows puts a CR before every LF and changes nothing else:
// take exactly that back.
std::string from_windows_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += "<LF without CR>";
    }
    out += text[i];
  }
  return out;
}

} // namespace

namespace {

constexpr const char* loader_fault = "Inconsistency detected by ld.so: ";

// The program under test: TREVOK_EXE, or the one this build made.
std::string program() {
  const char* exe = std::getenv("TREVOK_EXE");
  return exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY;
}

result run_trevok_with(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const options& opts, std::optional<unsigned> user,
                       const std::string& exe = program()) {
  std::vector<std::string> argv = split_words(std::getenv("TREVOK_LAUNCHER"));
  const bool launched = !argv.empty();
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (auto& a : argv) {
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);
  const auto run = [&] {
    return run_in_child(
        dir,
        [&] {
          if (user && geteuid() == 0 && (setgid(*user) != 0 || setuid(*user) != 0)) {
            return 203;
          }
          execvp(cargv[0], cargv.data());
          return 202;
        },
        opts);
  };
  result r = run();
  // Wine's loader on Linux now and then fails an assertion of glibc's own as
  // its process ends (ld.so's list of loaded objects changing under exit) and
  // ends with status 127: that line is the launcher's, never the program's,
  // whose work was done.  Such a run is made again, a few times at most.
  for (int again = 0;
       again < 3 && launched && r.status == 127 && r.err.find(loader_fault) != std::string::npos; ++again) {
    r = run();
  }
  if (windows_binary()) {
    r.out = from_windows_text(r.out);
    r.err = from_windows_text(r.err);
  }
  return r;
}

} // namespace

result run_trevok(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const options& opts) {
  return run_trevok_with(dir, args, opts, std::nullopt);
}

result run_trevok_as(unsigned user, const std::filesystem::path& dir, const std::vector<std::string>& args) {
  if (geteuid() != 0) {
    return run_trevok_with(dir, args, {}, user);
  }
  // Root runs a copy of the program that the user can reach: the build may
  // lie in a folder only its owner enters (a clone under /root).
  const temp_dir copy;
  namespace fs = std::filesystem;
  const fs::path exe = copy / fs::path(program()).filename().string();
  fs::copy_file(program(), exe);
  fs::permissions(copy.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  return run_trevok_with(dir, args, {}, user, exe.string());
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trevok-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> temp_dir::files() const {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file()) {
      found[std::filesystem::relative(entry.path(), path_).string()] = slurp(entry.path());
    }
  }
  return found;
}

} // namespace proc
