#pragma once
// The OpenGL scalar types that module records hold, without the loader's header, so
// these records can be declared wherever the windowing library's header came first.
// Repeating a typedef of the same type is allowed, so this agrees with GL/glew.h.

#include <cstddef>

typedef unsigned int GLuint;
typedef int GLint;
typedef unsigned int GLenum;
typedef int GLsizei;
typedef ptrdiff_t GLsizeiptr;

// The texture units the passes bind their textures to and their samplers read from.
enum texture_unit_t {
  texture_unit_rgb = 0,           // colour image
  texture_unit_ida = 1,           // iteration count, distance estimate, angle per pixel
  texture_unit_fill = 2,          // fill texture of a slice
  texture_unit_orbit = 3,         // perturbation reference orbit
  texture_unit_slice_number = 4,  // slice table: number of each pixel's slice
  texture_unit_slice_coords = 5,  // slice table: coordinates of each slice
  texture_unit_bla = 6,           // perturbation: bilinear approximation table, heads
  texture_unit_palette = 7,       // colouring: the gradient's samples
  texture_unit_preview = 8,       // the picture last shown, for the preview of a new view
  texture_unit_bla_parts = 9,     // perturbation: bilinear approximation table, A and B
};
