/* The floor of reading a G64 image into a D64: the least any program could
 * do for the job.  It reads the image file whole into one buffer and writes
 * a D64's 174848 bytes with one write.  It decodes nothing: the bytes it
 * writes are the buffer's first ones.
 * floor_g64 IMAGE D64 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { d64_size = 174848 };

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < d64_size) {
    return 1;
  }
  unsigned char* data = malloc((size_t)st.st_size);
  if (data == NULL || read(fd, data, (size_t)st.st_size) != st.st_size) {
    return 1;
  }
  close(fd);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || write(out, data, d64_size) != d64_size) {
    return 1;
  }
  close(out);
  free(data);
  return 0;
}
