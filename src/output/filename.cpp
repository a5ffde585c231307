#include "output/filename.h"

#include <cstdio>
#include <cstring>

void filename_begin(struct filename *s) {
  s->t = time(nullptr);
  // Local time: the stamp then matches the clock the user sees.
  localtime_r(&s->t, &s->tm);
}

char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley) {
  char name[1000];
  const struct tm &tm = s->tm;
  if (tilex == -1 && tiley == -1)
    snprintf(name, sizeof(name), "abyssquester_%04d-%02d-%02d_%02d-%02d-%02d_%04d.%s",
             tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, seqno,
             ext);
  else
    snprintf(name, sizeof(name), "abyssquester_%04d-%02d-%02d_%02d-%02d-%02d_%04d_%02d_%02d.%s",
             tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, seqno,
             tiley, tilex, ext);
  return strdup(name);
}
