#pragma once
// Xvfb refuses connections for a moment while it resets after its last client went
// away, so a test that makes several contexts in a row retries briefly.

#include <chrono>
#include <thread>

#include "gl_context.h"

inline bool gl_context_begin_retry(gl_context *c, int width, int height, bool want41) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (gl_context_begin(c, width, height, want41)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
