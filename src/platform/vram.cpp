/*
 * Estimates the memory left to the process, on the graphics card and in its address space. The
 * card is asked through two vendor queries, and the larger answer wins. Negative results mean that
 * no figure is available.
 */
#include "platform/vram.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <GL/glew.h>

#include "platform/logging.h"

#ifndef GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
#define GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX 0x9049
#endif
#ifndef GL_VBO_FREE_MEMORY_ATI
#define GL_VBO_FREE_MEMORY_ATI 0x87FB
#endif

// Each query consumes the error it causes, so an absent extension leaves none behind.
int vram_nvidia() {
  GLint v = 0;
  glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &v);
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return v;
  if (e == GL_INVALID_ENUM) return -1;
  log_message(LOG_WARN, "OpenGL error %d in vram_nvidia()\n", int(e));
  return -2;
}

int vram_ati() {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VBO_FREE_MEMORY_ATI, v);
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return v[1];
  if (e == GL_INVALID_ENUM) return -1;
  log_message(LOG_WARN, "OpenGL error %d in vram_ati()\n", int(e));
  return -2;
}

long long vram_address_space_left() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long long pages = -1;
  int got = std::fscanf(f, "%lld", &pages);
  std::fclose(f);
  if (got != 1 || pages < 0) return -1;
  // The first field of statm counts virtual pages, the same quantity that RLIMIT_AS limits.
  long long used = pages * (long long)sysconf(_SC_PAGESIZE);
  long long left = (long long)limit.rlim_cur - used;
  return left > 0 ? left : 0;
}

int vram_available() {
  int n = vram_nvidia();
  int a = vram_ati();
  // A failed query is negative, so any real figure beats it: -1 and 500000 give 500000. With
  // neither extension the result is -1.
  return n > a ? n : a;
}
