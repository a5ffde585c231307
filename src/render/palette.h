#pragma once
// Colour gradients for the escape count: the built-in ones and GIMP gradient files (.ggr).
// No OpenGL here; the colouring pass uploads a gradient's samples as a texture.

#include <string>
#include <vector>

// Samples of one turn of a gradient; the colouring filters linearly between them.
constexpr int palette_samples = 1024;

struct palette {
  std::string name;        // a built-in's name, or the file it was read from
  std::vector<float> rgb;  // palette_samples colours, three floats each, 0 to 1
};

// The colouring's settings beyond the distance-estimate grey: a gradient (none: every
// escaped pixel white, the default look) turned once every `scale` iterations and shifted
// by `offset` turns, and the colour of pixels that did not escape.
struct palette_settings {
  const palette *gradient;  // not owned
  double scale;
  double offset;
  float interior[3];
};

// The defaults: no gradient, one turn every 64 iterations, orange interior.
void palette_settings_default(palette_settings *s);
// Whether anything differs from the defaults (the metadata then records the settings).
bool palette_settings_changed(const palette_settings *s);

int palette_builtin_count();
// Built-in gradients in the order the window's key cycles them; the first, "grey", is
// white throughout and gives the default look.
const palette *palette_builtin(int index);
// The built-in of that name, or null.
const palette *palette_builtin_named(const char *name);
// The index of a built-in after `p` in the cycle (a gradient from a file, or none, counts
// as "grey"); `step` is +1 or -1.
int palette_builtin_next(const palette *p, int step);

// Reads the text of a GIMP gradient file into `out` (its name set to `name`). False, with
// `error` saying what is wrong and on which line, when it is not a well-formed gradient.
bool palette_read_ggr(const char *text, const char *name, palette *out, std::string *error);

// A built-in by name, else a gradient file at that path; false, with `error` saying why,
// when neither serves.
bool palette_load(const char *name_or_path, palette *out, std::string *error);

// Reads "R,G,B" (each 0 to 1) or "#rrggbb"; false for anything else.
bool palette_read_colour(const char *text, float rgb[3]);
