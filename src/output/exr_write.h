#pragma once
// The raw data of a render as an OpenEXR image: single-part scanline, uncompressed,
// written by hand (the format's header is a short list of typed attributes).

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

enum exr_pixel_t {
  exr_pixel_half = 1,
  exr_pixel_float = 2,
};

// One channel: width x height values, top row first.
struct exr_channel {
  std::string name;
  exr_pixel_t type;
  std::vector<float> values;
};

// Writes the image with `channels` (any order; the file lists them sorted by name, as
// the format wants) and `attributes` as string attributes of the header. False when a
// write failed.
bool exr_write(FILE *file, int width, int height, std::vector<exr_channel> channels,
               const std::vector<std::pair<std::string, std::string>> &attributes);

// The half-precision bits of a float, rounded to nearest even.
unsigned short exr_half(float f);

// The raw data of a render as a file beside its colour image, one value a sample: the
// ida texture's four channels ("iterations", "distance" in pixels, "angle", "glitch";
// four floats a sample) as floats, the colour image (RGB bytes) in linear light as
// halves, both given bottom row first; the metadata `comment` ("# key value" lines) as
// string attributes. It appears under `name` (or a counted form of it) only when whole;
// false, logged, otherwise.
bool exr_save(const char *name, int width, int height, const std::vector<float> &ida,
              const std::vector<unsigned char> &rgb, const char *comment);
