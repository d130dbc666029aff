/* The floor of a whole conversion: the least any program could do for the
 * same job.  It reads the six part files of an archive into one buffer,
 * prints one line per track, and writes the image's 333744 bytes in the
 * image's 45 pieces (header, two tables, 42 track blocks), one write each.
 * It converts nothing: the bytes it writes are whatever the buffer holds.
 * floor NAME IMAGE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { image_size = 333744, tracks = 42, block_size = 7930 };

static unsigned char image[image_size];

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: floor NAME IMAGE\n", stderr);
    return 2;
  }
  unsigned char* data = NULL;
  size_t used = 0;
  for (int part = 1; part <= 6; ++part) {
    char name[4096];
    snprintf(name, sizeof name, "%d!!%s.prg", part, argv[1]);
    const int fd = open(name, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      return 1;
    }
    data = realloc(data, used + (size_t)st.st_size);
    if (data == NULL || read(fd, data + used, (size_t)st.st_size) != st.st_size) {
      return 1;
    }
    used += (size_t)st.st_size;
    close(fd);
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || write(out, image, 12) != 12 || write(out, image + 12, 336) != 336 ||
      write(out, image + 348, 336) != 336) {
    return 1;
  }
  for (int t = 1; t <= tracks; ++t) {
    printf("\nTrack: %2d - Sector: 0(21) .1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.", t);
    if (write(out, image + 684 + (size_t)(t - 1) * block_size, block_size) != block_size) {
      return 1;
    }
  }
  close(out);
  free(data);
  return 0;
}
