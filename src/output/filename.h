#pragma once
// Names of saved images, stamped with the moment the run started.

#include <ctime>

struct filename {
  time_t t;
  struct tm tm;
};

void filename_begin(struct filename *s);
// Caller frees the result with free(). Screenshot form when tilex and tiley are both -1.
char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley);
