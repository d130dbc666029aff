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
    if (opts.file_size_limit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*opts.file_size_limit),
                         static_cast<rlim_t>(*opts.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(201);
      }
    }
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  result r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        char chunk[4096];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          sinks[i]->append(chunk, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_pipes;
        }
      }
    }
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) {
    throw std::runtime_error("waitpid failed");
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return r;
}

result run_trevok(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const options& opts) {
  std::vector<std::string> argv = split_words(std::getenv("TREVOK_LAUNCHER"));
  const char* exe = std::getenv("TREVOK_EXE");
  argv.push_back(exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) {
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);
  return run_in_child(
      dir,
      [&] {
        execvp(cargv[0], cargv.data());
        return 202;
      },
      opts);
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
