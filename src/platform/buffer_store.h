#pragma once
// A buffer object's data store in memory this process maps itself, where the driver is a
// software renderer that takes such memory (GL_AMD_pinned_memory). The driver's own
// store is cleared byte by byte on the thread that asks for it, which at 4K is most of
// a deep render's start; mapped pages read zero as well, and each is made only when first
// written, by whichever thread writes it: the passes, spread over the render workers.
// Elsewhere (a graphics card) the driver's store is used as ever.

#include <cstddef>

#include "platform/gl_types.h"

struct buffer_store {
  void *data;    // the mapping the buffer's store is, or null
  size_t bytes;  // of the mapping
};

// Gives `buffer` a data store of `bytes` bytes (none for 0), every byte zero, in place of
// its old one, in the current context; the old mapping goes once the renderer has done
// with it. False when there is no memory for it: the buffer then has no store.
bool buffer_store_set(buffer_store *s, GLuint buffer, GLsizeiptr bytes);
// After the buffer was deleted: the mapping goes too.
void buffer_store_end(buffer_store *s);
// Whether stores are mappings here, in the current context: a mapping costs only the
// pages written, so a store that may grow can be made as large as it may ever be.
bool buffer_store_maps();
