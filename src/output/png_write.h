#pragma once
// Writing an RGB PNG a row at a time, with the metadata as text chunks.

#include <cstdio>

struct png_write {
  void *png;   // libpng's write record
  void *info;  // libpng's info record
  bool failed;
};

// `comment` is the metadata text with the prefix "# " (the PPM header's lines): its title
// line becomes the "Title" chunk, "Software" names the program, and every "key value" line
// becomes a chunk of that key, so the file reloads the view it was rendered from.
bool png_write_begin(struct png_write *s, FILE *file, int width, int height, const char *comment);
// `rows` top row first, width * 3 bytes each.
bool png_write_rows(struct png_write *s, const unsigned char *rows, int count, int width);
// Finishes the file when `complete`; releases libpng's records either way.
bool png_write_end(struct png_write *s, bool complete);
