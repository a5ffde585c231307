#pragma once
// Perturbation: coordinate records of a slice to perturbed point records (offset from
// the reference). The slice start and cycle that use it are the render engine's
// (render/render_fpxx.cpp).

#include <mpfr.h>

#include "platform/gl_types.h"

struct cancel;
struct fpxx_approx;

struct fpxx_init {
  // Later passes: the glitched points of the source, their ida entries reset.
  GLuint program;
  // The first pass: every point, whose ida entry still reads "not escaped" since the fill
  // pass cleared it; no geometry or fragment stage.
  GLuint program_every;
  GLuint vao;  // no attributes: the records are read from the fill texture
};

extern const char *const fpxx_init_varyings[5];

void fpxx_init_begin(fpxx_init *s);
void fpxx_init_end(fpxx_init *s);
// Reads the coordinate records from the fill texture, which the caller binds on
// texture_unit_fill of each context that runs the pass, writes the starting point
// records of the pixels to compute in this pass, evaluated from the series (its skip and
// its coefficients as doubles), and resets their ida entries through the bound
// framebuffer; *active_count receives their number. Where the coefficients do not fit
// doubles only the offsets of the records count: the processor evaluates the rest
// (fpxx_approx_records).
struct fpxx_init_desc {
  GLuint points;  // out: point records
  GLuint query;
  int pass, width, height;  // width, height: the slice's
  const mpfr_t *centerx, *centery, *radius;
  const mpfr_t *refx, *refy;  // the reference the points are offsets from
  const fpxx_approx *series;  // its coefficients for this reference
};

// The pass in parts: the uniforms (of both programs), then points [first, first + count)
// of the slice, whose records go to `points` from record `first` on, in pass `pass`;
// returns how many. Another context's build of the pass takes the uniform values of the
// main context's.
void fpxx_init_start(fpxx_init *s, const fpxx_init_desc *d);
GLuint fpxx_init_range(fpxx_init *s, int pass, GLuint first, GLuint count, GLuint points,
                       GLuint query);

// What the first reference search found out about a view as a whole.
enum fpxx_view {
  fpxx_view_ordinary = 0,  // pixels are iterated
  fpxx_view_interior = 1,  // the view lies well inside the component of its reference
  fpxx_view_too_deep = 2,  // pixel offsets underflow doubles: nothing can be iterated
};

// The first reference of a view: the nucleus of the lowest-period component around the
// view centre, or the point half a pixel off the centre when there is none (and, without
// a search, for a view too deep to iterate). x and y are (re)initialised by the callee.
// The largest |c - ref| over the image, times 2^scale: the view's half-diagonal plus the
// distance of the reference from the centre.
double fpxx_offset_bound(int width, int height, const mpfr_t centerx, const mpfr_t centery,
                         const mpfr_t radius, const mpfr_t refx, const mpfr_t refy, int scale);
// Gives up when `stop` says so (stop->raised is then set and x, y are not a reference).
// `before_search`, when given, is called with the view's own point of an ordinary view
// before the search, which keeps that point when it finds no component: work on it may
// start meanwhile.
struct fpxx_reference_hook {
  void (*f)(void *user, mpfr_srcptr x, mpfr_srcptr y);
  void *user;
};
fpxx_view fpxx_first_reference(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                               const mpfr_t centery, const mpfr_t radius,
                               cancel *stop = nullptr,
                               const fpxx_reference_hook *before_search = nullptr);

// The most period x bits that a Newton step of the first reference's size search may
// cost (about a tenth of a second here); past it the size is estimated. The views a
// user reaches in a few minutes of zooming stay below it.
constexpr long long fpxx_reference_max_work = 1LL << 24;

