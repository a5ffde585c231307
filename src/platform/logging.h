#pragma once
// Levelled log lines on the log target and the result line on standard output.

#include <cstdio>
#include <string>

#include "platform/method.h"

enum log_level_t {
  LOG_OOPS = 0,
  LOG_FATAL = 1,
  LOG_ERROR = 2,
  LOG_WARN = 3,
  LOG_NOTICE = 4,
  LOG_INFO = 5,
  LOG_DEBUG = 6,
};

extern log_level_t log_level;
extern FILE *log_target;
extern const char *const log_prefix[7];

// Called, when set, before a log or result line is written: a status line on the terminal
// clears itself there so that the line starts on a clean row.
extern void (*log_before_line)();

// Formats are MPFR's, so "%Re" prints a high-precision number in full.
void log_message_at(const char *file, int line, log_level_t level, const char *format, ...);
#define log_message(level, ...) log_message_at(__FILE__, __LINE__, (level), __VA_ARGS__)

// Trace lines that only the debug build writes, at LOG_DEBUG.
#ifdef AQ_DEBUG
#define debug_message(...) log_message_at(__FILE__, __LINE__, LOG_DEBUG, __VA_ARGS__)
#else
#define debug_message(...) ((void)0)
#endif

// True when a message of this level would be written.
inline bool log_enabled(log_level_t level) { return log_level >= level; }

// A field of the result line as CSV writes it: quoted, with its quotes doubled, when it
// holds a comma, a quote or a line break; as it is otherwise.
std::string log_csv_field(const char *text);

// Writes nothing more once standard output has failed (its reader is gone), and says so once.
void log_result(const char *filename, result_t result, render_method_t method, double iterations,
                double exterior, double interior, double glitch, int passes);
