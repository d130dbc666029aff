// The floor of a whole conversion: read the six part files of an archive
// and write 333744 bytes, nothing else.  floor NAME IMAGE
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: floor NAME IMAGE\n", stderr);
    return 2;
  }
  std::vector<unsigned char> data;
  for (int part = 1; part <= 6; ++part) {
    const std::string name = std::to_string(part) + "!!" + argv[1] + ".prg";
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
      return 1;
    }
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
      data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(f);
  }
  std::vector<unsigned char> image(333744, data.empty() ? 0 : data.back());
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
      std::fclose(out) != 0) {
    return 1;
  }
  return 0;
}
