#include "record.h"

#include <cstdio>
#include <cstdlib>

#include <GL/glew.h>

#include "gl_types.h"
#include "logging.h"
#include "utility.h"

void record_begin(struct record *s) {
  s->buffer = nullptr;
  s->bytes = 0;
}

void record_end(struct record *s) {
  free(s->buffer);
  s->buffer = nullptr;
  s->bytes = 0;
}

void record_do(struct record *s, const char *name, int width, int height, const char *comment) {
  int bytes = width * 3 * height;
  // The buffer is sized by the first save; grow it rather than overrun it should a
  // later save ask for a larger image.
  if (!s->buffer || s->bytes < bytes) {
    free(s->buffer);
    s->buffer = static_cast<unsigned char *>(malloc(bytes));
    s->bytes = s->buffer ? bytes : 0;
    if (!s->buffer) {
      log_message(LOG_ERROR, "out of memory saving: %s\n", name);
      return;
    }
  }
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_rgb); D;
  glPixelStorei(GL_PACK_ALIGNMENT, 1); D;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, s->buffer); D;
  glPixelStorei(GL_PACK_ALIGNMENT, alignment); D;
  FILE *f = fopen(name, "wb");
  if (!f) {
    log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
    return;
  }
  fprintf(f, "P6\n%s%d %d\n255\n", comment, width, height);
  fflush(f);
  // The texture's rows run bottom to top; the file wants the top row first.
  size_t row_bytes = size_t(width) * 3;
  bool ok = true;
  for (int y = height - 1; y >= 0; --y) {
    if (fwrite(s->buffer + size_t(y) * row_bytes, 1, row_bytes, f) != row_bytes) {
      log_message(LOG_ERROR, "error writing to file: %s\n", name);
      ok = false;
      break;
    }
  }
  if (fflush(f) != 0 && ok) {
    log_message(LOG_ERROR, "error writing to file: %s\n", name);
    ok = false;
  }
  if (fclose(f) != 0 && ok) {
    log_message(LOG_ERROR, "error writing to file: %s\n", name);
    ok = false;
  }
  if (ok) log_message(LOG_NOTICE, "saved: %s\n", name);
}
