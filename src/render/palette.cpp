/*
 * Brings gradients from several sources into one form, a table of palette_samples RGB colours.
 * Built-ins come from stop lists or a hue sweep and are made once, on first use; file gradients
 * are parsed into segments, which ggr_colour then evaluates at each sample. palette_load ties
 * these together: it tries the built-in names first, then reads a file and hands its text to
 * palette_read_ggr. Built-ins are passed around as pointers into one shared list, and
 * palette_builtin_next recognises them by address.
 */
#include "render/palette.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

// A position in the turn and a colour of 0 to 255 per channel; sample_stops needs stops in rising
// order of position.
struct stop {
  double at;
  int r, g, b;
};

// Stops from 0 to 1; the last one wraps round to the first, so every gradient is one
// seamless turn.
std::vector<float> sample_stops(const stop *stops, int n) {
  std::vector<float> rgb(size_t(palette_samples) * 3);
  for (int k = 0; k < palette_samples; ++k) {
    // Samples sit at texel centres: k = 0 at 0.5 / 1024, k = 1023 at 1023.5 / 1024, equally far
    // from the seam.
    double x = (k + 0.5) / palette_samples;
    int i = 0;
    while (i + 1 < n && stops[i + 1].at <= x) ++i;
    const stop &a = stops[i];
    const stop &b = i + 1 < n ? stops[i + 1] : stops[0];
    // Past the last stop the segment runs on to the first stop one turn later. In classic the last
    // stop is at 0.8575 and end is 1.0, so x = 0.92875 gives f = 0.5, halfway back to the first
    // colour. A single stop blends with itself and stays constant.
    double end = i + 1 < n ? b.at : 1.0 + stops[0].at;
    double f = end > a.at ? (x - a.at) / (end - a.at) : 0.0;
    // eased, so that no stop shows as a crease
    f = f * f * (3 - 2 * f);
    rgb[size_t(k) * 3 + 0] = float((a.r + (b.r - a.r) * f) / 255.0);
    rgb[size_t(k) * 3 + 1] = float((a.g + (b.g - a.g) * f) / 255.0);
    rgb[size_t(k) * 3 + 2] = float((a.b + (b.b - a.b) * f) / 255.0);
  }
  return rgb;
}

// h is in turns and may lie outside 0 to 1, as ggr_colour can pass it. h = 0.5 with s = v = 1
// gives i = 3, f = 0 and the row {p, q, v}, which is {0, 1, 1}.
void hsv_to_rgb(double h, double s, double v, double rgb[3]) {
  h = (h - std::floor(h)) * 6;
  // A tiny negative hue can round to a whole turn, making h 6 here; % 6 brings that back to row 0.
  int i = int(h) % 6;
  double f = h - std::floor(h), p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  for (int c = 0; c < 3; ++c) rgb[c] = table[i][c];
}

void rgb_to_hsv(const double rgb[3], double hsv[3]) {
  double mx = std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
  double mn = std::fmin(rgb[0], std::fmin(rgb[1], rgb[2]));
  double d = mx - mn, h = 0;
  if (d > 0) {
    // Adding 6 before fmod keeps hues just below red positive: {1, 0, 1} gives -1 + 6 = 5, so a
    // hue of 5/6. Greys have d = 0 and keep hue 0.
    if (mx == rgb[0]) h = std::fmod((rgb[1] - rgb[2]) / d + 6, 6);
    else if (mx == rgb[1]) h = (rgb[2] - rgb[0]) / d + 2;
    else h = (rgb[0] - rgb[1]) / d + 4;
  }
  hsv[0] = h / 6;
  hsv[1] = mx > 0 ? d / mx : 0;
  hsv[2] = mx;
}

// The order here is the index order, and grey has to stay first: palette_builtin_next falls back
// on index 0. Each count passed to sample_stops must match its array.
std::vector<palette> make_builtins() {
  static const stop grey[] = {{0, 255, 255, 255}};
  // deep blue through white to orange and near black
  static const stop classic[] = {{0.0, 0, 7, 100},      {0.16, 32, 107, 203}, {0.42, 237, 255, 255},
                                 {0.6425, 255, 170, 0}, {0.8575, 0, 2, 0}};
  static const stop fire[] = {{0.0, 0, 0, 0},       {0.3, 190, 20, 0},    {0.55, 255, 120, 0},
                              {0.75, 255, 220, 60}, {0.88, 255, 255, 230}};
  static const stop ice[] = {{0.0, 0, 0, 30},       {0.3, 0, 60, 160},    {0.6, 80, 200, 255},
                             {0.8, 255, 255, 255}};
  std::vector<palette> all;
  all.push_back({"grey", sample_stops(grey, 1)});
  all.push_back({"classic", sample_stops(classic, 5)});
  all.push_back({"fire", sample_stops(fire, 5)});
  all.push_back({"ice", sample_stops(ice, 4)});
  palette rainbow{"rainbow", std::vector<float>(size_t(palette_samples) * 3)};
  for (int k = 0; k < palette_samples; ++k) {
    double c[3];
    hsv_to_rgb((k + 0.5) / palette_samples, 0.85, 1.0, c);
    for (int j = 0; j < 3; ++j) rainbow.rgb[size_t(k) * 3 + j] = float(c[j]);
  }
  all.push_back(rainbow);
  return all;
}

// Built on the first call and not changed afterwards, so pointers to its elements stay valid until
// the program exits.
const std::vector<palette> &builtins() {
  static const std::vector<palette> all = make_builtins();
  return all;
}

// One segment of a GIMP gradient: positions, end colours, blending and colouring kinds.
struct ggr_segment {
  double left, middle, right;
  double c0[4], c1[4];
  int blend, colouring;
};

// GIMP's blending functions: how far across the segment's colours position x lies.
double ggr_factor(const ggr_segment &s, double x) {
  // A segment of no length keeps pos and middle at 0.5, which avoids dividing by zero.
  double length = s.right - s.left, pos = 0.5, middle = 0.5;
  if (length > 1e-10) {
    pos = (x - s.left) / length;
    middle = (s.middle - s.left) / length;
  }
  // Two straight pieces that meet at 0.5 when p reaches middle. With middle = 0.25, p = 0.125
  // gives 0.25 and p = 0.625 gives 0.75. The tests against 1e-10 cover a middle lying on either
  // edge.
  auto linear = [&](double p) {
    if (p <= middle) return middle < 1e-10 ? 0.0 : 0.5 * p / middle;
    return 1 - middle < 1e-10 ? 1.0 : 0.5 + 0.5 * (p - middle) / (1 - middle);
  };
  switch (s.blend) {
  // The exponent is chosen so that pos = middle yields 0.5: middle = 0.25 gives exponent 0.5, and
  // 0.25 to that power is 0.5.
  case 1: return std::pow(pos, std::log(0.5) / std::log(std::fmax(middle, 1e-10)));
  case 2: return (std::sin(-M_PI / 2 + M_PI * linear(pos)) + 1) / 2;
  // A quarter circle, steep at first and then flat: halfway gives about 0.866. Case 4 is its
  // mirror image and gives about 0.134.
  case 3: {
    double f = linear(pos) - 1;
    return std::sqrt(std::fmax(0.0, 1 - f * f));
  }
  case 4: {
    double f = linear(pos);
    return 1 - std::sqrt(std::fmax(0.0, 1 - f * f));
  }
  case 5: return pos >= middle ? 1.0 : 0.0;
  default: return linear(pos);
  }
}

void ggr_colour(const ggr_segment &s, double x, double rgb[3]) {
  double f = ggr_factor(s, x);
  if (s.colouring == 0) {
    for (int c = 0; c < 3; ++c) rgb[c] = s.c0[c] + (s.c1[c] - s.c0[c]) * f;
    return;
  }
  double a[3], b[3];
  rgb_to_hsv(s.c0, a);
  rgb_to_hsv(s.c1, b);
  // 1: hue counter-clockwise (upwards), 2: clockwise (downwards)
  if (s.colouring == 1 && b[0] < a[0]) b[0] += 1;
  // Shifting one end by a whole turn makes the straight blend run the requested way. For kind 1
  // from hue 0.9 to 0.1, b becomes 1.1 and the midpoint 1.0, which hsv_to_rgb wraps to 0.
  if (s.colouring == 2 && b[0] > a[0]) b[0] -= 1;
  hsv_to_rgb(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, rgb);
}

bool ggr_fail(std::string *error, int line, const char *what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// The next line of the text, without its line end; false at the end.
bool next_line(const char **text, std::string *line) {
  // A line end closing the text does not produce one more empty line, whereas an empty line in the
  // middle is returned as such.
  if (!**text) return false;
  const char *end = std::strchr(*text, '\n');
  size_t n = end ? size_t(end - *text) : std::strlen(*text);
  line->assign(*text, n);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  *text += end ? n + 1 : n;
  return true;
}

}  // namespace

void palette_settings_default(palette_settings *s) {
  s->gradient = nullptr;
  s->scale = 64;
  s->offset = 0;
  s->interior[0] = 1.0f;
  s->interior[1] = 0.7f;
  s->interior[2] = 0.0f;
}

// A gradient of whatever kind counts as a change, even the built-in grey that looks like the
// default.
bool palette_settings_changed(const palette_settings *s) {
  palette_settings d;
  palette_settings_default(&d);
  return s->gradient || s->scale != d.scale || s->offset != d.offset ||
         std::memcmp(s->interior, d.interior, sizeof(d.interior)) != 0;
}

int palette_builtin_count() { return int(builtins().size()); }

const palette *palette_builtin(int index) {
  const auto &all = builtins();
  return index >= 0 && size_t(index) < all.size() ? &all[size_t(index)] : nullptr;
}

const palette *palette_builtin_named(const char *name) {
  for (const palette &p : builtins())
    if (p.name == name) return &p;
  return nullptr;
}

int palette_builtin_next(const palette *p, int step) {
  int n = palette_builtin_count(), at = 0;
  for (int k = 0; k < n; ++k)
    if (palette_builtin(k) == p) at = k;
  // In C++ a negative left operand gives a negative remainder, so n is added: from index 0 of 5,
  // step -1 gives -1, then 4.
  return ((at + step) % n + n) % n;
}

// out is left untouched until every segment has passed its checks, so a failure keeps its old
// contents. error may be null here.
bool palette_read_ggr(const char *text, const char *name, palette *out, std::string *error) {
  std::string line;
  int number = 1;
  if (!next_line(&text, &line) || line != "GIMP Gradient")
    return ggr_fail(error, 1, "not a GIMP gradient (first line must be \"GIMP Gradient\")");
  ++number;
  if (!next_line(&text, &line)) return ggr_fail(error, number, "no segment count");
  if (line.rfind("Name:", 0) == 0) {
    ++number;
    if (!next_line(&text, &line)) return ggr_fail(error, number, "no segment count");
  }
  char *end = nullptr;
  // Text after the number is ignored. A value too large for long comes back as LONG_MAX and fails
  // the upper limit.
  long count = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || count < 1 || count > 65536)
    return ggr_fail(error, number, "invalid segment count");
  std::vector<ggr_segment> segments;
  for (long k = 0; k < count; ++k) {
    ++number;
    if (!next_line(&text, &line)) return ggr_fail(error, number, "fewer segments than counted");
    ggr_segment s{};
    int left_kind = 0, right_kind = 0;
    int n = std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %d %d",
                        &s.left, &s.middle, &s.right, &s.c0[0], &s.c0[1], &s.c0[2], &s.c0[3],
                        &s.c1[0], &s.c1[1], &s.c1[2], &s.c1[3], &s.blend, &s.colouring,
                        &left_kind, &right_kind);
    // The last two numbers are optional as a pair and do not affect the colours; 14 means half a
    // pair.
    if (n != 13 && n != 15) return ggr_fail(error, number, "a segment needs 13 or 15 numbers");
    // Comparisons with NaN are false, so without this check a NaN position would pass the range
    // test below.
    bool finite = true;
    for (double v : {s.left, s.middle, s.right}) finite = finite && std::isfinite(v);
    for (int c = 0; c < 4; ++c) finite = finite && std::isfinite(s.c0[c]) && std::isfinite(s.c1[c]);
    if (!finite || s.left < 0 || s.right > 1 || s.left > s.middle || s.middle > s.right)
      return ggr_fail(error, number, "segment positions must be 0 <= left <= middle <= right <= 1");
    if (s.blend < 0 || s.blend > 5 || s.colouring < 0 || s.colouring > 2)
      return ggr_fail(error, number, "unknown blending or colouring kind");
    // The tolerance allows for positions rounded when written as decimals.
    if (!segments.empty() && std::fabs(s.left - segments.back().right) > 1e-6)
      return ggr_fail(error, number, "segment does not start where the one before ends");
    segments.push_back(s);
  }
  if (std::fabs(segments.front().left) > 1e-6 || std::fabs(segments.back().right - 1) > 1e-6)
    return ggr_fail(error, number, "segments must cover 0 to 1");
  out->name = name;
  out->rgb.assign(size_t(palette_samples) * 3, 0.0f);
  // Both the samples and the segments run in rising order, so at moves forward only and one walk
  // serves the whole table.
  size_t at = 0;
  for (int k = 0; k < palette_samples; ++k) {
    double x = (k + 0.5) / palette_samples, rgb[3];
    while (at + 1 < segments.size() && x > segments[at].right) ++at;
    ggr_colour(segments[at], x, rgb);
    for (int c = 0; c < 3; ++c)
      out->rgb[size_t(k) * 3 + size_t(c)] = float(std::fmin(1.0, std::fmax(0.0, rgb[c])));
  }
  return true;
}

// A built-in name wins over a file of the same name. error must not be null here; a built-in
// leaves it unchanged.
bool palette_load(const char *name_or_path, palette *out, std::string *error) {
  if (const palette *p = palette_builtin_named(name_or_path)) {
    *out = *p;
    return true;
  }
  errno = 0;
  FILE *f = std::fopen(name_or_path, "rb");
  if (!f) {
    std::string names;
    // Each name brings a leading space, and names.c_str() + 1 skips the first of them.
    for (const palette &p : builtins()) names += " " + p.name;
    *error = std::string("neither a built-in gradient (") + (names.c_str() + 1) +
             ") nor a readable file: " + std::strerror(errno);
    return false;
  }
  // A gradient of 65536 segments of about 100 bytes each fits easily; more is no gradient.
  std::string text;
  char chunk[4096];
  size_t n;
  errno = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() < (size_t(16) << 20))
    text.append(chunk, n);
  // Taken before later calls can change errno; if the failed read set none, EIO stands in.
  int err = errno;
  bool read_error = std::ferror(f);
  std::fclose(f);
  *error = read_error ? std::strerror(err ? err : EIO) : "";
  // The parser takes a C string and would stop at the first zero byte, judging just the part
  // before it.
  if (text.find('\0') != std::string::npos) *error = "not a text file";
  return error->empty() && palette_read_ggr(text.c_str(), name_or_path, out, error);
}

// On false, rgb may already hold some of the new channels, so callers should not use it then.
bool palette_read_colour(const char *text, float rgb[3]) {
  if (text[0] == '#') {
    unsigned v = 0;
    int used = 0;
    // used must reach 6, so that a bad digit near the end is caught: "#12345g" stops at 5.
    // "#ff8000" gives 1, 128 / 255 and 0.
    if (std::strlen(text) != 7 || std::sscanf(text + 1, "%6x%n", &v, &used) != 1 || used != 6)
      return false;
    rgb[0] = float((v >> 16) & 255) / 255.0f;
    rgb[1] = float((v >> 8) & 255) / 255.0f;
    rgb[2] = float(v & 255) / 255.0f;
    return true;
  }
  double c[3];
  int used = 0;
  // %n does not count towards the result of 3; text[used] is then the first unread character, so
  // "1,0.5,0 " fails on its trailing space.
  if (std::sscanf(text, "%lf,%lf,%lf%n", &c[0], &c[1], &c[2], &used) != 3 || text[used]) return false;
  for (int k = 0; k < 3; ++k) {
    // Written as a negated range so that NaN is refused too.
    if (!(c[k] >= 0 && c[k] <= 1)) return false;
    rgb[k] = float(c[k]);
  }
  return true;
}
