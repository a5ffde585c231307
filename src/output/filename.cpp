#include "output/filename.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/safe_file.h"
#include "platform/logging.h"

namespace {

std::string stamp_stem(const struct tm &tm) {
  char stem[200];
  snprintf(stem, sizeof(stem), "abyssquester_%04d-%02d-%02d_%02d-%02d-%02d", tm.tm_year + 1900,
           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return stem;
}

// Whether any file here, or the temporary of one being written, has names of this stem.
bool stem_in_use(const std::string &stem) {
  DIR *dir = opendir(".");
  if (!dir) return false;
  const std::string file = stem + "_", temp = "." + stem + "_";
  bool used = false;
  while (const dirent *e = readdir(dir))
    if (strncmp(e->d_name, file.c_str(), file.size()) == 0 ||
        strncmp(e->d_name, temp.c_str(), temp.size()) == 0) {
      used = true;
      break;
    }
  closedir(dir);
  return used;
}

}  // namespace

void filename_begin(struct filename *s) {
  s->t = time(nullptr);
  // Local time: the stamp then matches the clock the user sees.
  localtime_r(&s->t, &s->tm);
  s->claimed = false;
  s->stem.clear();
  s->marker.clear();
}

void filename_end(struct filename *s) {
  if (!s->claimed) return;
  unlink(s->marker.c_str());
  safe_file_unguard(s->marker.c_str());
  s->claimed = false;
}

bool filename_claim(struct filename *s) {
  if (s->claimed) return true;
  const std::string base = stamp_stem(s->tm);
  for (int n = 0; n < 10000; ++n) {
    std::string stem = n ? base + "-" + std::to_string(n) : base;
    std::string marker = "." + stem + ".claim";
    // The marker is made exclusively: of two runs started together, one gets it.
    int fd = safe_file_create_guarded(marker, false);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      log_message(LOG_WARN, "couldn't claim the name stem %s: %s\n", base.c_str(), strerror(errno));
      return false;
    }
    close(fd);
    // A run that has ended holds its stem by its files.
    if (!stem_in_use(stem)) {
      s->stem = stem;
      s->marker = marker;
      s->claimed = true;
      return true;
    }
    unlink(marker.c_str());
    safe_file_unguard(marker.c_str());
  }
  return false;
}

char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley) {
  char name[1000];
  const std::string stem = s->claimed ? s->stem : stamp_stem(s->tm);
  if (tilex == -1 && tiley == -1)
    snprintf(name, sizeof(name), "%s_%04d.%s", stem.c_str(), seqno, ext);
  else
    snprintf(name, sizeof(name), "%s_%04d_%02d_%02d.%s", stem.c_str(), seqno, tiley, tilex, ext);
  return strdup(name);
}
