#include "shell/interact.h"

#include <cmath>
#include <vector>

#include "platform/logging.h"
#include "platform/view.h"
#include "platform/utility.h"

struct interact interact;
double mouse_x = 0;
double mouse_y = 0;

namespace {

bool begun = false;

// A view of the history, at the precision it had.
struct view {
  mpfr_t x, y, r;
};

std::vector<view *> back_views, forward_views;

view *view_of_current() {
  view *v = new view;
  mpfr_init2(v->x, mpfr_get_prec(interact.centerx));
  mpfr_init2(v->y, mpfr_get_prec(interact.centery));
  mpfr_init2(v->r, mpfr_get_prec(interact.radius));
  mpfr_set(v->x, interact.centerx, MPFR_RNDN);
  mpfr_set(v->y, interact.centery, MPFR_RNDN);
  mpfr_set(v->r, interact.radius, MPFR_RNDN);
  return v;
}

void view_delete(view *v) {
  mpfr_clears(v->x, v->y, v->r, (mpfr_ptr)nullptr);
  delete v;
}

void views_clear(std::vector<view *> *views) {
  for (view *v : *views) view_delete(v);
  views->clear();
}

// The current view becomes v's (taking it over).
void view_restore(view *v) {
  mpfr_swap(interact.centerx, v->x);
  mpfr_swap(interact.centery, v->y);
  mpfr_swap(interact.radius, v->r);
  view_delete(v);
  interact.updated = true;
}

// Before a step away from the current view: it goes into the history, and the views
// left by going back are forgotten.
void remember() {
  views_clear(&forward_views);
  if (!back_views.empty()) {
    const view *v = back_views.back();
    if (mpfr_equal_p(v->x, interact.centerx) && mpfr_equal_p(v->y, interact.centery) &&
        mpfr_equal_p(v->r, interact.radius))
      return;
  }
  back_views.push_back(view_of_current());
}

double step_factor(bool shift, bool ctrl) { return (shift ? 5.0 : 1.0) * (ctrl ? 10.0 : 1.0); }

// Enough bits for the centre to tell neighbouring pixels apart at the current radius.
mpfr_prec_t center_precision() { return max(53, pxbits(interact.radius, interact.height)); }

}  // namespace

void interact_begin(int w, int h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r, double weight,
                    bool show_glitches) {
  if (begun) interact_end();
  interact.weight = weight;
  interact.show_glitches = show_glitches;
  interact.save_screenshot = false;
  interact.quit = false;
  interact.updated = false;
  interact.palette_step = 0;
  interact.width = w;
  interact.height = h;
  interact.copy = false;
  interact.show_help = false;
  interact.show_overlay = false;
  interact.redraw = false;
  interact.holding = false;
  interact.resized = false;
  views_clear(&back_views);
  views_clear(&forward_views);
  mpfr_init2(interact.centerx, mpfr_get_prec(cx));
  mpfr_init2(interact.centery, mpfr_get_prec(cy));
  mpfr_init2(interact.radius, mpfr_get_prec(r));
  mpfr_set(interact.centerx, cx, MPFR_RNDN);
  mpfr_set(interact.centery, cy, MPFR_RNDN);
  mpfr_set(interact.radius, r, MPFR_RNDN);
  begun = true;
}

void interact_end() {
  if (!begun) return;
  views_clear(&back_views);
  views_clear(&forward_views);
  mpfr_clear(interact.centerx);
  mpfr_clear(interact.centery);
  mpfr_clear(interact.radius);
  begun = false;
}

void interact_reset() {
  interact.quit = false;
  interact.save_screenshot = false;
  interact.updated = false;
  interact.copy = false;
  interact.redraw = false;
}

void interact_set_view(const mpfr_t cx, const mpfr_t cy, const mpfr_t r) {
  remember();
  mpfr_set_prec(interact.centerx, mpfr_get_prec(cx));
  mpfr_set_prec(interact.centery, mpfr_get_prec(cy));
  mpfr_set_prec(interact.radius, mpfr_get_prec(r));
  mpfr_set(interact.centerx, cx, MPFR_RNDN);
  mpfr_set(interact.centery, cy, MPFR_RNDN);
  mpfr_set(interact.radius, r, MPFR_RNDN);
  interact.updated = true;
}

bool interact_back() {
  if (back_views.empty()) return false;
  forward_views.push_back(view_of_current());
  view *v = back_views.back();
  back_views.pop_back();
  view_restore(v);
  return true;
}

bool interact_forward() {
  if (forward_views.empty()) return false;
  back_views.push_back(view_of_current());
  view *v = forward_views.back();
  forward_views.pop_back();
  view_restore(v);
  return true;
}

void interact_hold(double steps_per_second, double now, double delay) {
  // The held zoom goes on from the click's step: one step of the history with it.
  interact.holding = true;
  interact.hold_factor = steps_per_second;
  interact.hold_last = now + delay;
}

void interact_hold_step(double x, double y, double now) {
  const double seconds = now - interact.hold_last;
  if (!interact.holding || !(seconds > 0)) return;
  interact.hold_last = now;
  mpfr_t px, py;
  mpfr_init2(px, 53);
  mpfr_init2(py, 53);
  pixel_coordinate(px, py, interact.width, interact.height, interact.centerx, interact.centery,
                   interact.radius, x, y);
  interact_zoom_about(px, py, interact.hold_factor * seconds);
  mpfr_clears(px, py, (mpfr_ptr)nullptr);
}

void interact_release() { interact.holding = false; }

char *interact_location_text() {
  char *text = nullptr;
  // Every digit the centre holds (its bits, written in decimal), the radius to 17.
  mpfr_prec_t p = mpfr_get_prec(interact.centerx);
  int digits = int(std::ceil(double(p) * 0.30103)) + 2;
  if (mpfr_asprintf(&text, "%.*Re +\n%.*Re i\n%.17Re @\n", digits, interact.centerx, digits,
                    interact.centery, interact.radius) < 0)
    return nullptr;
  return text;
}

void interact_zoom_about(const mpfr_t x, const mpfr_t y, double factor) {
  // x and y may be the centre itself, which changes below: work on copies.
  mpfr_t px, py;
  mpfr_init2(px, mpfr_get_prec(x));
  mpfr_init2(py, mpfr_get_prec(y));
  mpfr_set(px, x, MPFR_RNDN);
  mpfr_set(py, y, MPFR_RNDN);
  double f = std::pow(0.7071067811865476, factor);
  // Zooming out stops where a view would show nothing more (and overflow the shaders).
  double room = view_bound / mpfr_get_d(interact.radius, MPFR_RNDN);
  if (f > room) f = room > 1 ? room : 1;
  mpfr_mul_d(interact.radius, interact.radius, f, MPFR_RNDN);
  mpfr_prec_t p = center_precision();
  // The centre moves to x + (c - x) f, c - x taken before the centre drops to the new
  // precision (zooming out would magnify that rounding f times). The form
  // c f + x (1 - f) loses a deep centre's low bits: 1 - f in double drops those of a
  // small f, and zooming far out cancels two products of the centre's size.
  mpfr_t d;
  mpfr_init2(d, max(int(p), int(mpfr_get_prec(interact.centerx))) + 64);
  mpfr_sub(d, interact.centerx, px, MPFR_RNDN);
  mpfr_mul_d(d, d, f, MPFR_RNDN);
  mpfr_set_prec(interact.centerx, p);
  mpfr_add(interact.centerx, px, d, MPFR_RNDN);
  mpfr_sub(d, interact.centery, py, MPFR_RNDN);
  mpfr_mul_d(d, d, f, MPFR_RNDN);
  mpfr_set_prec(interact.centery, p);
  mpfr_add(interact.centery, py, d, MPFR_RNDN);
  mpfr_clear(d);
  mpfr_clear(px);
  mpfr_clear(py);
  interact.updated = true;
}

void interact_center(const mpfr_t x, const mpfr_t y) {
  mpfr_prec_t p = center_precision();
  mpfr_t px, py;
  mpfr_init2(px, p);
  mpfr_init2(py, p);
  mpfr_set(px, x, MPFR_RNDN);
  mpfr_set(py, y, MPFR_RNDN);
  mpfr_swap(interact.centerx, px);
  mpfr_swap(interact.centery, py);
  mpfr_clear(px);
  mpfr_clear(py);
  interact.updated = true;
}

void interact_translate(double dx, double dy) {
  mpfr_t x, y;
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  pixel_coordinate(x, y, interact.width, interact.height, interact.centerx, interact.centery,
                   interact.radius, interact.width / 2.0 + dx, interact.height / 2.0 + dy);
  interact_center(x, y);
  mpfr_clear(x);
  mpfr_clear(y);
}

void interact_mouse(button b, double x, double y, bool shift, bool ctrl) {
  double factor = step_factor(shift, ctrl);
  mpfr_t px, py;
  mpfr_init2(px, 53);
  mpfr_init2(py, 53);
  pixel_coordinate(px, py, interact.width, interact.height, interact.centerx, interact.centery,
                   interact.radius, x, y);
  remember();
  switch (b) {
    case b_left:
    case b_up: interact_zoom_about(px, py, factor); break;
    case b_right:
    case b_down: interact_zoom_about(px, py, -factor); break;
    case b_middle: interact_center(px, py); break;
  }
  mpfr_clear(px);
  mpfr_clear(py);
}

void interact_keyboard(key k, bool shift, bool ctrl) {
  double factor = step_factor(shift, ctrl);
  if (k == k_zoom_in || k == k_zoom_out || (k >= k_left && k <= k_down)) remember();
  switch (k) {
    case k_quit: interact.quit = true; break;
    case k_show_glitches:
      interact.show_glitches = !interact.show_glitches;
      log_message(LOG_NOTICE, "show glitches: %s\n", interact.show_glitches ? "yes" : "no");
      break;
    case k_zoom_in: interact_zoom_about(interact.centerx, interact.centery, factor); break;
    case k_zoom_out: interact_zoom_about(interact.centerx, interact.centery, -factor); break;
    case k_save_screenshot: interact.save_screenshot = true; break;
    // 0 comes after 9 on the number row, so it is the strongest weight.
    case k_weight_0: interact.weight = 5; break;
    case k_weight_1:
    case k_weight_2:
    case k_weight_3:
    case k_weight_4:
    case k_weight_5:
    case k_weight_6:
    case k_weight_7:
    case k_weight_8:
    case k_weight_9: interact.weight = double(int(k) - int(k_weight_1)) - 4; break;
    case k_left: interact_translate(-10 * factor, 0); break;
    case k_right: interact_translate(10 * factor, 0); break;
    case k_up: interact_translate(0, -10 * factor); break;
    case k_down: interact_translate(0, 10 * factor); break;
    case k_palette: interact.palette_step += shift ? -1 : 1; break;
    case k_back: interact_back(); break;
    case k_forward: interact_forward(); break;
    case k_copy: interact.copy = true; break;
    case k_help:
      interact.show_help = !interact.show_help;
      interact.redraw = true;
      break;
    case k_overlay:
      interact.show_overlay = !interact.show_overlay;
      interact.redraw = true;
      break;
  }
}
