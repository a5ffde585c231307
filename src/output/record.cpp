#include "output/record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/logging.h"

void record_begin(struct record *s) {
  s->buffer = nullptr;
  s->bytes = 0;
  s->format = record_format_ppm;
  s->failures = 0;
  s->supersample = 1;
}

void record_end(struct record *s) {
  free(s->buffer);
  s->buffer = nullptr;
  s->bytes = 0;
}

const char *record_extension(const struct record *s) {
  return s->format == record_format_png ? "png" : "ppm";
}

bool record_file_begin(struct record_file *s, record_format format, const char *name, int width,
                       int height, const char *comment) {
  s->format = format;
  s->width = width;
  s->height = height;
  s->rows = 0;
  s->png.png = s->png.info = nullptr;
  s->ok = safe_file_begin(&s->file, name);
  if (!s->ok) return false;
  if (format == record_format_png) {
    s->ok = png_write_begin(&s->png, s->file.file, width, height, comment);
  } else {
    s->ok = fprintf(s->file.file, "P6\n%s%d %d\n255\n", comment, width, height) > 0;
  }
  return s->ok;
}

bool record_file_rows(struct record_file *s, const unsigned char *rows, int count) {
  if (!s->ok) return false;
  if (s->format == record_format_png) {
    s->ok = png_write_rows(&s->png, rows, count, s->width);
  } else {
    size_t bytes = size_t(s->width) * 3 * size_t(count);
    s->ok = fwrite(rows, 1, bytes, s->file.file) == bytes;
  }
  if (s->ok) s->rows += count;
  return s->ok;
}

bool record_file_end(struct record_file *s, bool complete) {
  if (!s->file.file) return false;
  int err = 0;
  bool written = s->ok && s->rows == s->height;
  if (s->format == record_format_png) written = png_write_end(&s->png, complete && written) && written;
  // The stream's own error flag catches what a buffered write hid until now.
  if (written && (fflush(s->file.file) != 0 || ferror(s->file.file))) written = false;
  if (!written) err = errno;
  if (complete && !written)
    log_message(LOG_ERROR, "error writing to file: %s: %s\n", s->file.name.c_str(),
                strerror(err ? err : EIO));
  bool saved = safe_file_end(&s->file, complete && written);
  if (saved) log_message(LOG_NOTICE, "saved: %s\n", s->file.saved.c_str());
  return saved;
}

bool record_reserve(struct record *s, int width, int height) {
  size_t bytes = size_t(width) * 3 * size_t(height);
  // Grown rather than overrun should a later save ask for a larger image.
  if (!s->buffer || s->bytes < bytes) {
    free(s->buffer);
    s->buffer = static_cast<unsigned char *>(malloc(bytes));
    s->bytes = s->buffer ? bytes : 0;
  }
  return s->buffer != nullptr;
}

unsigned char *record_buffer(struct record *s, int width, int height, const char *name) {
  // Made by the first save, unless a job reserved it first.
  if (!record_reserve(s, width, height)) {
    log_message(LOG_ERROR, "out of memory saving: %s\n", name);
    s->failures++;
    return nullptr;
  }
  return s->buffer;
}

void record_downsample(unsigned char *image, int width, int height, int n) {
  const int w = width / n, h = height / n;
  const unsigned area = unsigned(n * n);
  std::vector<unsigned> sum(size_t(w) * 3);
  // Pixel row y is written only once its samples, rows y * n on, are summed; it lies
  // before them, so nothing is overwritten before it is read.
  for (int y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0u);
    for (int k = 0; k < n; ++k) {
      const unsigned char *row = image + (size_t(y) * size_t(n) + size_t(k)) * size_t(width) * 3;
      for (int x = 0; x < w * n; ++x)
        for (int c = 0; c < 3; ++c)
          sum[size_t(x / n) * 3 + size_t(c)] += row[size_t(x) * 3 + size_t(c)];
    }
    unsigned char *out = image + size_t(y) * size_t(w) * 3;
    for (size_t i = 0; i < sum.size(); ++i) out[i] = (unsigned char)((sum[i] + area / 2) / area);
  }
}

bool record_do(struct record *s, const char *name, int width, int height, const char *comment) {
  // The rows come bottom to top; the file wants the top row first. Turned in place, so
  // the whole image goes to the file in one write.
  size_t row_bytes = size_t(width) * 3;
  unsigned char *row = static_cast<unsigned char *>(malloc(row_bytes));
  if (!row) {
    log_message(LOG_ERROR, "out of memory saving: %s\n", name);
    s->failures++;
    return false;
  }
  for (int y = 0, z = height - 1; y < z; ++y, --z) {
    unsigned char *a = s->buffer + size_t(y) * row_bytes, *b = s->buffer + size_t(z) * row_bytes;
    memcpy(row, a, row_bytes);
    memcpy(a, b, row_bytes);
    memcpy(b, row, row_bytes);
  }
  free(row);
  record_file file;
  record_file_begin(&file, s->format, name, width, height, comment);
  record_file_rows(&file, s->buffer, height);
  bool ok = record_file_end(&file, true);
  if (!ok) s->failures++;
  return ok;
}
