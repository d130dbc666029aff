// The ground floor: the drive's vocabulary, below every format.  What a
// drive finds of a sector, the error byte's and the disk ID's rules, the
// D64's layout (words/drive.h), and the report's lists and layout in C
// (words/trevok/report.h, which the C API's header includes itself).
#ifndef TREVOK_WORDS_WORDS_H
#define TREVOK_WORDS_WORDS_H

#include "words/drive.h"

#endif
