// The one place where the image file meets the system: open, one write per
// piece, close.  Always binary; a short write is a failed write.
#include "g64/g64.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace g64 {

#ifdef _WIN32
image_file create_image(const std::string& name) {
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool write_piece(image_file image, std::span<const std::uint8_t> bytes) {
  const int stored = _write(image, bytes.data(), static_cast<unsigned>(bytes.size()));
  return stored >= 0 && static_cast<std::size_t>(stored) == bytes.size();
}

void close_image(image_file image) { _close(image); }
#else
image_file create_image(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool write_piece(image_file image, std::span<const std::uint8_t> bytes) {
  const ssize_t stored = ::write(image, bytes.data(), bytes.size());
  return stored >= 0 && static_cast<std::size_t>(stored) == bytes.size();
}

void close_image(image_file image) { ::close(image); }
#endif

} // namespace g64
