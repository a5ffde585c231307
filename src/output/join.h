#pragma once
// One image of a whole tiled view, put together from its tiles as they are saved: each
// row of tiles goes to the file as soon as its last tile is in, so only one row of
// tiles is ever held in memory.

#include <vector>

#include "output/record.h"

struct join {
  record_file file;
  int cols, rows;              // tiles
  int tile_width, tile_height;  // pixels
  int row;                     // the tile row being gathered
  int have;                    // tiles of that row gathered so far
  std::vector<unsigned char> band;  // one row of tiles, top pixel row first
  bool ok;
};

// `comment` describes the whole view at its whole size.
bool join_begin(struct join *s, record_format format, const char *name, int cols, int rows,
                int tile_width, int tile_height, const char *comment);
// The colour image of tile (col, row) as record_do saved it: top pixel row first.
// Tiles come in row order, columns in order within a row.
bool join_tile(struct join *s, int col, int row, const unsigned char *pixels);
// Saves the joined image when every tile came in; otherwise removes what was written.
// Returns whether it was saved.
bool join_end(struct join *s);
