#pragma once
// Saving a colour image as a binary PPM or a PNG, the metadata in its header.

#include <string>

#include "output/png_write.h"
#include "output/safe_file.h"

enum record_format {
  record_format_ppm = 0,
  record_format_png = 1,
};

struct record {
  unsigned char *buffer;  // the last saved image, top row first once saved
  size_t bytes;
  record_format format;
  int failures;  // saves that went wrong this run
  int supersample;  // samples a pixel along each side, averaged away before saving
};

void record_begin(struct record *s);
void record_end(struct record *s);
// The file name extension of the recorder's format, without the dot.
const char *record_extension(const struct record *s);
// The buffer the next image goes into, `width` * `height` RGB bytes, bottom row first as a
// render reads its colour image back; made or grown as needed. Null when out of memory
// (logged with the `name` the image was to have, and a failure counted).
unsigned char *record_buffer(struct record *s, int width, int height, const char *name);
// Makes the buffer for images of this size ahead of the first save; false, and no
// buffer, when there is no memory for it.
bool record_reserve(struct record *s, int width, int height);
// Saves the image in the buffer as `name`, turning its rows top first in place (as
// join_tile then reads them). `comment` is whole lines, each beginning with '#'. False
// (and a failure counted) when the image was not saved.
bool record_do(struct record *s, const char *name, int width, int height, const char *comment);
// Averages each n x n block of the `width` x `height` RGB samples into one pixel, in
// place, rows keeping their order: a box filter, exact for flat regions.
void record_downsample(unsigned char *image, int width, int height, int n);

// One image file written a band of rows at a time, top row first; it appears under its
// name only once every row is in.
struct record_file {
  safe_file file;
  png_write png;
  record_format format;
  int width, height;
  int rows;  // written so far
  bool ok;
};

bool record_file_begin(struct record_file *s, record_format format, const char *name, int width,
                       int height, const char *comment);
// `rows` are `count` rows of width * 3 bytes.
bool record_file_rows(struct record_file *s, const unsigned char *rows, int count);
// Keeps the file when `complete` and every row was written ("saved" is logged with the
// name it got), else removes it. Returns whether it was saved.
bool record_file_end(struct record_file *s, bool complete);
