/*
 * Decodes a PNG through libpng into packed RGB bytes and a map of its text chunks. Only 8-bit RGB
 * images are taken; for other formats, and files that can't be opened, ok stays false.
 */
#pragma once
// Reading back the PNG files the program saves: pixels and text chunks.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <png.h>

struct png_file {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  std::map<std::string, std::string> text;
};

inline png_file png_file_load(const std::string &path) {
  png_file img;
  png_file *out = &img;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return img;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no error handler given, libpng jumps back here when a later read fails, so this branch
  // also cleans up after those.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    out->ok = false;
    return img;
  }
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    // Copied row by row, 3 bytes a pixel, since libpng's rows are freed with info below.
    for (int y = 0; y < out->height; ++y) out->rgb.insert(out->rgb.end(), rows[y], rows[y] + 3 * out->width);
    png_textp texts = nullptr;
    int n = png_get_text(png, info, &texts, nullptr);
    // A repeated key keeps its last text.
    for (int i = 0; i < n; ++i) out->text[texts[i].key] = std::string(texts[i].text, texts[i].text_length);
    out->ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return img;
}
