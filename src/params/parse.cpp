#include "params/parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/logging.h"

mpfr_prec_t precision_for_digits(const char *text) {
  // Digits after an exponent mark say nothing of the mantissa's length.
  size_t digits = 0;
  for (const char *s = text; *s && *s != 'e' && *s != 'E'; ++s) digits += std::isdigit((unsigned char)*s) != 0;
  // A difference of two such numbers keeps a double's worth of bits beyond their last digit.
  double bits = std::ceil(double(digits) * std::log2(10.0)) + 64;
  return bits < 53 ? 53 : bits < double(precision_max) ? mpfr_prec_t(bits) : precision_max;
}

char *load_file(const char *filename, int *length, const char **reason) {
  assert(filename && "filename");
  assert(length);
  auto fail = [&](const char *r) -> char * {
    if (reason) *reason = r;
    return nullptr;
  };
  // Non-blocking, so that a FIFO or a device cannot hold the start-up for ever.
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const char *r = std::strerror(errno);
    close(fd);
    return fail(r);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  // The length travels as an int; an empty file holds no view.
  if (st.st_size <= 0) {
    close(fd);
    return fail("empty file");
  }
  if (st.st_size >= off_t(INT_MAX)) {
    close(fd);
    return fail(std::strerror(EFBIG));
  }
  size_t size = size_t(st.st_size);
  char *buffer = static_cast<char *>(std::malloc(size + 1));
  if (!buffer) {
    close(fd);
    return fail(std::strerror(ENOMEM));
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const char *r = std::strerror(errno);
      std::free(buffer);
      close(fd);
      return fail(r);
    }
    if (n == 0) break;  // the file shrank while being read: keep what is there
    got += size_t(n);
  }
  close(fd);
  if (got == 0) {
    std::free(buffer);
    return fail("empty file");
  }
  buffer[got] = 0;
  *length = int(got);
  return buffer;
}

char *parse_separator(char **source, char separator) {
  if (!source || !*source) return nullptr;
  char *token = *source;
  char *end = std::strchr(token, separator);
  if (end) {
    *end = 0;
    *source = end + 1;
  } else {
    *source = nullptr;
  }
  return token;
}

char *parse_line(char **source) {
  if (!source || !*source) return nullptr;
  // A line ends at a line feed, a carriage return, or the pair: files from any system
  // read alike.
  char *line = *source;
  char *end = line + std::strcspn(line, "\r\n");
  if (*end == 0) {
    *source = nullptr;
  } else {
    *source = end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
    *end = 0;
  }
  if ((unsigned char)line[0] == 0xEF && (unsigned char)line[1] == 0xBB &&
      (unsigned char)line[2] == 0xBF)
    line += 3;
  return line;
}

bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  using parser_t = bool (*)(const char *, int, mpfr_t, mpfr_t, mpfr_t);
  static const parser_t parsers[] = {
      parse_ppm,          parse_png, parse_gif, parse_aq,          parse_ppar_corners,
      parse_ppar_center, parse_kfr, parse_sft, parse_mdz_corners, parse_mdz_center, parse_exr,
  };
  // A centre that is not a finite number (or an empty text) names no view: rendering it
  // would iterate every pixel to the no-escape bound and show nothing.
  for (parser_t p : parsers)
    if (p(source, length, cx, cy, cz) && mpfr_number_p(cx) && mpfr_number_p(cy)) return true;
  return false;
}

bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(filename && "filename");
  int length = 0;
  const char *reason = "";
  char *source = load_file(filename, &length, &reason);
  if (!source) {
    log_message(LOG_ERROR, "failed to load file: %s: %s\n", filename, reason);
    return false;
  }
  bool ok = parse(source, length, cx, cy, cz);
  if (!ok) {
    log_message(LOG_ERROR, "failed to parse file: %s\n", filename);
  } else if (!view_in_range(cx, cy, cz)) {
    log_message(LOG_ERROR, "failed to parse file: %s: view out of range (radius and centre "
                           "at most %g)\n", filename, view_bound);
    ok = false;
  } else {
    log_message(LOG_NOTICE, "loaded parameter file: %s\n", filename);
  }
  std::free(source);
  return ok;
}

char *parse_text_copy(const char *source, int length) {
  if (!source || length < 0) return nullptr;
  return strndup(source, size_t(length));
}

bool parse_number(mpfr_t x, const char *text) {
  char *end = nullptr;
  mpfr_strtofr(x, text, &end, 10, MPFR_RNDN);
  if (!end || end == text) return false;
  while (std::isspace((unsigned char)*end)) ++end;
  return *end == 0;
}

bool parse_centre_for_radius(const char *sx, const char *sy, mpfr_t cx, mpfr_t cy,
                             const mpfr_t cz) {
  if (!radius_is_valid(cz)) return false;
  mpfr_prec_t p = precision_for_radius(cz);
  mpfr_set_prec(cx, p);
  mpfr_set_prec(cy, p);
  return parse_number(cx, sx) && parse_number(cy, sy);
}

bool parse_view_texts(const char *sx, const char *sy, const char *sz, mpfr_t cx, mpfr_t cy,
                      mpfr_t cz) {
  mpfr_set_prec(cz, 53);
  return parse_number(cz, sz) && parse_centre_for_radius(sx, sy, cx, cy, cz);
}

namespace {

struct ppar_entry {
  bool typed = false;
  bool mandel = false;
  bool has_corners = false;
  std::string corners;
  bool has_center_mag = false;
  std::string center_mag;
};

bool ppar_blank(char c) { return c == ' ' || c == '\t'; }

bool ppar_mandel_type(const std::string &type) {
  std::string t;
  for (char c : type) t += char(std::tolower((unsigned char)c));
  return t == "mandel" || t == "mandelfp";
}

// Hands each line of the text to `take`, with backslash-continued lines joined; one line
// at a time, so that memory stays within a copy of the text.
template <typename F> bool ppar_each_logical_line(const char *text, F take) {
  char *copy = strdup(text);
  if (!copy) return false;
  char *cursor = copy;
  std::string pending;
  bool continuing = false;
  while (cursor) {
    const char *raw = parse_line(&cursor);
    if (continuing) {
      while (ppar_blank(*raw)) ++raw;
      pending += raw;
    } else {
      pending = raw;
    }
    size_t last = pending.find_last_not_of(" \t");
    continuing = last != std::string::npos && pending[last] == '\\';
    if (continuing) {
      pending.erase(last);
      continue;
    }
    take(pending);
  }
  if (continuing) take(pending);
  std::free(copy);
  return true;
}

bool ppar_entry_usable(const ppar_entry &e) {
  return (!e.typed || e.mandel) && (e.has_corners || e.has_center_mag);
}

}  // namespace

bool parse_ppar_entry(const char *text, parse_ppar_values *values) {
  if (!text || !values) return false;
  // Entries do not nest, so the first usable one is known when it closes; only the entry
  // being read is kept.
  ppar_entry current, outside;
  bool any_entry = false, in_entry = false, found = false;
  ppar_entry chosen;
  auto close_entry = [&] {
    if (!found && ppar_entry_usable(current)) {
      chosen = current;
      found = true;
    }
    current = ppar_entry();
  };
  bool read = ppar_each_logical_line(text, [&](const std::string &line) {
    if (found) return;
    // A semicolon starts a comment, except that a key at the very start of a line takes
    // the whole rest of the line as its value.
    size_t code_end = line.find(';');
    if (code_end == std::string::npos) code_end = line.size();
    size_t i = 0;
    while (i < code_end) {
      char c = line[i];
      if (ppar_blank(c)) {
        ++i;
        continue;
      }
      if (c == '{') {
        any_entry = true;
        in_entry = true;
        ++i;
        continue;
      }
      if (c == '}') {
        if (in_entry) close_entry();
        in_entry = false;
        ++i;
        continue;
      }
      size_t j = i;
      while (j < code_end && !ppar_blank(line[j]) && line[j] != '{' && line[j] != '}') ++j;
      const char *eqp = static_cast<const char *>(std::memchr(line.data() + i, '=', j - i));
      if (eqp) {
        size_t eq = size_t(eqp - line.data());
        std::string key = line.substr(i, eq - i);
        ppar_entry &e = in_entry ? current : outside;
        if (key == "type" && !e.typed) {
          e.typed = true;
          e.mandel = ppar_mandel_type(line.substr(eq + 1, j - eq - 1));
        } else if (key == "corners" && !e.has_corners) {
          e.has_corners = true;
          e.corners = i == 0 ? line.substr(eq + 1) : line.substr(eq + 1, j - eq - 1);
        } else if (key == "center-mag" && !e.has_center_mag) {
          e.has_center_mag = true;
          e.center_mag = i == 0 ? line.substr(eq + 1) : line.substr(eq + 1, j - eq - 1);
        }
      }
      i = j;
    }
  });
  if (!read) return false;
  if (in_entry) close_entry();
  if (!any_entry) {
    // A text without entries is read as one entry whatever its type.
    found = outside.has_corners || outside.has_center_mag;
    chosen = outside;
  }
  if (!found) return false;
  values->has_corners = chosen.has_corners;
  values->corners = chosen.corners;
  values->has_center_mag = chosen.has_center_mag;
  values->center_mag = chosen.center_mag;
  return true;
}

const char *parse_key_value(const char *line, const char *key) {
  // Most lines fail at the first byte; spare them the full comparison.
  if (line[0] != key[0]) return nullptr;
  size_t n = std::strlen(key);
  return std::strncmp(line, key, n) == 0 ? line + n : nullptr;
}

double parse_leading_double(const char *text) {
  const char *s = text;
  while (std::isspace((unsigned char)*s)) ++s;
  const char *start = s;
  if (*s == '+' || *s == '-') ++s;
  size_t digits = 0;
  while (std::isdigit((unsigned char)*s)) ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (std::isdigit((unsigned char)*s)) ++s, ++digits;
  }
  if (digits == 0) return 0;
  if (*s == 'e' || *s == 'E') {
    const char *e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (std::isdigit((unsigned char)*e)) {
      while (std::isdigit((unsigned char)*e)) ++e;
      s = e;
    }
  }
  // strtod on exactly the decimal part, so that hexadecimal, "inf" and "nan" never count.
  std::string number(start, s);
  return std::strtod(number.c_str(), nullptr);
}
