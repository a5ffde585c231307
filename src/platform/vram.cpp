#include "platform/vram.h"

#include <GL/glew.h>

#include "helpers/logging.h"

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

int vram_available() {
  int n = vram_nvidia();
  int a = vram_ati();
  return n > a ? n : a;
}
