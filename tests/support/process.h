// Runs the built trevok in a directory and captures what it does.
#ifndef TREVOK_TESTS_PROCESS_H
#define TREVOK_TESTS_PROCESS_H

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace proc {

struct result {
  std::string out;
  std::string err;
  int status = -1000; // exit status as a shell sees it; -signal if killed
};

struct options {
  std::optional<long> file_size_limit; // RLIMIT_FSIZE in the child, SIGXFSZ at its default
  std::optional<long> memory_limit;    // RLIMIT_AS in the child
  // Standard output to this file in dir, as a shell's "> file".
  std::optional<std::string> out_file = std::nullopt;
};

// Runs body in a child process in dir, with its standard output and error
// captured through pipes (so that a file size limit does not touch them);
// body's result is the child's exit status.
result run_in_child(const std::filesystem::path& dir, const std::function<int()>& body,
                    const options& opts = {});

// True when the binary under test is the Windows build (TREVOK_EXE ends in
// ".exe"), run through TREVOK_LAUNCHER.  Its console text ends lines with
// CR LF; run_trevok gives them back as LF, and reports a line end without
// its CR as an error in the captured text.
bool windows_binary();

// True in a build with the address sanitizer, whose shadow memory needs
// more address space than a child's memory limit gives.
constexpr bool address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Runs trevok with args in dir.  The binary is TREVOK_EXE from the
// environment when set (with TREVOK_LAUNCHER in front of it), else the one
// this build made.
result run_trevok(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const options& opts = {});

// The same as another user (and the group of the same number) where this
// process runs as root, who reads and writes every file whatever its mode.
result run_trevok_as(unsigned user, const std::filesystem::path& dir, const std::vector<std::string>& args);

// A fresh, empty directory, removed with everything in it at the end.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the regular files in it, and their contents.
  std::map<std::string, std::string> files() const;

private:
  std::filesystem::path path_;
};

} // namespace proc

#endif
