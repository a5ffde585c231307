// The program driver: start-up, the modes' loops and shutdown.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "filename.h"
#include "image.h"
#include "interact.h"
#include "logging.h"
#include "metadata.h"
#include "parse.h"
#include "poll.h"
#include "record.h"
#include "render.h"
#include "startup.h"
#include "stopwatch.h"
#include "tiling.h"
#include "utility.h"
#include "vram.h"
#include "zoom.h"

// Returns null on failure, logged at the caller's level, so that a first attempt with a fallback
// can warn where the last one reports an error. GLFW keeps hints between calls; each call
// therefore sets both version numbers again.
static GLFWwindow *create_window(log_level_t level, int major, int minor, int width, int height) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
  GLFWwindow *window = glfwCreateWindow(width, height, "abyssquester", nullptr, nullptr);
  if (!window) log_message(level, "couldn't create window with OpenGL core %d.%d context\n", major, minor);
  return window;
}

// Window callbacks: raw events become the interaction vocabulary.

static void key_press_handler(GLFWwindow *, int key, int, int action, int mods) {
  // Releases and auto-repeat are dropped, so a held key acts once.
  if (action != GLFW_PRESS) return;
  bool shift = mods & GLFW_MOD_SHIFT, ctrl = mods & GLFW_MOD_CONTROL;
  switch (key) {
  case GLFW_KEY_Q:
  case GLFW_KEY_ESCAPE: interact_keyboard(k_quit, shift, ctrl); break;
  case GLFW_KEY_E: interact_keyboard(k_show_glitches, shift, ctrl); break;
  case GLFW_KEY_PAGE_UP: interact_keyboard(k_zoom_in, shift, ctrl); break;
  case GLFW_KEY_PAGE_DOWN: interact_keyboard(k_zoom_out, shift, ctrl); break;
  case GLFW_KEY_S: interact_keyboard(k_save_screenshot, shift, ctrl); break;
  case GLFW_KEY_LEFT: interact_keyboard(k_left, shift, ctrl); break;
  case GLFW_KEY_RIGHT: interact_keyboard(k_right, shift, ctrl); break;
  case GLFW_KEY_UP: interact_keyboard(k_up, shift, ctrl); break;
  case GLFW_KEY_DOWN: interact_keyboard(k_down, shift, ctrl); break;
  default:
    // Relies on the ten weight keys being consecutive in both enumerations: GLFW_KEY_3 becomes
    // k_weight_0 + 3. The cast needs the leading :: because the parameter hides the type of the
    // same name.
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
      interact_keyboard(::key(k_weight_0 + (key - GLFW_KEY_0)), shift, ctrl);
    break;
  }
}

// GLFW passes no position with a button event, so the click is placed at the coordinates
// motion_handler stored last.
static void button_handler(GLFWwindow *, int button, int action, int mods) {
  if (action != GLFW_PRESS) return;
  bool shift = mods & GLFW_MOD_SHIFT, ctrl = mods & GLFW_MOD_CONTROL;
  switch (button) {
  case GLFW_MOUSE_BUTTON_LEFT: interact_mouse(b_left, mouse_x, mouse_y, shift, ctrl); break;
  case GLFW_MOUSE_BUTTON_RIGHT: interact_mouse(b_right, mouse_x, mouse_y, shift, ctrl); break;
  case GLFW_MOUSE_BUTTON_MIDDLE: interact_mouse(b_middle, mouse_x, mouse_y, shift, ctrl); break;
  default: break;
  }
}

static void scroll_handler(GLFWwindow *window, double, double yoffset) {
  // Unlike the key and button callbacks, the scroll callback receives no modifier bits, so both
  // shift and both control keys are queried directly.
  bool shift = glfwGetKey(window, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS ||
               glfwGetKey(window, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
  bool ctrl = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS ||
              glfwGetKey(window, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
  // A purely horizontal scroll has yoffset 0 and is ignored.
  if (yoffset > 0)
    interact_mouse(b_up, mouse_x, mouse_y, shift, ctrl);
  else if (yoffset < 0)
    interact_mouse(b_down, mouse_x, mouse_y, shift, ctrl);
}

static void motion_handler(GLFWwindow *, double x, double y) {
  mouse_x = x;
  mouse_y = y;
}

// Steps the tiling and moves the render options to its next tile, if there is one.
static bool next_tile(struct tiling *tiling, render_options *ro) {
  // When the tiling is exhausted, ro keeps the location of the tile before.
  if (!tiling_next(tiling)) return false;
  render_options_set_location(ro, tiling->centerx, tiling->centery, tiling->radius);
  return true;
}

// Both bounds are inclusive and a negative bound is open: (5, -1, -1) and (5, 5, -1) are in range,
// (5, 2, 4) is not.
static bool in_range(int n, int first, int last) {
  return (first < 0 || n >= first) && (last < 0 || n <= last);
}

// Logs what changed since the previous render of the interactive loop.
static void log_view_changes(const render_options *o, const render_options *last, bool first) {
  // The caller starts with last as a copy of o, so without first the opening view would compare
  // equal and go unlogged.
  if (first || !mpfr_equal_p(o->centerx, last->centerx)) log_message(LOG_NOTICE, "view.real %Re\n", o->centerx);
  if (first || !mpfr_equal_p(o->centery, last->centery)) log_message(LOG_NOTICE, "view.imag %Re\n", o->centery);
  if (first || !mpfr_equal_p(o->radius, last->radius)) log_message(LOG_NOTICE, "view.radius %Re\n", o->radius);
  if (first || o->method != last->method) {
    // Perturbed renders print fp64 here as well; the calc.perturb line tells the two apart.
    log_message(LOG_NOTICE, "calc.fp %s\n", o->method == render_method_fp32 ? "fp32" : "fp64");
    log_message(LOG_NOTICE, "calc.perturb %s\n", o->method == render_method_fpxx ? "yes" : "no");
  }
}

int main(int argc, char **argv) {
  log_target = stderr;

  options opt;
  options_defaults(&opt);
  if (!parse_command_line(&opt, argc, argv)) {
    log_message(LOG_FATAL, "couldn't parse command line\n");
    options_end(&opt);
    return 1;
  }

  // Tiling and zooming count as one mode because they combine: each zoom frame can be split into
  // tiles. --tile with --zoom gives 1, and adding --one-shot gives 2, which is refused.
  int modes = opt.oneshot + opt.interactive + ((opt.tile || opt.zoom) ? 1 : 0);
  if (modes > 1) {
    log_message(LOG_FATAL, "incompatible argument combination\n");
    log_message(LOG_FATAL, "at most one of --interactive --one-shot (--tile || -zoom) can be used\n");
    options_end(&opt);
    return 1;
  }
  if (modes == 0) opt.interactive = true;
  // A subset of a job only means something for the job it splits.
  if ((opt.frame_first >= 0 || opt.frame_last >= 0) && !opt.zoom) {
    log_message(LOG_FATAL, "--frames can only be used with --zoom\n");
    options_end(&opt);
    return 1;
  }
  if ((opt.tile_first >= 0 || opt.tile_last >= 0) && !opt.tile) {
    log_message(LOG_FATAL, "--tiles can only be used with --tile\n");
    options_end(&opt);
    return 1;
  }

  if (opt.tile && !opt.render_de)
    log_message(LOG_WARN, "tiling with --no-de is prone to seams at tile boundaries\n");
  else if (opt.tile && !opt.show_glitches)
    log_message(LOG_WARN, "tiling with --no-glitch is prone to seams at tile boundaries\n");

  // If only one of the image size and window size was given, it sets the other too. With both or
  // neither given, the two stay independent.
  if (opt.size && !opt.geometry) {
    opt.win_width = opt.width;
    opt.win_height = opt.height;
  } else if (opt.geometry && !opt.size) {
    opt.width = opt.win_width;
    opt.height = opt.win_height;
  }

  // Both image dimensions must divide by 2^slice. With slice 2 the factor is 4, so a width of 1280
  // passes and 1282 is refused.
  int factor = 1 << opt.slice;
  if (opt.width % factor) {
    log_message(LOG_FATAL, "width is not a multiple of slice factor %d\n", factor);
    options_end(&opt);
    return 1;
  }
  if (opt.height % factor) {
    log_message(LOG_FATAL, "height is not a multiple of slice factor %d\n", factor);
    options_end(&opt);
    return 1;
  }

  render_options ro;
  render_options_init(&ro);
  ro.show_glitches = opt.show_glitches;
  ro.calculate_de = opt.render_de;
  ro.show_de = opt.render_de;
  ro.series_approx = opt.series_approx;
  ro.weight = opt.weight;
  ro.max_glitch = opt.max_glitch;
  ro.max_blob = opt.max_blob;
  ro.sharpness = opt.sharpness;
  ro.width = opt.width;
  ro.height = opt.height;
  ro.win_width = opt.win_width;
  ro.win_height = opt.win_height;
  ro.slice = opt.slice;

  if (opt.view_supplied) {
    render_options_set_location(&ro, opt.centerx, opt.centery, opt.radius);
  } else {
    ro.method = render_method_fp32;
    mpfr_set_d(ro.centerx, -0.75, MPFR_RNDN);
    mpfr_set_d(ro.centery, 0.0, MPFR_RNDN);
    mpfr_set_d(ro.radius, 2.0, MPFR_RNDN);
  }
  ro.filename = opt.file_to_load;
  DE = opt.render_de;

  // Version and help are answered before GLFW starts, so they need no display. The argument checks
  // above still come first: an incompatible combination fails even with --help. Output moves from
  // stderr to stdout.
  if (opt.version) {
    log_target = stdout;
    print_version();
    render_options_end(&ro);
    options_end(&opt);
    return 0;
  }
  if (opt.help) {
    log_target = stdout;
    print_usage(argv[0]);
    render_options_end(&ro);
    options_end(&opt);
    return 0;
  }

  // The requested level is applied after the argument checks, so their messages go out under the
  // level that held before.
  log_level = opt.log_level;
  print_banner();

  // Runs after the view options were applied, so a location from the file replaces one from the
  // command line. The temporaries are cleared on both outcomes, and a failed load also reports a
  // result_parse record before leaving.
  if (opt.file_to_load) {
    mpfr_t cx, cy, cz;
    mpfr_init2(cx, 53);
    mpfr_init2(cy, 53);
    mpfr_init2(cz, 53);
    bool loaded = load_parameter_file(opt.file_to_load, cx, cy, cz);
    if (loaded) render_options_set_location(&ro, cx, cy, cz);
    mpfr_clear(cx);
    mpfr_clear(cy);
    mpfr_clear(cz);
    if (!loaded) {
      log_message(LOG_FATAL, "failed to load parameters: %s\n", opt.file_to_load);
      log_result(opt.file_to_load, result_parse, render_method_fp32, 0, 0, 0, 0, 0);
      render_options_end(&ro);
      options_end(&opt);
      return 1;
    }
  }

  // The buffers' sizes go to OpenGL as GLsizei: refuse what cannot fit before any is made.
  if (!render_size_fits(ro.width, ro.height, ro.slice, DE, nullptr)) {
    log_message(LOG_FATAL, "--size is too big for my tiny GLsizei, try increasing --slice\n");
    render_options_end(&ro);
    options_end(&opt);
    return 1;
  }

  if (!glfwInit()) {
    log_message(LOG_FATAL, "couldn't initialize glfw\n");
    render_options_end(&ro);
    options_end(&opt);
    return 1;
  }
  // The shaders' double precision needs OpenGL 4, so a 4.1 context is tried first and its success
  // alone decides FP64. The 3.3 fallback must come after that assignment, or its window would
  // count as FP64 support too.
  GLFWwindow *window = create_window(LOG_WARN, 4, 1, opt.win_width, opt.win_height);
  FP64 = window != nullptr;
  if (!window) window = create_window(LOG_ERROR, 3, 3, opt.win_width, opt.win_height);
  if (!window) {
    log_message(LOG_FATAL, "couldn't create window\n");
    glfwTerminate();
    render_options_end(&ro);
    options_end(&opt);
    return 1;
  }
  if (!FP64) {
    log_message(LOG_WARN, "no FP64 support available, zoom depth will be limited\n");
    ro.method = render_method_fp32;
  }

  // GLEW and every OpenGL call below need a current context, including the memory query and
  // render_begin.
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  glewInit();
  glGetError();  // core profiles raise an error inside glewInit

  int vram = vram_available();

  render state;
  state.begun = false;
  render_begin(&state);
  long long bytes = 0;
  render_reshape(&state, ro.width, ro.height, ro.slice, &bytes);
  // Rounds up to whole kilobytes: 1025 bytes count as 2 kB.
  long long kB = (bytes + 1023) / 1024;
  // A result of zero or less means the amount is unknown. Too little memory only draws warnings;
  // the run goes on.
  if (vram > 0) {
    if (vram < kB) {
      log_message(LOG_WARN, "not enough video memory available, performance may suffer\n");
      log_message(LOG_WARN, "increasing --slice could reduce video memory consumption\n");
      log_message(LOG_WARN, "current --slice value: %d\n", ro.slice);
    }
    log_message(LOG_INFO, "available video memory: %10d kB\n", vram);
  } else {
    log_message(LOG_WARN, "available video memory: unknown\n");
  }
  log_message(LOG_INFO, "video memory we alloc:  %10lld kB\n", kB);

  // Each of these is begun, used and ended only under its own option, and must not be touched
  // without it.
  struct zoom zoom;
  struct tiling tiling;
  if (opt.interactive) {
    log_message(LOG_INFO, "interactive begin\n");
    glfwSetKeyCallback(window, key_press_handler);
    glfwSetMouseButtonCallback(window, button_handler);
    glfwSetScrollCallback(window, scroll_handler);
    glfwSetCursorPosCallback(window, motion_handler);
    // Takes the window size and not the image size, since GLFW reports mouse positions in window
    // coordinates.
    interact_begin(ro.win_width, ro.win_height, ro.centerx, ro.centery, ro.radius, ro.weight,
                   ro.show_glitches);
  }
  // Zoom is set up before tiling because tiling_begin splits whatever location ro holds: with both
  // options, that must be the first zoom frame. zoom_next is called once here to load that frame.
  if (opt.zoom) {
    log_message(LOG_INFO, "zoom begin\n");
    zoom_begin(&zoom, opt.zoom_frames, ro.centerx, ro.centery);
    zoom_next(&zoom);
    render_options_set_location(&ro, zoom.centerx, zoom.centery, zoom.radius);
  }
  if (opt.tile) {
    log_message(LOG_INFO, "tile begin\n");
    tiling_begin(&tiling, opt.tile_width, opt.tile_height, ro.width, ro.height, ro.centerx,
                 ro.centery, ro.radius);
    // With no first tile, the close flag keeps the loops below from rendering, and control falls
    // through to the normal shutdown.
    if (!next_tile(&tiling, &ro)) glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  if (opt.oneshot) log_message(LOG_INFO, "one-shot begin\n");

  metadata_image_result = image_result;
  struct filename names;
  struct record recorder;
  filename_begin(&names);
  record_begin(&recorder);

  if (opt.overhead) {
    // start-up only: straight to shutdown
  } else if (opt.interactive) {
    struct poll *poll = poll_new(window, true, &ro, 0.01, 0.1, &names, &recorder);
    render_options last;
    render_options_init(&last);
    render_options_copy(&last, &ro);
    bool first = true;
    while (!glfwWindowShouldClose(window)) {
      log_view_changes(&ro, &last, first);
      first = false;
      // The snapshot is taken after logging and before rendering, so a change made to ro during
      // the render or the wait is logged on the next turn.
      render_options_copy(&last, &ro);
      render_result result = render_do(&state, &ro, poll);
      // A finished image stays up while poll_ui returns poll_continue. A render that ends in any
      // other way skips the wait and starts again at once with the current options.
      if (!glfwWindowShouldClose(window) && result == render_complete)
        while (poll_ui(poll, true) == poll_continue) {
        }
    }
    render_options_end(&last);
    poll_delete(poll);
  } else {
    struct poll *poll = poll_new(window, false, &ro, 0.1, 1.0, &names, &recorder);
    stopwatch *clock = stopwatch_new();
    stopwatch_start(clock);
    int frames = opt.zoom ? opt.zoom_frames : 1;
    int cols = opt.tile ? opt.tile_width : 1, rows = opt.tile ? opt.tile_height : 1;
    // Without a timeout the budget is infinite, and the fmax below leaves it so.
    double budget = opt.timeout > 0 ? opt.timeout : INFINITY;
    // Frame, row and column counts default to 1, so a one-shot render is a single turn of the same
    // three loops. Each level checks the close flag, which ends the whole job early.
    for (int f = 0; f < frames && !glfwWindowShouldClose(window); ++f) {
      if (opt.zoom && in_range(f, opt.frame_first, opt.frame_last))
        log_message(LOG_NOTICE, "zoom %4d/%d\n", f + 1, frames);
      for (int r = 0; r < rows && !glfwWindowShouldClose(window); ++r) {
        for (int c = 0; c < cols && !glfwWindowShouldClose(window); ++c) {
          // Tiles are numbered row by row from zero: with 4 columns, row 1 column 2 is 6. The tile
          // bounds are compared with this number, while the log prints it plus one.
          int index = r * cols + c;
          bool wanted = in_range(f, opt.frame_first, opt.frame_last) &&
                        in_range(index, opt.tile_first, opt.tile_last);
          if (!wanted) {
            // another process renders this one; keep the iterators in step
            if (opt.tile) next_tile(&tiling, &ro);
            continue;
          }
          if (opt.tile) log_message(LOG_NOTICE, "tile %4d/%d\n", index + 1, rows * cols);
          stopwatch_reset(clock);
          poll_set_timeout(poll, budget);
          render_result result = render_do(&state, &ro, poll);
          // The budget can grow but not shrink. From 600 s, a render of 500 s leaves it alone (550
          // is less), and one of 580 s raises it to 638 s for the next.
          budget = std::fmax(budget, 1.1 * stopwatch_elapsed(clock));
          if (!glfwWindowShouldClose(window) && result == render_complete) {
            // Only perturbed renders have a pass count. state.pass is zero-based, so ending in
            // pass 0 is reported as 1; other methods report 0.
            int pass = ro.method == render_method_fpxx ? state.pass + 1 : 0;
            // The metadata describes the current ro, tiling and zoom, so it has to be gathered and
            // the file written before next_tile moves them on. Both strings are freed here.
            char *comment = collect_metadata_to_string("# ", &ro, opt.tile ? &tiling : nullptr,
                                                       opt.zoom ? &zoom : nullptr, pass);
            char *name = filename_name(&names, "ppm", f, c, r);
            record_do(&recorder, name, ro.width, ro.height, comment);
            std::free(name);
            std::free(comment);
            if (opt.tile) next_tile(&tiling, &ro);
          }
        }
      }
      // Advances at the end of each frame, even one whose images were all skipped, so f and the
      // zoom stay in step. It also moves ro from the last tile back to a full frame.
      if (!glfwWindowShouldClose(window) && opt.zoom && zoom_next(&zoom))
        render_options_set_location(&ro, zoom.centerx, zoom.centery, zoom.radius);
      // Must follow the zoom step, as the new tiling is built from ro's location. Ending and
      // beginning together leaves one tiling open, which the shutdown below ends.
      if (!glfwWindowShouldClose(window) && opt.tile) {
        tiling_end(&tiling);
        tiling_begin(&tiling, opt.tile_width, opt.tile_height, ro.width, ro.height, ro.centerx,
                     ro.centery, ro.radius);
        next_tile(&tiling, &ro);
      }
    }
    stopwatch_delete(clock);
    poll_delete(poll);
  }

  if (opt.interactive) interact_end();
  if (opt.tile) tiling_end(&tiling);
  if (opt.zoom) zoom_end(&zoom);
  // Renderer resources are released while the context still exists; glfwTerminate destroys the
  // window and its context.
  render_end(&state);
  record_end(&recorder);
  glfwTerminate();
  render_options_end(&ro);
  options_end(&opt);
  return 0;
}
