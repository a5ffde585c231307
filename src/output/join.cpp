/*
 * Collects tiles into a band one tile row high and passes the band to the record file whenever it
 * is full. The ok flag links the three calls: once a tile is out of order or a write fails it
 * stays false, later tiles are refused and join_end reports the image incomplete.
 */
#include "output/join.h"

#include <cstring>
#include <new>

#include "platform/logging.h"

bool join_begin(struct join *s, record_format format, const char *name, int cols, int rows,
                int tile_width, int tile_height, const char *comment) {
  s->cols = cols;
  s->rows = rows;
  s->tile_width = tile_width;
  s->tile_height = tile_height;
  s->row = 0;
  s->have = 0;
  s->ok = false;
  // Widened before multiplying, as the product of two ints could overflow before the check.
  long long width = (long long)cols * tile_width, height = (long long)rows * tile_height;
  if (width > 0x7fffffff || height > 0x7fffffff) {
    log_message(LOG_ERROR, "joined image too large: %s\n", name);
    // join_end calls record_file_end even after a failed begin, so the pointer must not be left
    // unset.
    s->file.file.file = nullptr;
    return false;
  }
  try {
    s->band.assign(size_t(width) * 3 * size_t(tile_height), 0);
  } catch (const std::bad_alloc &) {
    log_message(LOG_ERROR, "out of memory saving: %s\n", name);
    s->file.file.file = nullptr;
    return false;
  }
  s->ok = record_file_begin(&s->file, format, name, int(width), int(height), comment);
  return s->ok;
}

bool join_tile(struct join *s, int col, int row, const unsigned char *pixels) {
  if (!s->ok) return false;
  if (!pixels || row != s->row || col != s->have) {
    // A tile missing from the sequence leaves a hole: better no joined image than that.
    s->ok = false;
    return false;
  }
  // With 4 columns of 100-pixel tiles, tile_row is 300 and band_row 1200 bytes; column 2 starts at
  // byte 600 of each band row.
  size_t tile_row = size_t(s->tile_width) * 3, band_row = tile_row * size_t(s->cols);
  for (int y = 0; y < s->tile_height; ++y)
    memcpy(&s->band[size_t(y) * band_row + size_t(col) * tile_row],
           pixels + size_t(y) * tile_row, tile_row);
  if (++s->have == s->cols) {
    s->ok = record_file_rows(&s->file, s->band.data(), s->tile_height);
    s->have = 0;
    s->row++;
  }
  return s->ok;
}

bool join_end(struct join *s) {
  // Tiles may simply stop coming while ok is still true, so the finished rows are counted too.
  bool complete = s->ok && s->row == s->rows;
  bool saved = record_file_end(&s->file, complete);
  std::vector<unsigned char>().swap(s->band);
  return saved;
}
