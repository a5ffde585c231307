#include "shell/interact.h"

#include <cmath>

#include "helpers/logging.h"
#include "params/view.h"
#include "render/utility.h"

struct interact interact;
double mouse_x = 0;
double mouse_y = 0;

namespace {

bool begun = false;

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
  mpfr_clear(interact.centerx);
  mpfr_clear(interact.centery);
  mpfr_clear(interact.radius);
  begun = false;
}

void interact_reset() {
  interact.quit = false;
  interact.save_screenshot = false;
  interact.updated = false;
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
  }
}
