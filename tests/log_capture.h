#pragma once
// Runs a piece of code with the log going to a temporary file at a chosen level, and
// returns what was logged; the previous target and level are restored.

#include <cstdio>
#include <string>

#include "platform/logging.h"

template <typename Fn>
std::string capture_log(log_level_t level, Fn &&fn) {
  FILE *f = std::tmpfile();
  FILE *saved_target = log_target;
  log_level_t saved_level = log_level;
  log_target = f;
  log_level = level;
  fn();
  log_target = saved_target;
  log_level = saved_level;
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}
