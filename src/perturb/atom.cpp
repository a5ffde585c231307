#include "perturb/atom.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <thread>

#include "perturb/cancel.h"

// Both parts start as NaN and need a matching complex_clear.
void complex_init(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_init2(a.x, p);
  mpfr_init2(a.y, p);
}
void complex_clear(mpfr_complex &a) {
  mpfr_clear(a.x);
  mpfr_clear(a.y);
}
// Discards the value and leaves NaN; complex_prec_round is the one that keeps it.
void complex_set_prec(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_set_prec(a.x, p);
  mpfr_set_prec(a.y, p);
}
void complex_prec_round(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_prec_round(a.x, p, MPFR_RNDN);
  mpfr_prec_round(a.y, p, MPFR_RNDN);
}
void complex_set(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_set(r.x, a.x, MPFR_RNDN);
  mpfr_set(r.y, a.y, MPFR_RNDN);
}
void complex_set_si(mpfr_complex &r, long re) {
  mpfr_set_si(r.x, re, MPFR_RNDN);
  mpfr_set_ui(r.y, 0, MPFR_RNDN);
}
void complex_set_d(mpfr_complex &r, double re, double im) {
  mpfr_set_d(r.x, re, MPFR_RNDN);
  mpfr_set_d(r.y, im, MPFR_RNDN);
}
void complex_get_d(double out[2], const mpfr_complex &a) {
  out[0] = mpfr_get_d(a.x, MPFR_RNDN);
  out[1] = mpfr_get_d(a.y, MPFR_RNDN);
}
void complex_add(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_add(r.x, a.x, b.x, MPFR_RNDN);
  mpfr_add(r.y, a.y, b.y, MPFR_RNDN);
}
void complex_sub(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_sub(r.x, a.x, b.x, MPFR_RNDN);
  mpfr_sub(r.y, a.y, b.y, MPFR_RNDN);
}
void complex_add_si(mpfr_complex &r, const mpfr_complex &a, long b) {
  mpfr_add_si(r.x, a.x, b, MPFR_RNDN);
  mpfr_set(r.y, a.y, MPFR_RNDN);
}
void complex_mul_2(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_mul_2ui(r.x, a.x, 1, MPFR_RNDN);
  mpfr_mul_2ui(r.y, a.y, 1, MPFR_RNDN);
}
// r must be neither a nor b: its real part is written before the imaginary part reads the
// operands.
void complex_mul(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_fmms(r.x, a.x, b.x, a.y, b.y, MPFR_RNDN);
  mpfr_fmma(r.y, a.x, b.y, a.y, b.x, MPFR_RNDN);
}
// r must not be a, for the same reason as in complex_mul.
void complex_sqr(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_fmms(r.x, a.x, a.x, a.y, a.y, MPFR_RNDN);
  mpfr_mul(r.y, a.x, a.y, MPFR_RNDN);
  mpfr_mul_2ui(r.y, r.y, 1, MPFR_RNDN);
}
// Multiplies by the conjugate of b and divides by its squared modulus, kept in the scratch m. r
// must be neither operand. A zero b gives 0/0, so both parts become NaN.
void complex_div(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b, mpfr_t m) {
  mpfr_fmma(m, b.x, b.x, b.y, b.y, MPFR_RNDN);
  mpfr_fmma(r.x, a.x, b.x, a.y, b.y, MPFR_RNDN);
  mpfr_fmms(r.y, a.y, b.x, a.x, b.y, MPFR_RNDN);
  mpfr_div(r.x, r.x, m, MPFR_RNDN);
  mpfr_div(r.y, r.y, m, MPFR_RNDN);
}
// The squared modulus; callers take the root themselves.
void complex_norm(mpfr_t r, const mpfr_complex &a) { mpfr_fmma(r, a.x, a.x, a.y, a.y, MPFR_RNDN); }
void complex_swap(mpfr_complex &a, mpfr_complex &b) {
  mpfr_swap(a.x, b.x);
  mpfr_swap(a.y, b.y);
}

namespace {

// -1, 0, +1; 0 for NaN (mpfr_sgn would raise the erange flag).
int sgn(const mpfr_t v) { return mpfr_nan_p(v) ? 0 : mpfr_sgn(v); }

// u' and u agree when their difference, at P bits, vanishes against 1.
bool agree(const mpfr_t u1, const mpfr_t u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  mpfr_set_prec(a, P);
  mpfr_set_prec(b, P);
  mpfr_set(a, u1, MPFR_RNDN);
  mpfr_set(b, u, MPFR_RNDN);
  mpfr_sub(a, a, b, MPFR_RNDN);
  // Adding 1 rounds off what is too small to show beside it: at 32 bits a difference of 2^-40
  // vanishes and leaves zero, while 2^-20 survives. A NaN difference is not zero, so it counts as
  // disagreement.
  mpfr_add_ui(a, a, 1, MPFR_RNDN);
  mpfr_sub_ui(a, a, 1, MPFR_RNDN);
  return mpfr_zero_p(a);
}

bool cm_agree(const mpfr_complex &u1, const mpfr_complex &u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  bool re = agree(u1.x, u.x, P, a, b);
  bool im = agree(u1.y, u.y, P, a, b);
  return re && im;
}

// (nx, ny) <- z^2 + c for one corner of the box, z = (zx, zy).
void box_step(mpfr_t nx, mpfr_t ny, const mpfr_t zx, const mpfr_t zy, const mpfr_t cx,
              const mpfr_t cy) {
  mpfr_fmms(nx, zx, zx, zy, zy, MPFR_RNDN);
  mpfr_mul(ny, zx, zy, MPFR_RNDN);
  mpfr_mul_2ui(ny, ny, 1, MPFR_RNDN);
  mpfr_add(ny, ny, cy, MPFR_RNDN);
  mpfr_add(nx, nx, cx, MPFR_RNDN);
}

// Beyond this the working precision no longer doubles: a size that stays unresolved
// this far is degenerate, not small.
constexpr mpfr_prec_t muatom_max_bits = mpfr_prec_t(1) << 24;

// Iterations between two questions to a cancel record.
constexpr int atom_cancel_every = 16;

// A size this many bits below the working precision's resolution is beyond the bond
// stage: its Newton steps are rounding noise and run out of steps without converging.
constexpr long muatom_unresolved_bits = 24;

// A bond point lies within about the size estimate of its nucleus: 0.75 of it for a
// cardioid, 0.5 for a disc. Newton steps at a precision that does not resolve the
// component can settle on a point of no component instead (1.8e-12 from a period 3019
// nucleus whose estimate is 1e-26, at 72 bits): that is no size of this one.
bool bond_fits_estimate(const mpfr_t bond, const mpfr_t estimate) {
  if (!mpfr_regular_p(estimate) || !mpfr_number_p(bond)) return true;
  return mpfr_cmp_d(bond, 4 * mpfr_get_d(estimate, MPFR_RNDN)) <= 0 &&
         mpfr_cmp_d(bond, mpfr_get_d(estimate, MPFR_RNDN) / 16) >= 0;
}

// A null record never stops a loop; otherwise it is asked only when i is a multiple of 16.
bool atom_stopped(cancel *stop, long i) {
  return stop && i % atom_cancel_every == 0 && cancel_raised(stop);
}

// The period search iterates its four corners on four helper threads, each running a
// chunk of periods ahead and keeping every period's values, while the calling thread
// tests the chunks' periods in order. A lockstep of the corners, a period at a time,
// costs more in waiting than it saves.
constexpr int box_corners = 4;
// The first chunk; chunks double from there, once the helpers iterate, up to the largest,
// a corner's values for which stay within the cache of its core.
constexpr unsigned box_chunk_first = 64;
constexpr unsigned box_chunk_periods = 4096;
constexpr size_t box_corner_bytes = size_t(512) << 10;
// The calling thread iterates the corners alone, a period at a time, for about as long
// as starting the helpers takes: views that find a low period are done before they
// would be of use.
constexpr double box_alone_seconds = 250e-6;
// A corner's first chunk on its own thread takes about this long, by the pace the calling
// thread had alone: long against the wake-ups between chunks, short against the search.
constexpr double box_chunk_seconds = 100e-6;
// Each corner writes its chunks into these in turn, so that it may run one chunk ahead of
// the tests.
constexpr int box_slots = 2;

struct box_chunk {
  unsigned long long first;  // its periods: [first, first + count)
  unsigned count;
};

struct box_corner {
  mpfr_t cx, cy;  // the corner
  mpfr_t zx, zy;  // its value at the period before the chunk it is at
  mpfr_t nx, ny;  // the next, while the calling thread goes alone
  // The values at the periods of the chunk in each slot, initialised as far as a chunk
  // needed them by the thread that wrote it.
  __mpfr_struct *x[box_slots], *y[box_slots];
  // The signs of the imaginary parts, which the tests read first: while they agree no edge
  // crosses the real axis, and the values stay in the cache of the corner's thread.
  signed char *sign[box_slots];
  // The values' significands, in one block for each slot: no allocation while iterating.
  mp_limb_t *limbs[box_slots];
  unsigned ready[box_slots];
  unsigned filled[box_slots];  // values of the chunk written; fewer: the corner ended
  unsigned done;               // chunks written, under the search's lock
};

struct box_search {
  box_corner corner[box_corners];
  cancel *stop;
  unsigned long long last;  // the last period to test
  unsigned chunk_max;
  // No corner needs to reach this period: one escaped there, or the search is over.
  std::atomic<unsigned long long> limit;
  std::thread helpers[box_corners];
  std::mutex lock;
  std::condition_variable room;      // to the helpers: a chunk tested, or quit
  std::condition_variable progress;  // to the calling thread: a chunk written
  unsigned tested = 0;               // chunks tested
  bool go = false;                   // every helper has its thread
  bool quit = false;
};

unsigned box_chunk_max(mpfr_prec_t p) {
  const size_t period_bytes = box_slots * 2 * (sizeof(__mpfr_struct) + mpfr_custom_get_size(p));
  return unsigned(std::clamp<size_t>(box_corner_bytes / period_bytes, box_chunk_first,
                                     box_chunk_periods));
}

// The chunk after c: the same size while the calling thread is alone, so that it asks the
// clock often enough, doubling once the helpers iterate.
box_chunk box_chunk_next(const box_search *s, box_chunk c, bool helped) {
  box_chunk n = {c.first + c.count, helped ? std::min(c.count * 2, s->chunk_max) : c.count};
  if (n.first <= s->last)
    n.count = unsigned(std::min<unsigned long long>(n.count, s->last - n.first + 1));
  return n;
}

void box_search_lower(box_search *s, unsigned long long period) {
  unsigned long long at = s->limit.load();
  while (period < at && !s->limit.compare_exchange_weak(at, period)) {
  }
}

// Makes room for a chunk of `count` values in the corner's slot.
void box_corner_reserve(box_corner *o, int slot, unsigned count) {
  const mpfr_prec_t p = mpfr_get_prec(o->cx);
  const size_t limbs = mpfr_custom_get_size(p) / sizeof(mp_limb_t);
  for (unsigned &i = o->ready[slot]; i < count; ++i) {
    mp_limb_t *x = o->limbs[slot] + 2 * i * limbs, *y = x + limbs;
    mpfr_custom_init(x, p);
    mpfr_custom_init(y, p);
    mpfr_custom_init_set(&o->x[slot][i], MPFR_ZERO_KIND, 0, p, x);
    mpfr_custom_init_set(&o->y[slot][i], MPFR_ZERO_KIND, 0, p, y);
  }
}

// Whether the corners' values at the i-th period of the chunk in the slot surround the
// origin. While the imaginary parts' signs agree no edge crosses the axis.
bool box_surrounds(const box_search *s, int slot, unsigned i) {
  const box_corner *c = s->corner;
  const signed char sign = c[0].sign[slot][i];
  if (c[1].sign[slot][i] == sign && c[2].sign[slot][i] == sign && c[3].sign[slot][i] == sign)
    return false;
  return surrounds_origin(&c[0].x[slot][i], &c[0].y[slot][i], &c[1].x[slot][i],
                          &c[1].y[slot][i], &c[2].x[slot][i], &c[2].y[slot][i],
                          &c[3].x[slot][i], &c[3].y[slot][i]);
}

// A corner's thread, from chunk j on, until the corner ends or the search is over. It
// sees the cancel record raised, and the search's limit, every period; only the calling
// thread asks the record.
void box_helper_run(box_search *s, int k, unsigned j, box_chunk c) {
  box_corner *o = &s->corner[k];
  for (; c.first <= s->last; ++j, c = box_chunk_next(s, c, true)) {
    {
      std::unique_lock<std::mutex> hold(s->lock);
      s->room.wait(hold, [s, j] { return s->quit || (s->go && s->tested + box_slots > j); });
      if (s->quit) return;
    }
    const int slot = int(j % box_slots);
    box_corner_reserve(o, slot, c.count);
    __mpfr_struct *x = o->x[slot], *y = o->y[slot];
    unsigned i = 0;
    for (; i < c.count; ++i) {
      const unsigned long long period = c.first + i;
      if (period >= s->limit.load(std::memory_order_relaxed)) break;
      if (cancel_is_raised(s->stop)) {
        box_search_lower(s, period);
        break;
      }
      box_step(&x[i], &y[i], i ? &x[i - 1] : o->zx, i ? &y[i - 1] : o->zy, o->cx, o->cy);
      o->sign[slot][i] = (signed char)sgn(&y[i]);
      if (did_escaped(&x[i], &y[i])) {
        box_search_lower(s, period);
        break;
      }
    }
    if (i == c.count) {
      mpfr_set(o->zx, &x[i - 1], MPFR_RNDN);
      mpfr_set(o->zy, &y[i - 1], MPFR_RNDN);
    }
    {
      std::lock_guard<std::mutex> hold(s->lock);
      o->filled[slot] = i;
      o->done = j + 1;
    }
    s->progress.notify_one();
    if (i < c.count) return;
  }
}

// Ends the helpers that run once they have done with the chunk they are at.
void box_search_quit(box_search *s) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->quit = true;
  }
  s->room.notify_all();
  for (std::thread &t : s->helpers)
    if (t.joinable()) t.join();
}

// Starts the helpers at chunk j; false, with none left running and nothing written, when
// not every one of them could have a thread.
bool box_search_start(box_search *s, unsigned j, box_chunk c) {
  try {
    for (int k = 0; k < box_corners; ++k) s->helpers[k] = std::thread(box_helper_run, s, k, j, c);
  } catch (const std::system_error &) {
    box_search_quit(s);
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->go = true;
  }
  s->room.notify_all();
  return true;
}

bool box_search_written(const box_search *s, unsigned j) {
  for (const box_corner &o : s->corner)
    if (o.done <= j) return false;
  return true;
}

// Waits for every corner's chunk j, asking the cancel record meanwhile so that the
// helpers see it raised.
void box_search_wait(box_search *s, unsigned j) {
  std::unique_lock<std::mutex> hold(s->lock);
  while (!box_search_written(s, j)) {
    s->progress.wait_for(hold, std::chrono::duration<double>(cancel_interval));
    if (!box_search_written(s, j)) cancel_raised(s->stop);
  }
}

}  // namespace

// Tests each part against 1024 instead of the modulus, which saves the squaring; NaN and infinity
// count as escaped.
bool did_escaped(const mpfr_t x, const mpfr_t y) {
  if (!mpfr_number_p(x) || !mpfr_number_p(y)) return true;
  return mpfr_cmpabs_ui(x, 1024) >= 0 || mpfr_cmpabs_ui(y, 1024) >= 0;
}

// True when the segment from a to b meets the real axis to the right of the origin.
bool crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                                const mpfr_t by) {
  if (sgn(ay) == sgn(by)) return false;
  mpfr_prec_t p = mpfr_get_prec(ax);
  mpfr_t dx, dy, t;
  mpfr_inits2(p, dx, dy, t, (mpfr_ptr)nullptr);
  mpfr_sub(dx, bx, ax, MPFR_RNDN);
  mpfr_sub(dy, by, ay, MPFR_RNDN);
  int s = sgn(dy);
  // The crossing lies at t / dy, which is positive when both have the same sign. From (1, -1) to
  // (1, 1) dy is 2 and t is 2, a crossing; from (-1, -1) to (-1, 1) t is -2, none.
  mpfr_fmms(t, dy, ax, dx, ay, MPFR_RNDN);
  bool crosses = sgn(t) == s;
  mpfr_clears(dx, dy, t, (mpfr_ptr)nullptr);
  return crosses;
}

// Counts the edges that cross the positive real axis; an odd count puts the origin inside. The
// corners must come in order around the shape, as the last edge closes it from d to a.
bool surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                      const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy) {
  int n = int(crosses_positive_real_axis(ax, ay, bx, by)) +
          int(crosses_positive_real_axis(bx, by, cx, cy)) +
          int(crosses_positive_real_axis(cx, cy, dx, dy)) +
          int(crosses_positive_real_axis(dx, dy, ax, ay));
  return n & 1;
}

unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod,
                   cancel *stop) {
  const auto start = std::chrono::steady_clock::now();
  const mpfr_prec_t p = mpfr_get_prec(cx);
  box_search search;
  box_search *s = &search;
  s->stop = stop;
  s->last = maxperiod;
  s->chunk_max = box_chunk_max(p);
  s->limit = s->last + 1;
  // corners a, b, c, d counter-clockwise from the lower left
  box_corner *c = s->corner;
  for (box_corner &o : s->corner) {
    mpfr_inits2(p, o.cx, o.cy, o.zx, o.zy, o.nx, o.ny, (mpfr_ptr) nullptr);
    mpfr_set_ui(o.zx, 0, MPFR_RNDN);
    mpfr_set_ui(o.zy, 0, MPFR_RNDN);
    for (int slot = 0; slot < box_slots; ++slot) {
      o.x[slot] = new __mpfr_struct[s->chunk_max];
      o.y[slot] = new __mpfr_struct[s->chunk_max];
      o.sign[slot] = new signed char[s->chunk_max];
      o.limbs[slot] = new mp_limb_t[2 * size_t(s->chunk_max) * mpfr_custom_get_size(p) /
                                    sizeof(mp_limb_t)];
      o.ready[slot] = o.filled[slot] = 0;
    }
    o.done = 0;
  }
  mpfr_sub(c[0].cx, cx, r, MPFR_RNDN);
  mpfr_sub(c[0].cy, cy, r, MPFR_RNDN);
  mpfr_add(c[1].cx, cx, r, MPFR_RNDN);
  mpfr_sub(c[1].cy, cy, r, MPFR_RNDN);
  mpfr_add(c[2].cx, cx, r, MPFR_RNDN);
  mpfr_add(c[2].cy, cy, r, MPFR_RNDN);
  mpfr_sub(c[3].cx, cx, r, MPFR_RNDN);
  mpfr_add(c[3].cy, cy, r, MPFR_RNDN);
  unsigned result = 0;
  bool helped = false, threadless = false;
  box_chunk chunk = {1, unsigned(std::min<unsigned long long>(box_chunk_first, s->last))};
  for (unsigned j = 0; chunk.first <= s->last; ++j, chunk = box_chunk_next(s, chunk, helped)) {
    const double alone =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!helped && !threadless && alone >= box_alone_seconds) {
      // Periods a second the calling thread went alone, for all four corners.
      const double pace = double(chunk.first - 1) / alone;
      const double periods = std::clamp(box_chunk_seconds * box_corners * pace,
                                        double(box_chunk_first), double(s->chunk_max));
      chunk.count = unsigned(std::min(periods, double(s->last - chunk.first + 1)));
      // Without threads the calling thread goes on alone.
      helped = box_search_start(s, j, chunk);
      threadless = !helped;
    }
    const int slot = int(j % box_slots);
    unsigned i = 0;
    if (helped) {
      // The periods every corner reached; a corner that stopped short escaped or gave
      // up, either way the end.
      box_search_wait(s, j);
      unsigned n = chunk.count;
      for (const box_corner &o : s->corner) n = std::min(n, o.filled[slot]);
      for (; i < n && !atom_stopped(stop, long(chunk.first + i)); ++i) {
        if (box_surrounds(s, slot, i)) {
          result = unsigned(chunk.first + i);
          break;
        }
      }
    } else {
      // A period at a time, each corner after the other, its values kept in place.
      for (; i < chunk.count && !atom_stopped(stop, long(chunk.first + i)); ++i) {
        bool escaped = false;
        for (int k = 0; k < box_corners && !escaped; ++k) {
          box_corner &o = c[k];
          box_step(o.nx, o.ny, o.zx, o.zy, o.cx, o.cy);
          mpfr_swap(o.zx, o.nx);
          mpfr_swap(o.zy, o.ny);
          escaped = did_escaped(o.zx, o.zy);
        }
        if (escaped) break;
        if (surrounds_origin(c[0].zx, c[0].zy, c[1].zx, c[1].zy, c[2].zx, c[2].zy, c[3].zx,
                             c[3].zy)) {
          result = unsigned(chunk.first + i);
          break;
        }
      }
    }
    if (result || i < chunk.count) break;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      s->tested = j + 1;
    }
    if (helped) s->room.notify_all();
  }
  if (helped) {
    s->limit = 0;
    box_search_quit(s);
  }
  for (box_corner &o : s->corner) {
    for (int slot = 0; slot < box_slots; ++slot) {
      delete[] o.x[slot];
      delete[] o.y[slot];
      delete[] o.sign[slot];
      delete[] o.limbs[slot];
    }
    mpfr_clears(o.cx, o.cy, o.zx, o.zy, o.nx, o.ny, (mpfr_ptr) nullptr);
  }
  return result;
}

// Estimates the size as 1 / |b l^2|, where l is the product of 2 z_i and b sums the reciprocals of
// the partial products, starting from 1. Period 2 at -1 has z_1 = -1, so l = -2, b = 1/2 and the
// size is 1/2. The point must already be a nucleus.
void muatom_size_estimate(int period, const mpfr_t x, const mpfr_t y, mpfr_t size,
                          cancel *stop) {
  mpfr_complex c, z, t, l, b, q, u;
  complex_init(c, mpfr_get_prec(x));
  complex_init(z, mpfr_get_prec(x));
  complex_init(t, mpfr_get_prec(x));
  // The orbit needs the full precision of x, but these only shape the leading digits of an
  // estimate, so 53 bits are enough.
  for (mpfr_complex *v : {&l, &b, &q, &u}) complex_init(*v, 53);
  mpfr_t m;
  mpfr_init2(m, 53);
  mpfr_set(c.x, x, MPFR_RNDN);
  mpfr_set(c.y, y, MPFR_RNDN);
  complex_set_si(z, 0);
  complex_set_si(l, 1);
  complex_set_si(b, 1);
  bool stopped = false;
  for (int i = 1; i < period && !stopped; ++i) {
    complex_sqr(t, z);
    complex_add(z, t, c);
    complex_set(q, z);  // z_i, rounded to 53 bits
    complex_mul(u, q, l);
    complex_mul_2(l, u);
    complex_set_si(q, 1);
    complex_div(u, q, l, m);
    complex_add(b, b, u);
    stopped = atom_stopped(stop, i);
  }
  complex_sqr(q, l);
  complex_mul(u, q, b);
  complex_norm(m, u);
  mpfr_sqrt(m, m, MPFR_RNDN);
  mpfr_ui_div(size, 1, m, MPFR_RNDN);
  // A cancelled sum is incomplete, so NaN replaces the number it would give.
  if (stopped) mpfr_set_nan(size);
  for (mpfr_complex *v : {&c, &z, &t, &l, &b, &q, &u}) complex_clear(*v);
  mpfr_clear(m);
}

int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z, muatom_bounds *bounds) {
  cancel *stop = bounds ? bounds->stop : nullptr;
  if (bounds) bounds->size_estimated = false;
  mpfr_prec_t bits = mpfr_get_prec(x);
  mpfr_complex N, N2, W, W2, B, B2, Z, D, L, O, V, K, F, G, T1, T2, T3, det;
  mpfr_complex *work[] = {&Z, &D, &L, &O, &V, &K, &F, &G, &T1, &T2, &T3, &det, &N2, &W2, &B2};
  complex_init(N, bits);
  complex_init(W, bits);
  complex_init(B, bits);
  for (mpfr_complex *c : work) complex_init(*c, bits);
  mpfr_t m, a, b, s, d, e;
  mpfr_inits2(bits, m, a, b, d, (mpfr_ptr)nullptr);
  mpfr_init2(s, mpfr_get_prec(z));  // NaN until a refinement finishes
  mpfr_init2(e, 53);                // this refinement's size estimate, with bounds
  mpfr_set(N.x, x, MPFR_RNDN);
  mpfr_set(N.y, y, MPFR_RNDN);
  bool ok = true;
  for (;;) {
    mpfr_prec_t P = bits - 32;
    // nucleus: Newton on z_period(c) = 0
    bool converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      complex_set_si(Z, 0);
      complex_set_si(D, 0);
      for (int i = 0; i < period && !atom_stopped(stop, i + 1); ++i) {
        complex_mul(T1, Z, D);
        complex_mul_2(T1, T1);
        complex_add_si(D, T1, 1);
        complex_sqr(T1, Z);
        complex_add(Z, T1, N);
      }
      if (cancel_is_raised(stop)) break;
      complex_div(T1, Z, D, m);
      complex_sub(N2, N, T1);
      converged = cm_agree(N2, N, P, a, b);
      complex_swap(N, N2);
    }
    if (!converged) {
      ok = false;
      break;
    }
    if (bounds) {
      muatom_size_estimate(period, N.x, N.y, d, stop);
      mpfr_set(e, d, MPFR_RNDN);
      if (cancel_is_raised(stop)) {
        ok = false;
        break;
      }
      // Beyond what the bond stage can resolve it would fail, as it does without bounds,
      // only after all its steps.
      if (mpfr_regular_p(d) && mpfr_get_exp(d) + bits < -muatom_unresolved_bits) {
        ok = false;
        break;
      }
      if (bounds->max_work > 0 && (long long)period * bits > bounds->max_work &&
          mpfr_number_p(d)) {
        // A size from an earlier refinement is better than the estimate.
        if (!mpfr_number_p(s)) {
          mpfr_set(s, d, MPFR_RNDN);
          bounds->size_estimated = true;
        }
        break;
      }
    }
    // bond point: Newton on the pair (W, B) with z_period(W; B) = W and multiplier -1
    complex_set(W, N);
    complex_set(B, N);
    converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      complex_set(Z, W);
      complex_set_si(L, 1);
      complex_set_si(O, 0);
      complex_set_si(V, 0);
      complex_set_si(K, 0);
      for (int i = 0; i < period && !atom_stopped(stop, i + 1); ++i) {
        complex_mul(T1, Z, K);  // K <- 2 (Z K + L V)
        complex_mul(T2, L, V);
        complex_add(K, T1, T2);
        complex_mul_2(K, K);
        complex_mul(T1, Z, V);  // V <- 2 Z V + 1
        complex_mul_2(T1, T1);
        complex_add_si(V, T1, 1);
        complex_sqr(T1, L);  // O <- 2 (L^2 + Z O)
        complex_mul(T2, Z, O);
        complex_add(O, T1, T2);
        complex_mul_2(O, O);
        complex_mul(T1, Z, L);  // L <- 2 Z L
        complex_mul_2(L, T1);
        complex_sqr(T1, Z);  // Z <- Z^2 + B
        complex_add(Z, T1, B);
      }
      if (cancel_is_raised(stop)) break;
      complex_sub(F, Z, W);
      complex_add_si(G, L, 1);
      complex_add_si(T1, L, -1);  // det <- (L - 1) K - O V
      complex_mul(T2, T1, K);
      complex_mul(T3, O, V);
      complex_sub(det, T2, T3);
      complex_sqr(T1, L);  // B' <- B - (L^2 - 1 - O F) / det
      complex_add_si(T1, T1, -1);
      complex_mul(T2, O, F);
      complex_sub(T3, T1, T2);
      complex_div(T1, T3, det, m);
      complex_sub(B2, B, T1);
      bool b_agrees = cm_agree(B2, B, P, a, b);
      complex_mul(T1, K, F);  // W' <- W - (K F - V G) / det
      complex_mul(T2, V, G);
      complex_sub(T3, T1, T2);
      complex_div(T1, T3, det, m);
      complex_sub(W2, W, T1);
      bool w_agrees = cm_agree(W2, W, P, a, b);
      complex_swap(B, B2);
      complex_swap(W, W2);
      converged = b_agrees && w_agrees && !cancel_is_raised(stop);
    }
    if (!converged) {
      ok = false;
      break;
    }
    mpfr_sub(m, N.x, B.x, MPFR_RNDN);
    mpfr_sub(d, N.y, B.y, MPFR_RNDN);
    mpfr_fmma(m, m, m, d, d, MPFR_RNDN);
    mpfr_sqrt(m, m, MPFR_RNDN);
    if (!bounds || bond_fits_estimate(m, e)) {
      mpfr_set(s, m, MPFR_RNDN);
      if (bounds) bounds->size_estimated = false;
    } else if (!mpfr_number_p(s) || bounds->size_estimated) {
      // The estimate stands in, and says how far to refine: at more bits the bond stage
      // may find the component's own bond point.
      mpfr_set(s, e, MPFR_RNDN);
      bounds->size_estimated = true;
    }
    if (!mpfr_number_p(s) || bits >= muatom_max_bits) {
      // a size that is not a number cannot be resolved by more bits
      ok = false;
      break;
    }
    bits *= 2;
    complex_prec_round(N, bits);
    complex_prec_round(W, bits);
    complex_prec_round(B, bits);
    for (mpfr_complex *c : work) complex_set_prec(*c, bits);
    mpfr_set_prec(m, bits);
    mpfr_set_prec(d, bits);
    if (!(mpfr_zero_p(s) || mpfr_get_exp(s) + bits <= mpfr_get_prec(z) + 31)) break;
  }
  mpfr_set_prec(x, mpfr_get_prec(N.x));
  mpfr_set_prec(y, mpfr_get_prec(N.y));
  mpfr_set(x, N.x, MPFR_RNDN);
  mpfr_set(y, N.y, MPFR_RNDN);
  mpfr_set(z, s, MPFR_RNDN);
  complex_clear(N);
  complex_clear(W);
  complex_clear(B);
  for (mpfr_complex *c : work) complex_clear(*c);
  mpfr_clears(m, a, b, d, s, e, (mpfr_ptr)nullptr);
  return ok ? 1 : 0;
}
