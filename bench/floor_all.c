/* The floor of a whole collection: the least any program could do for the
 * same job on as many threads.  Each thread takes the next archive of the
 * list, reads its six part files into one buffer and writes 333744 bytes
 * beside them in the image's 45 pieces (header, two tables, 42 track
 * blocks), one write each.  It converts nothing, walks no folder: the
 * bytes it writes are whatever the buffer holds.  With "hash" it also
 * hashes as a collection's summary must, with the same libraries: SHA-1 of
 * the 333744 bytes written, SHA-1 and CRC32 of a D64's 174848 bytes (the
 * first of the parts' bytes read).
 * floor_all JOBS LIST [hash]  (LIST: one archive name a line, "dir/name") */
#include <fcntl.h>
#include <nettle/sha1.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum { image_size = 333744, tracks = 42, block_size = 7930, d64_size = 174848 };

static char** names;
static size_t count;
static atomic_size_t next_archive;
static atomic_int failures;
static int hashing;
static atomic_uint digests; /* a byte of each, so that none is left out */

static unsigned char sha1_of(const unsigned char* bytes, size_t size) {
  struct sha1_ctx context;
  unsigned char digest[SHA1_DIGEST_SIZE];
  sha1_init(&context);
  sha1_update(&context, size, bytes);
  sha1_digest(&context, sizeof digest, digest);
  return digest[0];
}

static int convert(const char* archive, unsigned char* image) {
  const char* slash = strrchr(archive, '/');
  const int dir = slash == NULL ? 0 : (int)(slash - archive + 1);
  char name[4096];
  unsigned char* data = NULL;
  size_t used = 0;
  for (int part = 1; part <= 6; ++part) {
    snprintf(name, sizeof name, "%.*s%d!!%s.prg", dir, archive, part, archive + dir);
    const int fd = open(name, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      return 1;
    }
    unsigned char* more = realloc(data, used + (size_t)st.st_size);
    if (more == NULL || read(fd, more + used, (size_t)st.st_size) != st.st_size) {
      free(more);
      return 1;
    }
    data = more;
    used += (size_t)st.st_size;
    close(fd);
  }
  snprintf(name, sizeof name, "%s.g64", archive);
  const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || write(out, image, 12) != 12 || write(out, image + 12, 336) != 336 ||
      write(out, image + 348, 336) != 336) {
    return 1;
  }
  for (int t = 1; t <= tracks; ++t) {
    if (write(out, image + 684 + (size_t)(t - 1) * block_size, block_size) != block_size) {
      return 1;
    }
  }
  close(out);
  if (hashing) {
    const size_t d64 = used < d64_size ? used : d64_size;
    atomic_fetch_add(&digests, sha1_of(image, image_size) + sha1_of(data, d64) +
                                   (unsigned)crc32(0L, data, (uInt)d64));
  }
  free(data);
  return 0;
}

static void* work(void* unused) {
  (void)unused;
  unsigned char* image = calloc(1, image_size);
  for (size_t i; image != NULL && (i = atomic_fetch_add(&next_archive, 1)) < count;) {
    atomic_fetch_add(&failures, convert(names[i], image));
  }
  free(image);
  return NULL;
}

int main(int argc, char** argv) {
  const long jobs = argc == 3 || argc == 4 ? strtol(argv[1], NULL, 10) : 0;
  hashing = argc == 4 && strcmp(argv[3], "hash") == 0;
  if (jobs < 1 || jobs > 1024 || (argc == 4 && !hashing)) {
    fputs("usage: floor_all JOBS LIST [hash]\n", stderr);
    return 2;
  }
  FILE* list = fopen(argv[2], "r");
  if (list == NULL) {
    return 1;
  }
  char line[4096];
  size_t capacity = 0;
  while (fgets(line, sizeof line, list) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (count == capacity) {
      capacity = capacity * 2 + 64;
      char** more = realloc(names, capacity * sizeof *names);
      if (more == NULL) {
        return 1;
      }
      names = more;
    }
    names[count++] = strdup(line);
  }
  fclose(list);
  pthread_t* threads = calloc((size_t)jobs, sizeof *threads);
  if (threads == NULL) {
    return 1;
  }
  for (long j = 0; j < jobs; ++j) {
    pthread_create(&threads[j], NULL, work, NULL);
  }
  for (long j = 0; j < jobs; ++j) {
    pthread_join(threads[j], NULL);
  }
  free(threads);
  for (size_t i = 0; i < count; ++i) {
    free(names[i]);
  }
  free(names);
  printf("%zu archives", count);
  if (hashing) {
    printf(", hashed (%u)", (unsigned)digests);
  }
  printf("\n");
  return failures == 0 ? 0 : 1;
}
