#include "output/safe_file.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/logging.h"

namespace {

// The temporaries being written (a joined image stays open while its tiles are saved),
// for the signal handler: plain buffers, because it may only make async-signal-safe calls.
constexpr int pending_slots = 4;
char pending[pending_slots][4096];
int pending_count = 0;
// The signals that end a run from outside: an interrupt, a kill, a closed terminal, a quit.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int stop_signal_count = int(sizeof stop_signals / sizeof stop_signals[0]);
struct sigaction previous[stop_signal_count];

void remove_pending(int sig) {
  for (auto &p : pending)
    if (p[0]) unlink(p);
  // Die of the signal as the program would have without us.
  signal(sig, SIG_DFL);
  raise(sig);
}

void stop_signal_set(sigset_t *set) {
  sigemptyset(set);
  for (int sig : stop_signals) sigaddset(set, sig);
}

// Runs `fn` with the signals held back, so the handler never sees a half-made entry.
template <typename Fn>
void with_signals_blocked(Fn &&fn) {
  sigset_t both, old;
  stop_signal_set(&both);
  pthread_sigmask(SIG_BLOCK, &both, &old);
  fn();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void safe_file_guard(const std::string &temp) {
  if (temp.size() >= sizeof(pending[0])) return;
  with_signals_blocked([&] {
    for (auto &p : pending)
      if (!p[0]) {
        memcpy(p, temp.c_str(), temp.size() + 1);
        if (pending_count++ == 0) {
          struct sigaction a;
          memset(&a, 0, sizeof(a));
          a.sa_handler = remove_pending;
          stop_signal_set(&a.sa_mask);
          for (int k = 0; k < stop_signal_count; ++k) sigaction(stop_signals[k], &a, &previous[k]);
        }
        break;
      }
  });
}

void safe_file_unguard(const std::string &temp) {
  with_signals_blocked([&] {
    for (auto &p : pending)
      if (p[0] && temp == p) {
        p[0] = 0;
        if (--pending_count == 0)
          for (int k = 0; k < stop_signal_count; ++k) sigaction(stop_signals[k], &previous[k], nullptr);
        break;
      }
  });
}

int safe_file_create_guarded(const std::string &path) {
  // A signal between making the file and guarding it would leave it behind.
  int fd = -1, err = 0;
  with_signals_blocked([&] {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    err = errno;
    if (fd >= 0) safe_file_guard(path);
  });
  errno = err;
  return fd;
}

namespace {

// Moves `from` to `to` unless `to` exists (as a file, a directory or a link of any kind).
int move_no_replace(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the flag: a hard link fails on an existing name just the same.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

}  // namespace

std::string safe_file_counted(const std::string &name, int n) {
  if (n == 0) return name;
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

bool safe_file_begin(struct safe_file *s, const char *name) {
  s->file = nullptr;
  s->name = name;
  s->saved.clear();
  size_t slash = s->name.rfind('/');
  std::string dir = slash == std::string::npos ? "" : s->name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? s->name : s->name.substr(slash + 1);
  int fd = -1, err = 0;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    s->temp = dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
    fd = safe_file_create_guarded(s->temp);
    err = errno;
    if (fd < 0 && err != EEXIST) break;
  }
  if (fd >= 0) {
    s->file = fdopen(fd, "wb");
    err = errno;
    if (!s->file) {
      close(fd);
      unlink(s->temp.c_str());
      safe_file_unguard(s->temp);
    }
  }
  if (!s->file) {
    log_message(LOG_ERROR, "couldn't open output file: %s: %s\n", name, strerror(err));
    return false;
  }
  return true;
}

bool safe_file_end(struct safe_file *s, bool keep) {
  if (!s->file) return false;
  bool ok = keep;
  int err = 0;
  if (ok && fflush(s->file) != 0) ok = false, err = errno;
  if (ok && fsync(fileno(s->file)) != 0 && errno != EINVAL) ok = false, err = errno;
  if (fclose(s->file) != 0 && ok) ok = false, err = errno;
  s->file = nullptr;
  if (keep && !ok)
    log_message(LOG_ERROR, "error writing to file: %s: %s\n", s->name.c_str(), strerror(err));
  if (ok) {
    ok = false;
    for (int n = 0; n < 10000; ++n) {
      std::string to = safe_file_counted(s->name, n);
      if (move_no_replace(s->temp.c_str(), to.c_str()) == 0) {
        s->saved = to;
        ok = true;
        break;
      }
      err = errno;
      if (err != EEXIST) break;
    }
    if (!ok)
      log_message(LOG_ERROR, "couldn't open output file: %s: %s\n", s->name.c_str(), strerror(err));
  }
  if (!ok) unlink(s->temp.c_str());
  safe_file_unguard(s->temp);
  return ok;
}
