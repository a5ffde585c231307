#pragma once
// The user's steering in interactive mode: the window callbacks translate raw events
// into buttons and keys, which change one process-wide record that the poll loop reads.

#include <mpfr.h>

struct interact {
  mpfr_t centerx;
  mpfr_t centery;
  mpfr_t radius;  // distance from the centre to the top edge of the window
  double weight;
  bool show_glitches;
  bool save_screenshot;  // one-shot request, cleared by interact_reset
  bool quit;             // one-shot request, cleared by interact_reset
  bool updated;          // centre or radius changed since the poll loop took them
  int palette_step;      // built-in gradients to step through, taken by the poll loop
  int width;
  int height;
  bool copy;          // one-shot request: copy the location as parameter text
  bool show_help;     // the keys over the picture
  bool show_overlay;  // where the view is and how its render goes, over the picture
  bool redraw;        // one-shot request: an overlay changed, the window is due a refresh
  // A mouse button held down zooms on about the pointer until it is released.
  bool holding;
  double hold_factor;  // zoom steps a second while held: positive in, negative out
  double hold_last;    // seconds on the poll loop's clock the zoom has reached
  // The window was resized to this many pixels (one-shot, taken by the poll loop).
  bool resized;
  int resized_width, resized_height;
};

extern struct interact interact;

enum button {
  b_left = 0,
  b_right = 1,
  b_middle = 2,
  b_up = 3,    // wheel forward
  b_down = 4,  // wheel back
};

enum key {
  k_quit = 0,
  k_show_glitches = 1,
  k_zoom_in = 2,
  k_zoom_out = 3,
  k_save_screenshot = 4,
  k_weight_0 = 5,
  k_weight_1 = 6,
  k_weight_2 = 7,
  k_weight_3 = 8,
  k_weight_4 = 9,
  k_weight_5 = 10,
  k_weight_6 = 11,
  k_weight_7 = 12,
  k_weight_8 = 13,
  k_weight_9 = 14,
  k_left = 15,
  k_right = 16,
  k_up = 17,
  k_down = 18,
  k_palette = 19,  // the next built-in gradient (the one before with Shift)
  k_back = 20,     // the view before, from the history of the run's views
  k_forward = 21,  // the view after, when one was left by going back
  k_copy = 22,     // the location as parameter text, to standard output and the clipboard
  k_help = 23,     // the keys shown over the picture, or hidden again
  k_overlay = 24,  // the information overlay shown or hidden
};

// Last cursor position, window pixels from the top-left corner.
extern double mouse_x;
extern double mouse_y;

void interact_begin(int w, int h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r, double weight,
                    bool show_glitches);
void interact_end();
void interact_reset();
void interact_mouse(button b, double x, double y, bool shift, bool ctrl);
void interact_keyboard(key k, bool shift, bool ctrl);

// Zoom by (1/sqrt 2)^factor keeping the point (x, y) in place on the screen.
void interact_zoom_about(const mpfr_t x, const mpfr_t y, double factor);
void interact_center(const mpfr_t x, const mpfr_t y);
void interact_translate(double dx, double dy);

// Loads a view the user chose (a dropped parameter file, say): it becomes the current
// view and enters the history like any other step.
void interact_set_view(const mpfr_t cx, const mpfr_t cy, const mpfr_t r);
// Views of the run, for going back and forward; false when there is none that way.
bool interact_back();
bool interact_forward();
// A button held down from `now` (seconds on any clock) zooms on about the pointer at
// `steps_per_second` once `delay` seconds have passed; interact_hold_step zooms about
// window pixel (x, y) by the time since the last step; interact_release ends it.
void interact_hold(double steps_per_second, double now, double delay);
void interact_hold_step(double x, double y, double now);
void interact_release();
// The location as this program's own parameter text (centre real and imaginary part,
// radius: "R +", "I i", "Z @" lines), to be freed with mpfr_free_str.
char *interact_location_text();
