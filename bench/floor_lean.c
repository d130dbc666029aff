/* The leanest floor of a whole conversion: the least a program that writes
 * the image as it goes could do.  It measures the six part files, reads
 * their contents into one buffer of their total size, prints one line per
 * track, and writes the image's 333744 bytes in its 45 pieces (header, two
 * tables, 42 track blocks), one write each, every track block from the same
 * 7930 bytes: no buffer of the whole image.  It converts nothing: the bytes
 * it writes are whatever those bytes hold.
 * floor_lean NAME IMAGE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { parts = 6, tracks = 42, start_size = 684, block_size = 7930 };

static unsigned char start[start_size];
static unsigned char block[block_size];

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: floor_lean NAME IMAGE\n", stderr);
    return 2;
  }
  int fd[parts];
  size_t size[parts];
  size_t total = 0;
  for (int part = 0; part < parts; ++part) {
    char name[4096];
    snprintf(name, sizeof name, "%d!!%s.prg", part + 1, argv[1]);
    fd[part] = open(name, O_RDONLY);
    struct stat st;
    if (fd[part] < 0 || fstat(fd[part], &st) != 0) {
      return 1;
    }
    size[part] = (size_t)st.st_size;
    total += size[part];
  }
  unsigned char* data = malloc(total);
  if (data == NULL) {
    return 1;
  }
  size_t used = 0;
  for (int part = 0; part < parts; ++part) {
    if (read(fd[part], data + used, size[part]) != (ssize_t)size[part]) {
      return 1;
    }
    used += size[part];
    close(fd[part]);
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || write(out, start, 12) != 12 || write(out, start + 12, 336) != 336 ||
      write(out, start + 348, 336) != 336) {
    return 1;
  }
  for (int t = 1; t <= tracks; ++t) {
    printf("\nTrack: %2d - Sector: 0(21) .1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.", t);
    if (write(out, block, block_size) != block_size) {
      return 1;
    }
  }
  close(out);
  free(data);
  return 0;
}
