#pragma once
// Loading a view from a parameter file.

#include <string>
#include <utility>
#include <vector>

#include <mpfr.h>

#include "platform/view.h"

// The whole file with one zero byte after it, or null (also for an empty file, and for
// anything that is not a regular file); `reason`, when given, then says why.
// The caller releases the buffer with free().
char *load_file(const char *filename, int *length, const char **reason = nullptr);

// Cuts the text at the next separator: returns the token and moves the cursor past the
// separator, or returns the rest and sets the cursor to null. Null when there is nothing left.
char *parse_separator(char **source, char separator);

// Bits that hold every digit of a decimal number's text, and a double's worth more, so
// that the difference of two numbers that agree in all but their last digits is exact to
// a double: at least 53 and at most precision_max.
mpfr_prec_t precision_for_digits(const char *text);

// The next line, ended by a line feed, a carriage return or both, without a leading
// UTF-8 byte-order mark.
char *parse_line(char **source);

// Tries every format in turn; true at the first that yields a usable view.
bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// The readers, in the order parse() tries them: each takes the view from one format and
// returns false on anything it does not recognise.
// View from the comment header of a PPM image written by this program.
bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the Software and Title text chunks of a PNG image made from our images.
bool parse_png(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the fractal-information record of a Fractint GIF image (double precision).
bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from this program's own three-line text: "re +", "im i", "radius @".
bool parse_aq(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the corners= value of a Fractint-style parameter file.
bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the center-mag= value of a Fractint-style parameter file.
bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the "Re: ", "Im: " and "Zoom: " lines of a key-value text.
bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the "r=", "i=" and "s=" lines of a key-value text.
bool parse_sft(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the "xmin ", "xmax ", "ymax ", "aspect " and "precision " lines.
bool parse_mdz_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the "cx ", "cy ", "size " and "aspect " lines.
bool parse_mdz_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
// View from the "view.real", "view.imag" and "view.radius" string attributes of an
// OpenEXR image of this program.
bool parse_exr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// The metadata entries of an image this program saved (PPM comments, PNG text chunks,
// OpenEXR string attributes), in file order; empty for any other file.
std::vector<std::pair<std::string, std::string>> parse_saved_entries(const char *source,
                                                                     int length);

// Loads, parses and logs the outcome.
bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Shared by the text readers.

// A zero-terminated copy of the first `length` bytes, cut at the first zero byte.
char *parse_text_copy(const char *source, int length);

// Converts a decimal number that makes up the whole text (white space around it aside);
// false for anything else, an empty text included.
bool parse_number(mpfr_t x, const char *text);

// With the radius already in cz: fails unless it is valid, otherwise gives the centre the
// precision the radius needs and converts it from the two texts, each of which must be a
// number.
bool parse_centre_for_radius(const char *sx, const char *sy, mpfr_t cx, mpfr_t cy,
                             const mpfr_t cz);

// Converts the radius text at 53 bits, then the centre as above.
bool parse_view_texts(const char *sx, const char *sy, const char *sz, mpfr_t cx, mpfr_t cy,
                      mpfr_t cz);

// The value text when the line begins with the key (exact case), else null.
const char *parse_key_value(const char *line, const char *key);

// The longest leading part that forms a decimal floating-point number (leading white space,
// sign, digits with an optional point, optional exponent) as a double; 0 when there is none.
double parse_leading_double(const char *text);

// The values that the Fractint-style readers need from one parameter entry.
struct parse_ppar_values {
  bool has_corners;
  std::string corners;
  bool has_center_mag;
  std::string center_mag;
};

// Picks the entry to read from a Fractint-style parameter text: the first Mandelbrot entry
// (or entry without a type) that holds corners= or center-mag=; a text without any
// "name { ... }" entry is read as one entry whatever its type. Within the entry the first
// occurrence of each key counts. False when there is no such entry.
bool parse_ppar_entry(const char *text, parse_ppar_values *values);
