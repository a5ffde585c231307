#include "output/safe_file.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/logging.h"

namespace {

// The temporaries being written (a joined image stays open while its tiles are saved),
// for the signal handler: plain buffers, because it may only make async-signal-safe calls.
constexpr int pending_slots = 4;
char pending[pending_slots][4096];
// A slot is armed once its file is this run's own: only then does the handler remove it.
// The handler may run on any thread, so a slot is filled before it is armed.
volatile sig_atomic_t armed[pending_slots];
int pending_count = 0;
// The signals that end a run from outside: an interrupt, a kill, a closed terminal, a quit.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int stop_signal_count = int(sizeof stop_signals / sizeof stop_signals[0]);
struct sigaction previous[stop_signal_count];

void remove_pending(int sig) {
  for (int k = 0; k < pending_slots; ++k)
    if (armed[k] && pending[k][0]) unlink(pending[k]);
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

namespace {

void guard(const std::string &temp, bool arm) {
  if (temp.size() >= sizeof(pending[0])) return;
  with_signals_blocked([&] {
    for (int k = 0; k < pending_slots; ++k)
      if (!pending[k][0]) {
        char *p = pending[k];
        armed[k] = 0;
        memcpy(p + 1, temp.c_str() + 1, temp.size());
        p[0] = temp[0];
        armed[k] = arm;
        if (pending_count++ == 0) {
          struct sigaction a;
          memset(&a, 0, sizeof(a));
          a.sa_handler = remove_pending;
          stop_signal_set(&a.sa_mask);
          for (int j = 0; j < stop_signal_count; ++j) sigaction(stop_signals[j], &a, &previous[j]);
        }
        break;
      }
  });
}

}  // namespace

void safe_file_unguard(const std::string &temp) {
  with_signals_blocked([&] {
    for (int k = 0; k < pending_slots; ++k)
      if (pending[k][0] && temp == pending[k]) {
        armed[k] = 0;
        pending[k][0] = 0;
        if (--pending_count == 0)
          for (int k = 0; k < stop_signal_count; ++k) sigaction(stop_signals[k], &previous[k], nullptr);
        break;
      }
  });
}

int safe_file_create_guarded(const std::string &path, bool own_name) {
  // Guarded before it is made, since a signal may come on another thread at any moment:
  // a name of this process's own is removed even if it was never made; one another
  // process may hold only once the file is known to be this run's.
  guard(path, own_name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int err = errno;
  if (fd >= 0 && !own_name) safe_file_arm(path);
  if (fd < 0) safe_file_unguard(path);
  errno = err;
  return fd;
}

void safe_file_arm(const std::string &path) {
  for (int k = 0; k < pending_slots; ++k)
    if (pending[k][0] && path == pending[k]) armed[k] = 1;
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
    fd = safe_file_create_guarded(s->temp, true);  // the temporary's name carries the pid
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
