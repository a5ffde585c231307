#pragma once
// Shared helpers of the render engine: process-wide flags, the debug build's OpenGL
// error check, and the pixel/plane arithmetic used by method choice, interaction,
// tiling and reference selection.

#include <mpfr.h>

// Set by the program driver before any shader is built.
extern bool DE;    // distance estimation on
extern bool FP64;  // an OpenGL 4.1 core context was obtained
extern bool WINDOW;  // a window shows the image (false for a surfaceless context)

extern int opengl_error_printout_count;
void opengl_check_error(const char *function, const char *file, int line);
// Whether OpenGL ran out of memory since the last call: reads every pending error (the
// debug build's checks note the ones they read). Allocations that can fail ask this.
bool opengl_take_out_of_memory();

// Place `D;` after each OpenGL call in the graphics modules.
#ifdef AQ_DEBUG
#define D opengl_check_error(__func__, __FILE__, __LINE__)
#else
#define D ((void)0)
#endif

inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }

// Mantissa bits that separate neighbouring pixels at this radius and image height.
int pxbits(const mpfr_t radius, double height);

// Point of the complex plane at pixel position (i, j), counted from the top-left
// corner; x and y get 8 bits more than the centre's precision.
void pixel_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                      const mpfr_t centery, const mpfr_t radius, double i, double j);
