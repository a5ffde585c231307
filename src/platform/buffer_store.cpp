#include <GL/glew.h>

#include "platform/buffer_store.h"

#include <sys/mman.h>
#include <unistd.h>


#include "platform/context.h"
#include "platform/utility.h"

#ifndef GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD
#define GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD 0x9160
#endif

namespace {

bool driver_takes_memory() {
  // A card would read such memory across the bus.
  return context_is_software() && context_has_extension("GL_AMD_pinned_memory");
}

void unmap(buffer_store *s) {
  if (s->data) munmap(s->data, s->bytes);
  *s = buffer_store{};
}

}  // namespace

bool buffer_store_set(buffer_store *s, GLuint buffer, GLsizeiptr bytes) {
  // Nothing may still read or write the old mapping when it goes.
  if (s->data) glFinish();
  if (bytes > 0 && driver_takes_memory()) {
    // A software renderer may touch a little past a buffer's end; the mapping has room.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = (size_t(bytes) + 65536 + page - 1) / page * page;
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      glBindBuffer(GL_ARRAY_BUFFER, buffer); D;
      glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_COPY); D;
      glBindBuffer(GL_ARRAY_BUFFER, 0); D;
      unmap(s);
      return false;
    }
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, buffer); D;
    glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, bytes, p, GL_DYNAMIC_COPY); D;
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0); D;
    unmap(s);
    s->data = p;
    s->bytes = length;
    return true;
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffer); D;
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_COPY); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  unmap(s);
  return true;
}

bool buffer_store_maps() { return driver_takes_memory(); }

void buffer_store_end(buffer_store *s) {
  if (s->data) glFinish();
  unmap(s);
}
