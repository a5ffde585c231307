#pragma once
// Saving the colour image (the texture on unit 0) as a binary PPM with a comment header.

struct record {
  unsigned char *buffer;  // read-back buffer, made on the first save
  int bytes;
};

void record_begin(struct record *s);
void record_end(struct record *s);
// `comment` is whole lines, each beginning with '#'.
void record_do(struct record *s, const char *name, int width, int height, const char *comment);
