#include "platform/logging.h"

#include <cassert>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <gmp.h>
#include <mpfr.h>

log_level_t log_level = LOG_NOTICE;
FILE *log_target = nullptr;
const char *const log_prefix[7] = {"OOPS\t", "FATAL\t", "ERROR\t", "WARN\t",
                                   "NOTICE\t", "INFO\t", "DEBUG\t"};
void (*log_before_line)() = nullptr;

void log_message_at(const char *file, int line, log_level_t level, const char *format, ...) {
  if (!log_target) {
    std::fprintf(stderr, "%s:%d: log_target is not set\n", file, line);
    assert(log_target && "log_target");
    std::abort();
  }
  if (log_level < level) return;
  // Render workers log too: a line is written whole, its prefix with it.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (log_before_line) log_before_line();
  std::fputs(log_prefix[level], log_target);
  va_list args;
  va_start(args, format);
  mpfr_vfprintf(log_target, format, args);
  va_end(args);
  std::fflush(log_target);
}

std::string log_csv_field(const char *text) {
  if (!std::strpbrk(text, ",\"\r\n")) return text;
  std::string quoted = "\"";
  for (const char *t = text; *t; ++t) {
    if (*t == '"') quoted += '"';
    quoted += *t;
  }
  return quoted + "\"";
}

namespace {

// Set once standard output fails: whoever read the result lines has stopped reading.
bool result_reader_gone = false;

}  // namespace

void log_result(const char *filename, result_t result, render_method_t method, double iterations,
                double exterior, double interior, double glitch, int passes) {
  if (unsigned(result) > 4 || unsigned(method) > 2) return;
  if (result_reader_gone) return;
  if (log_before_line) log_before_line();
  const char *name = "";
  if (filename) {
    const char *slash = std::strrchr(filename, '/');
    name = slash ? slash + 1 : filename;
  }
  const std::string field = log_csv_field(name);
  switch (result) {
  case result_parse:
  case result_deep:
    std::printf("%s,%s,,,,,,\n", field.c_str(), result_name[result]);
    break;
  default:
    if (method == render_method_fpxx)
      std::printf("%s,%s,%s,%f,%f,%f,%f,%d\n", field.c_str(), result_name[result],
                  render_method_name[method], iterations, exterior, interior, glitch, passes);
    else
      std::printf("%s,%s,%s,%f,%f,%f,,\n", field.c_str(), result_name[result],
                  render_method_name[method], iterations, exterior, interior);
    break;
  }
  // A closed pipe is a consumer that has finished, not a fault of the job: the images
  // are still made and saved, without their result lines.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    result_reader_gone = true;
    log_message(LOG_WARN, "standard output is closed: no more result lines\n");
  }
}
