/* convert NAME IMAGE: converts the Sixpack archive NAME (the six part files
 * 1!!NAME.prg to 6!!NAME.prg in the current folder) into the G64 image
 * IMAGE with the trevok C library, and lists the sectors that are damaged
 * or missing.  Build against the installed shared library with
 *     cc convert.c $(pkg-config --cflags --libs trevok)
 * or linked statically with
 *     cc -static convert.c $(pkg-config --cflags --libs --static trevok)
 * or with CMake: find_package(trevok) and target_link_libraries(... trevok::trevok),
 * or trevok::trevok_static for libtrevok.a. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <trevok/trevok.h>

static unsigned char* read_whole(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) {
    return NULL;
  }
  unsigned char* data = NULL;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      room = room ? 2 * room : 65536;
      unsigned char* more = realloc(data, room);
      if (more == NULL) {
        free(data);
        fclose(f);
        return NULL;
      }
      data = more;
    }
    const size_t n = fread(data + used, 1, room - used, f);
    if (n == 0) {
      break;
    }
    used += n;
  }
  fclose(f);
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: convert NAME IMAGE\n");
    return 2;
  }
  char names[TREVOK_PARTS][4200];
  unsigned char* data[TREVOK_PARTS] = {NULL};
  trevok_part parts[TREVOK_PARTS];
  for (int p = 0; p < TREVOK_PARTS; ++p) {
    snprintf(names[p], sizeof names[p], "%d!!%s.prg", p + 1, argv[1]);
    size_t size = 0;
    data[p] = read_whole(names[p], &size);
    if (data[p] == NULL) {
      fprintf(stderr, "cannot read %s\n", names[p]);
      return 1;
    }
    parts[p].name = names[p];
    parts[p].data = data[p];
    parts[p].size = size;
  }

  static unsigned char image[TREVOK_IMAGE_SIZE];
  trevok_result* result = NULL;
  const int rc = trevok_convert(argv[1], parts, image, sizeof image, TREVOK_FINDINGS, &result);
  for (int p = 0; p < TREVOK_PARTS; ++p) {
    free(data[p]);
  }
  if (rc < 0) {
    fprintf(stderr, "%s", result != NULL ? trevok_result_err(result, NULL) : "");
    fprintf(stderr, "trevok: %s\n", trevok_strerror(rc));
    trevok_result_free(result);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL || fwrite(image, 1, sizeof image, out) != sizeof image || fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    trevok_result_free(result);
    return 1;
  }

  trevok_report report;
  memset(&report, 0, sizeof report);
  report.size = sizeof report;
  trevok_result_report(result, &report);
  trevok_result_free(result);
  printf("disk ID %s (0x%02x 0x%02x)\n", report.id_read ? "read" : "unreadable", report.id1, report.id2);
  int damaged = 0, missing = 0;
  for (int t = 0; t < TREVOK_TRACKS; ++t) {
    for (int s = 0; s < report.track[t].sectors; ++s) {
      const trevok_sector* sector = &report.track[t].sector[s];
      if (sector->source != TREVOK_COPIED) {
        ++missing;
      } else if (sector->findings != 0 || (sector->markers & (TREVOK_MARK_HEADER | TREVOK_MARK_NO_ID)) != 0) {
        printf("track %d sector %d: markers 0x%02x findings 0x%02x\n", t + 1, s, sector->markers,
               sector->findings);
        ++damaged;
      }
    }
  }
  printf("%d damaged sectors, %d sectors not in the archive\n", damaged, missing);
  return 0;
}
