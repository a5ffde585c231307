#pragma once
// Names of saved images, stamped with the moment the run started.

#include <ctime>
#include <string>

struct filename {
  time_t t;
  struct tm tm;
  // The stem this run holds in the current directory once claimed, and the hidden marker
  // that holds it; until then names use the bare stamp.
  bool claimed;
  std::string stem;
  std::string marker;
};

void filename_begin(struct filename *s);
// Releases the claim: the marker goes, the images stay.
void filename_end(struct filename *s);
// Takes the first stem, the stamp or the stamp with a counter ("-1", "-2", ...), that no
// other run holds and no file in the current directory starts with, so that every image
// of this run shares one stem and no other run's images mix with them. Done once; false
// (the bare stamp kept) when the directory takes no marker.
bool filename_claim(struct filename *s);
// Caller frees the result with free(). Screenshot form when tilex and tiley are both -1.
char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley);
