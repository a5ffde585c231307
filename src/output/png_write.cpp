/*
 * Streams an 8-bit RGB PNG through libpng: begin creates the records, turns comment lines into
 * text chunks and writes the header, rows may then be called repeatedly, and end closes the stream
 * and frees the records. libpng reports errors by longjmp, so each stage arms its own jump target
 * in a helper that turns the jump into a false result. The failed flag carries that result between
 * calls: once set, rows are refused and end only cleans up. End is needed even after begin returns
 * false, or the records leak. The FILE stays open for the caller to close.
 */
#include "output/png_write.h"

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "platform/logging.h"

namespace {

void on_error(png_structp png, png_const_charp message) {
  log_message(LOG_ERROR, "PNG: %s\n", message);
  // libpng requires an error handler not to return; this lands in whichever helper armed the jump
  // buffer last.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp message) {
  log_message(LOG_WARN, "PNG: %s\n", message);
}

// PNG keywords: 1 to 79 printable Latin-1 characters without leading, trailing or
// doubled spaces; metadata keys are plain words and always qualify.
bool keyword_ok(const std::string &k) {
  if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
  for (size_t i = 0; i < k.size(); ++i) {
    unsigned char c = k[i];
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && i && k[i - 1] == ' ')) return false;
  }
  return true;
}

// Each setjmp sits in a frame of its own that is never inlined, so that none of the
// caller's locals (nor those of code inlined into it) are live across the longjmp.
__attribute__((noinline)) bool png_header(png_structp png, png_infop info, FILE *file, int width,
                                          int height, png_text *texts, int count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (count > 0) png_set_text(png, info, texts, count);
  png_write_info(png, info);
  return true;
}

// The row counter is set before the setjmp and only read after a longjmp.
__attribute__((noinline)) bool png_rows(png_structp png, const unsigned char *rows, int count,
                                        size_t row_bytes) {
  volatile int y = 0;
  if (setjmp(png_jmpbuf(png))) return false;
  while (y < count) {
    int k = y;
    png_write_row(png, rows + size_t(k) * row_bytes);
    y = k + 1;
  }
  return true;
}

__attribute__((noinline)) bool png_finish(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool png_write_begin(struct png_write *s, FILE *file, int width, int height, const char *comment) {
  s->png = s->info = nullptr;
  // Stays true until the header is out, so every early return leaves a state that refuses rows.
  s->failed = true;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  s->png = png;
  s->info = info;
  if (!info) return false;
  // Keys and values live here until png_write_info has copied them out.
  std::vector<std::string> keys, values;
  std::vector<png_text> texts;
  const char *prefix = "# ", *title = "# abyssquester ";
  for (const char *line = comment; *line;) {
    const char *end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    std::string l(line, end);
    line = *end ? end + 1 : end;
    if (l.rfind(prefix, 0) != 0) continue;
    // Counts as the title only before any key is collected; a later such line falls through and
    // becomes an ordinary chunk keyed "abyssquester".
    if (l.rfind(title, 0) == 0 && keys.empty()) {
      keys.push_back("Title");
      values.push_back(l.substr(strlen(title)));
      keys.push_back("Software");
      values.push_back("abyssquester");
      continue;
    }
    // The search starts past the "# " prefix: in "# re 0.5" the space is at 4, giving key "re" and
    // value "0.5". Further spaces stay in the value.
    size_t space = l.find(' ', 2);
    if (space == std::string::npos) continue;
    std::string key = l.substr(2, space - 2);
    if (!keyword_ok(key)) continue;
    keys.push_back(key);
    values.push_back(l.substr(space + 1));
  }
  // From here keys and values must not grow, since the text records point into their strings.
  texts.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    memset(&texts[i], 0, sizeof(png_text));
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char *>(keys[i].c_str());
    texts[i].text = const_cast<char *>(values[i].c_str());
    texts[i].text_length = values[i].size();
  }
  if (!png_header(png, info, file, width, height, texts.data(), int(texts.size()))) return false;
  s->failed = false;
  return true;
}

bool png_write_rows(struct png_write *s, const unsigned char *rows, int count, int width) {
  if (s->failed) return false;
  png_structp png = static_cast<png_structp>(s->png);
  s->failed = !png_rows(png, rows, count, size_t(width) * 3);
  return !s->failed;
}

bool png_write_end(struct png_write *s, bool complete) {
  png_structp png = static_cast<png_structp>(s->png);
  png_infop info = static_cast<png_infop>(s->info);
  bool ok = png && complete && !s->failed && png_finish(png);
  // The info record is null if its creation failed, and then only the write record is destroyed.
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  s->png = s->info = nullptr;
  s->failed = true;
  return ok;
}
