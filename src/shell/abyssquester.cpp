// The program driver: start-up, the modes' loops and shutdown.

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "platform/context.h"
#include "output/filename.h"
#include "platform/gl_limits.h"
#include "shell/interact.h"
#include "shell/overlay.h"
#include "output/exr_write.h"
#include "output/join.h"
#include "platform/logging.h"
#include "shell/save.h"
#include "params/parse.h"
#include "render/palette.h"
#include "shell/poll.h"
#include "shell/progress.h"
#include "output/record.h"
#include "render/render.h"
#include "shell/startup.h"
#include "platform/stopwatch.h"
#include "shell/tiling.h"
#include "platform/utility.h"
#include "platform/vram.h"
#include "render/workers.h"
#include "shell/zoom.h"

// Window callbacks: raw events become the interaction vocabulary.

static void key_press_handler(GLFWwindow *, int key, int, int action, int mods) {
  if (action != GLFW_PRESS) return;
  bool shift = mods & GLFW_MOD_SHIFT, ctrl = mods & GLFW_MOD_CONTROL;
  switch (key) {
  case GLFW_KEY_Q:
  case GLFW_KEY_ESCAPE: interact_keyboard(k_quit, shift, ctrl); break;
  case GLFW_KEY_E: interact_keyboard(k_show_glitches, shift, ctrl); break;
  case GLFW_KEY_PAGE_UP: interact_keyboard(k_zoom_in, shift, ctrl); break;
  case GLFW_KEY_PAGE_DOWN: interact_keyboard(k_zoom_out, shift, ctrl); break;
  case GLFW_KEY_S: interact_keyboard(k_save_screenshot, shift, ctrl); break;
  case GLFW_KEY_P: interact_keyboard(k_palette, shift, ctrl); break;
  case GLFW_KEY_BACKSPACE: interact_keyboard(shift ? k_forward : k_back, false, false); break;
  case GLFW_KEY_Z:
    if (ctrl) interact_keyboard(shift ? k_forward : k_back, false, false);
    break;
  case GLFW_KEY_Y:
    if (ctrl) interact_keyboard(k_forward, false, false);
    break;
  case GLFW_KEY_C: interact_keyboard(k_copy, shift, ctrl); break;
  case GLFW_KEY_H:
  case GLFW_KEY_F1: interact_keyboard(k_help, shift, ctrl); break;
  case GLFW_KEY_I: interact_keyboard(k_overlay, shift, ctrl); break;
  case GLFW_KEY_LEFT: interact_keyboard(k_left, shift, ctrl); break;
  case GLFW_KEY_RIGHT: interact_keyboard(k_right, shift, ctrl); break;
  case GLFW_KEY_UP: interact_keyboard(k_up, shift, ctrl); break;
  case GLFW_KEY_DOWN: interact_keyboard(k_down, shift, ctrl); break;
  default:
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
      interact_keyboard(::key(k_weight_0 + (key - GLFW_KEY_0)), shift, ctrl);
    break;
  }
}

// A held button zooms on after this long, at this many steps a second (times the step
// factor of Shift and Control).
constexpr double hold_delay = 0.3;
constexpr double hold_steps_per_second = 4;

static void button_handler(GLFWwindow *, int button, int action, int mods) {
  if (action == GLFW_RELEASE) {
    if (button == GLFW_MOUSE_BUTTON_LEFT || button == GLFW_MOUSE_BUTTON_RIGHT) interact_release();
    return;
  }
  if (action != GLFW_PRESS) return;
  bool shift = mods & GLFW_MOD_SHIFT, ctrl = mods & GLFW_MOD_CONTROL;
  const double rate = hold_steps_per_second * (shift ? 5 : 1) * (ctrl ? 10 : 1);
  switch (button) {
  case GLFW_MOUSE_BUTTON_LEFT:
    interact_mouse(b_left, mouse_x, mouse_y, shift, ctrl);
    interact_hold(rate, glfwGetTime(), hold_delay);
    break;
  case GLFW_MOUSE_BUTTON_RIGHT:
    interact_mouse(b_right, mouse_x, mouse_y, shift, ctrl);
    interact_hold(-rate, glfwGetTime(), hold_delay);
    break;
  case GLFW_MOUSE_BUTTON_MIDDLE: interact_mouse(b_middle, mouse_x, mouse_y, shift, ctrl); break;
  default: break;
  }
}

// A parameter file dropped on the window: its view is the next one.
static void drop_handler(GLFWwindow *, int count, const char **paths) {
  if (count < 1) return;
  mpfr_t cx, cy, cz;
  mpfr_inits2(53, cx, cy, cz, (mpfr_ptr)nullptr);
  if (load_parameter_file(paths[0], cx, cy, cz)) {
    log_message(LOG_NOTICE, "loaded: %s\n", paths[0]);
    interact_set_view(cx, cy, cz);
  } else {
    log_message(LOG_ERROR, "failed to load parameters: %s\n", paths[0]);
  }
  mpfr_clears(cx, cy, cz, (mpfr_ptr)nullptr);
}

static void size_handler(GLFWwindow *, int width, int height) {
  interact.resized = true;
  interact.resized_width = width;
  interact.resized_height = height;
}

static void scroll_handler(GLFWwindow *window, double, double yoffset) {
  bool shift = glfwGetKey(window, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS ||
               glfwGetKey(window, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
  bool ctrl = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS ||
              glfwGetKey(window, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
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
  if (!tiling_next(tiling)) return false;
  render_options_set_location(ro, tiling->centerx, tiling->centery, tiling->radius);
  return true;
}

static bool in_range(int n, int first, int last) {
  return (first < 0 || n >= first) && (last < 0 || n <= last);
}

// Logs what changed since the previous render of the interactive loop.
static void log_view_changes(const render_options *o, const render_options *last, bool first) {
  if (first || !mpfr_equal_p(o->centerx, last->centerx)) log_message(LOG_NOTICE, "view.real %Re\n", o->centerx);
  if (first || !mpfr_equal_p(o->centery, last->centery)) log_message(LOG_NOTICE, "view.imag %Re\n", o->centery);
  if (first || !mpfr_equal_p(o->radius, last->radius)) log_message(LOG_NOTICE, "view.radius %Re\n", o->radius);
  if (first || o->method != last->method) {
    log_message(LOG_NOTICE, "calc.fp %s\n", o->method == render_method_fp32 ? "fp32" : "fp64");
    log_message(LOG_NOTICE, "calc.perturb %s\n", o->method == render_method_fpxx ? "yes" : "no");
  }
}

// Everything the program acquires, with what of it is held, so that every way out
// releases through the same sequence.
struct program {
  options opt;
  bool have_options = false;
  render_options ro;
  bool have_render_options = false;
  struct context ctx;
  bool have_context = false;
  GLFWwindow *window = nullptr;  // none for a surfaceless context
  struct workers *workers = nullptr;
  render *state = nullptr;
  struct zoom zoom;
  bool have_zoom = false;
  struct tiling tiling;
  bool have_tiling = false;
  bool have_interact = false;
  struct filename names;
  struct record recorder;
  bool have_record = false;
  palette file_gradient;  // a gradient read from a file, when one is used
};

// How a start-up step went: go on with the next step, or leave with an exit status.
enum program_step_t {
  program_continue = 0,
  program_exit_ok,
  program_exit_fail,
};

// Whether the end of the process may take the render workers and the contexts with it:
// tearing them down first (every worker's context, then the driver) only makes the user
// wait at exit. Sanitizer builds tear down in full, for their leak check.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool exit_takes_contexts = false;
#else
constexpr bool exit_takes_contexts = true;
#endif

static int program_end(program *p, program_step_t step) {
  if (p->have_interact) interact_end();
  if (p->have_tiling) tiling_end(&p->tiling);
  if (p->have_zoom) zoom_end(&p->zoom);
  const bool exit_now = exit_takes_contexts && (p->workers || p->have_context);
  // The workers' contexts take what each made with them.
  if (p->state) render_leave_workers(p->state);
  // So does the end of the process with the engine's buffers: unmapping them first, with
  // the workers' threads still alive, costs every core a pause.
  if (!exit_now) render_delete(p->state);
  if (!exit_takes_contexts) workers_delete(p->workers);
  // Every save was tried; one that failed makes the run a failure.
  int failures = p->have_record ? p->recorder.failures : 0;
  if (failures) log_message(LOG_ERROR, "images not saved: %d\n", failures);
  if (p->have_record) record_end(&p->recorder);
  if (p->have_record) filename_end(&p->names);
  if (p->have_context && !exit_takes_contexts) context_end(&p->ctx);
  if (p->have_render_options) render_options_end(&p->ro);
  if (p->have_options) options_end(&p->opt);
  const int status = step == program_exit_fail || failures ? 1 : 0;
  if (exit_now) {
    // Every image is saved and closed: only the streams are left to flush. A normal exit
    // would run the driver's own handlers, which tear down what it holds anyway.
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

// The command line, checked for combinations that cannot work together.
static program_step_t program_parse(program *p, int argc, char **argv) {
  options &opt = p->opt;
  options_defaults(&opt);
  p->have_options = true;
  if (!parse_command_line(&opt, argc, argv)) {
    log_message(LOG_FATAL, "couldn't parse command line\n");
    return program_exit_fail;
  }

  int modes = opt.oneshot + opt.interactive + ((opt.tile || opt.zoom) ? 1 : 0);
  if (modes > 1) {
    log_message(LOG_FATAL, "incompatible argument combination\n");
    log_message(LOG_FATAL, "at most one of --interactive --one-shot (--tile || -zoom) can be used\n");
    return program_exit_fail;
  }
  if (modes == 0) opt.interactive = true;
  // A subset of a job only means something for the job it splits.
  if ((opt.frame_first >= 0 || opt.frame_last >= 0) && !opt.zoom) {
    log_message(LOG_FATAL, "--frames can only be used with --zoom\n");
    return program_exit_fail;
  }
  if ((opt.tile_first >= 0 || opt.tile_last >= 0) && !opt.tile) {
    log_message(LOG_FATAL, "--tiles can only be used with --tile\n");
    return program_exit_fail;
  }

  if (opt.tile && !opt.render_de)
    log_message(LOG_WARN, "tiling with --no-de is prone to seams at tile boundaries\n");
  else if (opt.tile && !opt.show_glitches)
    log_message(LOG_WARN, "tiling with --no-glitch is prone to seams at tile boundaries\n");

  if (opt.size && !opt.geometry) {
    opt.win_width = opt.width;
    opt.win_height = opt.height;
  } else if (opt.geometry && !opt.size) {
    opt.width = opt.win_width;
    opt.height = opt.win_height;
  }
  if (!options_check_job(&opt)) return program_exit_fail;
  if ((long long)opt.width * opt.supersample > INT_MAX / 4 ||
      (long long)opt.height * opt.supersample > INT_MAX / 4) {
    log_message(LOG_FATAL, "--supersample: the sampled image is too large: %lldx%lld\n",
                (long long)opt.width * opt.supersample, (long long)opt.height * opt.supersample);
    return program_exit_fail;
  }

  int factor = 1 << opt.slice;
  if (opt.width % factor) {
    log_message(LOG_FATAL, "width is not a multiple of slice factor %d\n", factor);
    return program_exit_fail;
  }
  if (opt.height % factor) {
    log_message(LOG_FATAL, "height is not a multiple of slice factor %d\n", factor);
    return program_exit_fail;
  }
  return program_continue;
}

// The render options from the command line; --version and --help end here.
static program_step_t program_configure(program *p, const char *progname) {
  const options &opt = p->opt;
  render_options &ro = p->ro;
  render_options_init(&ro);
  p->have_render_options = true;
  options_to_render(&opt, &ro);
  // Distance estimates are shown whenever they are computed.
  ro.show_de = ro.calculate_de;
  // A supersampled image renders its samples; the window still shows the pixels.
  ro.width = opt.width * opt.supersample;
  ro.height = opt.height * opt.supersample;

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

  if (opt.version) {
    log_target = stdout;
    print_version();
    return program_exit_ok;
  }
  if (opt.help) {
    log_target = stdout;
    print_usage(progname);
    return program_exit_ok;
  }

  log_level = opt.log_level;
  print_banner();
  return program_continue;
}

// The view of the parameter file named on the command line, if any.
static program_step_t program_load(program *p) {
  const char *file = p->opt.file_to_load;
  if (!file) return program_continue;
  mpfr_t cx, cy, cz;
  mpfr_init2(cx, 53);
  mpfr_init2(cy, 53);
  mpfr_init2(cz, 53);
  bool loaded = load_parameter_file(file, cx, cy, cz);
  if (loaded) render_options_set_location(&p->ro, cx, cy, cz);
  mpfr_clear(cx);
  mpfr_clear(cy);
  mpfr_clear(cz);
  if (!loaded) {
    log_message(LOG_FATAL, "failed to load parameters: %s\n", file);
    log_result(file, result_parse, render_method_fp32, 0, 0, 0, 0, 0);
    return program_exit_fail;
  }
  return program_continue;
}

// A gradient by name or file into the render options; false (with `error`) when neither.
static bool program_gradient(program *p, const char *name, std::string *error) {
  if (const palette *b = palette_builtin_named(name)) {
    p->ro.colours.gradient = b;
    return true;
  }
  if (!palette_load(name, &p->file_gradient, error)) return false;
  p->ro.colours.gradient = &p->file_gradient;
  return true;
}

// The colouring: what a loaded image of ours recorded, then what the command line says.
static program_step_t program_colours(program *p) {
  const options &opt = p->opt;
  palette_settings &c = p->ro.colours;
  std::string error;
  if (opt.file_to_load && !opt.palette) {
    int length = 0;
    char *source = load_file(opt.file_to_load, &length);
    if (source) {
      for (const auto &[key, value] : parse_saved_entries(source, length)) {
        if (key == "colour.palette" && value != "none" && !program_gradient(p, value.c_str(), &error))
          log_message(LOG_WARN, "%s: colour.palette %s: %s\n", opt.file_to_load, value.c_str(),
                      error.c_str());
        double v = parse_leading_double(value.c_str());
        if (key == "colour.palette.scale" && v > 0 && std::isfinite(v)) c.scale = v;
        if (key == "colour.palette.offset" && std::isfinite(v)) c.offset = v;
        if (key == "colour.interior") palette_read_colour(value.c_str(), c.interior);
      }
      std::free(source);
    }
  }
  if (opt.palette && !program_gradient(p, opt.palette, &error)) {
    log_message(LOG_FATAL, "--palette: %s: %s\n", opt.palette, error.c_str());
    return program_exit_fail;
  }
  if (opt.palette_scale_set) c.scale = opt.palette_scale;
  if (opt.palette_offset_set) c.offset = opt.palette_offset;
  if (opt.interior_set) std::copy(opt.interior, opt.interior + 3, c.interior);
  return program_continue;
}

// The OpenGL context, 4.1 for FP64, else 3.3 without it: in a window, or without a
// display for the batch modes and start-up alone.
static program_step_t program_open_context(program *p) {
  // The buffers' sizes go to OpenGL as GLsizei: refuse what cannot fit before any is made.
  if (!render_size_fits(p->ro.width, p->ro.height, p->ro.slice, DE, nullptr)) {
    log_message(LOG_FATAL, "--size is too big for my tiny GLsizei, try increasing --slice\n");
    return program_exit_fail;
  }
  context_desc want{p->opt.win_width, p->opt.win_height, "abyssquester",
                    p->opt.interactive && !p->opt.overhead, false, p->opt.geometry,
                    p->opt.threads != 1, false};
  if (context_begin(&p->ctx, &want) != context_ok) return program_exit_fail;
  p->have_context = true;
  p->opt.win_width = p->ro.win_width = p->ctx.width;
  p->opt.win_height = p->ro.win_height = p->ctx.height;
  p->window = p->ctx.window;
  FP64 = p->ctx.fp64;
  WINDOW = p->window != nullptr;
  if (!FP64) {
    log_message(LOG_WARN, "no FP64 support available, zoom depth will be limited\n");
    p->ro.method = render_method_fp32;
  }

  gl_limits limits;
  gl_limits_query(&limits);
  if (!gl_limits_check(&limits, p->ro.width, p->ro.height, p->ro.win_width, p->ro.win_height))
    return program_exit_fail;
  return program_continue;
}

// The render engine and its storage, with the video memory it takes.
static void program_start_render(program *p) {
  // A software renderer runs all but fragment work on the thread that issues it, so
  // only several contexts put several cores to work; a graphics card needs one.
  int workers = p->opt.threads > 0             ? p->opt.threads
                : context_is_software()        ? context_available_cores()
                                               : 1;
  log_message(LOG_INFO, "render workers: %d\n", workers);
  // Their threads and contexts are made when the first render starts.
  if (workers > 1) p->workers = workers_new(&p->ctx, workers);
  int vram = vram_available();
  p->state = render_new();
  render_set_workers(p->state, p->workers);
  long long bytes = 0;
  render_reshape(p->state, p->ro.width, p->ro.height, p->ro.slice, &bytes);
  long long kB = (bytes + 1023) / 1024;
  if (vram > 0) {
    if (vram < kB) {
      log_message(LOG_WARN, "not enough video memory available, performance may suffer\n");
      log_message(LOG_WARN, "increasing --slice could reduce video memory consumption\n");
      log_message(LOG_WARN, "current --slice value: %d\n", p->ro.slice);
    }
    log_message(LOG_INFO, "available video memory: %10d kB\n", vram);
  } else {
    log_message(LOG_WARN, "available video memory: unknown\n");
  }
  log_message(LOG_INFO, "video memory we alloc:  %10lld kB\n", kB);
}

// The zoom sequence's centre. Its frames may go far deeper than the view it starts from,
// whose radius set the precision --view read the centre at: then the centre is read again
// from what was written, at the precision of the deepest frame, which every frame rounds
// from and the deepest takes exactly as a one-shot of its view would. A file's or the
// default view's centre is taken as it is.
static void zoom_start(program *p) {
  const options &opt = p->opt;
  mpfr_t deepest;
  mpfr_init2(deepest, 53);
  mpfr_set_si_2exp(deepest, 1, 8 - long(opt.zoom_frames), MPFR_RNDN);  // 128 / 2^(frames - 1)
  mpfr_prec_t bits = precision_for_radius(deepest);
  mpfr_clear(deepest);
  if (!opt.view_supplied || opt.file_to_load || bits <= mpfr_get_prec(p->ro.centerx)) {
    zoom_begin(&p->zoom, opt.zoom_frames, p->ro.centerx, p->ro.centery);
    return;
  }
  mpfr_t x, y;
  mpfr_inits2(bits, x, y, (mpfr_ptr)0);
  // The texts were read once already, by --view.
  parse_number(x, opt.center_text[0]);
  parse_number(y, opt.center_text[1]);
  zoom_begin(&p->zoom, opt.zoom_frames, x, y);
  mpfr_clears(x, y, (mpfr_ptr)0);
}

// The render options at the zoom's current frame: its centre at the precision that the
// frame's radius needs.
static void zoom_frame_location(const struct zoom *zoom, render_options *ro) {
  mpfr_t x, y;
  mpfr_inits2(precision_for_radius(zoom->radius), x, y, (mpfr_ptr)0);
  mpfr_set(x, zoom->centerx, MPFR_RNDN);
  mpfr_set(y, zoom->centery, MPFR_RNDN);
  render_options_set_location(ro, x, y, zoom->radius);
  mpfr_clears(x, y, (mpfr_ptr)0);
}

// What the chosen mode keeps between images, and where saved images go.
static void program_start_mode(program *p) {
  const options &opt = p->opt;
  render_options &ro = p->ro;
  if (opt.interactive) {
    log_message(LOG_INFO, "interactive begin\n");
    if (p->window) {  // --overhead starts up without one
      glfwSetKeyCallback(p->window, key_press_handler);
      glfwSetMouseButtonCallback(p->window, button_handler);
      glfwSetScrollCallback(p->window, scroll_handler);
      glfwSetCursorPosCallback(p->window, motion_handler);
      glfwSetDropCallback(p->window, drop_handler);
      glfwSetFramebufferSizeCallback(p->window, size_handler);
    }
    interact_begin(ro.win_width, ro.win_height, ro.centerx, ro.centery, ro.radius, ro.weight,
                   ro.show_glitches);
    p->have_interact = true;
  }
  if (opt.zoom) {
    log_message(LOG_INFO, "zoom begin\n");
    zoom_start(p);
    p->have_zoom = true;
    // With a factor of its own the zoom starts from the view it was given.
    if (opt.zoom_factor > 0) {
      mpfr_t start;
      mpfr_init2(start, 53);
      mpfr_set_si(start, 128, MPFR_RNDN);
      if (opt.view_supplied || opt.file_to_load) mpfr_set(start, ro.radius, MPFR_RNDN);
      zoom_set_factor(&p->zoom, start, opt.zoom_factor);
      mpfr_clear(start);
    }
    zoom_next(&p->zoom);
    zoom_frame_location(&p->zoom, &ro);
  }
  if (opt.tile) {
    log_message(LOG_INFO, "tile begin\n");
    tiling_begin(&p->tiling, opt.tile_width, opt.tile_height, ro.width, ro.height, ro.centerx,
                 ro.centery, ro.radius);
    p->have_tiling = true;
    if (!next_tile(&p->tiling, &ro)) context_set_should_close(&p->ctx);
  }
  if (opt.oneshot) log_message(LOG_INFO, "one-shot begin\n");

  filename_begin(&p->names);
  record_begin(&p->recorder);
  if (opt.png) p->recorder.format = record_format_png;
  p->recorder.supersample = opt.supersample;
  p->have_record = true;
}

// An image that cannot have the memory it needs is not made; neither will the job's
// later ones of the same size be, so the job ends there and fails.
static void refuse_for_memory(program *p, const char *why) {
  log_message(LOG_ERROR, "not enough memory for a %dx%d image: %s; try --tile or --slice\n",
              p->ro.width, p->ro.height, why);
  p->recorder.failures++;
  context_set_should_close(&p->ctx);
}

// A render that failed made no image; the job ends there and fails.
static void render_failed_end(program *p, const render_report *r) {
  if (r->failure_kind == render_failure_image_memory) {
    refuse_for_memory(p, r->failure);
    return;
  }
  log_message(LOG_ERROR, "render failed: %s\n", r->failure);
  p->recorder.failures++;
  context_set_should_close(&p->ctx);
}

// The result line of a render that reached its verdict.
// Whether the view needs double precision that this context lacks: single precision
// would draw it as blocks of one colour.
static bool needs_missing_precision(const render_options *o) {
  return !FP64 && pxbits(o->radius, o->height) > 23;
}

static void print_result(const render_options *o, const render_report *r) {
  if (!r->ended) return;
  // The window still shows what single precision makes of such a view; it is no "ok".
  result_t result = needs_missing_precision(o) ? result_deep : r->stats.result;
  log_result(o->filename, result, r->method, r->stats.iterations, r->stats.exterior,
             r->stats.interior, r->stats.glitch, r->passes);
}

static void run_interactive(program *p) {
  render_options &ro = p->ro;
  struct poll *poll = poll_new(p->window, true, &ro, 0.01, 0.1, &p->names, &p->recorder);
  poll->state = p->state;
  const render_hooks hooks = poll_hooks(poll);
  render_set_preview(p->state, true);
  // Shares short enough, and cycles given up, for input to be answered at once at every
  // depth.
  render_set_step_budget(p->state, 0.08);
  render_options last;
  render_options_init(&last);
  render_options_copy(&last, &ro);
  stopwatch *clock = stopwatch_new();
  stopwatch_start(clock);
  bool first = true;
  while (!context_should_close(&p->ctx)) {
    // The time a view takes counts from its first render_do to its verdict.
    if (first || !mpfr_equal_p(ro.centerx, last.centerx) || !mpfr_equal_p(ro.centery, last.centery) ||
        !mpfr_equal_p(ro.radius, last.radius) || ro.width != last.width || ro.height != last.height)
      stopwatch_reset(clock);
    log_view_changes(&ro, &last, first);
    first = false;
    render_options_copy(&last, &ro);
    render_report report = render_do(p->state, &ro, &hooks);
    print_result(&ro, &report);
    if (report.status == render_failed) render_failed_end(p, &report);
    if (report.ended) {
      poll_render_ended(poll, &report, stopwatch_elapsed(clock));
      // The overlay tells of the verdict.
      if (poll->overlay && interact.show_overlay) render_do(p->state, &ro, &hooks);
    }
    if (!context_should_close(&p->ctx) && report.status == render_complete)
      while (poll_ui(poll, true) == poll_continue) {
      }
  }
  stopwatch_delete(clock);
  if (poll->overlay) overlay_end();
  render_options_end(&last);
  poll_delete(poll);
}

static int count_in_range(int n, int first, int last) {
  int k = 0;
  for (int i = 0; i < n; ++i) k += in_range(i, first, last);
  return k;
}

// The batch loop's progress line follows the render engine's own estimate.
struct batch_progress {
  const render *state;
  progress *line;
};

static void show_progress(void *data) {
  const batch_progress *b = static_cast<const batch_progress *>(data);
  progress_update(b->line, render_progress(b->state), render_pass(b->state) + 1);
}

// Saves the image just rendered, with its metadata and the statistics of its report.
static void save_frame(program *p, const render_report *report, int frame, int col, int row) {
  const render_options &ro = p->ro;
  // The render measured the image for its verdict; reading it back again would only
  // cost time.
  render_stats stats = report->ended ? report->stats : render_measure(p->state);
  int pass = report->ended ? report->refcount
             : ro.method == render_method_fpxx ? render_pass(p->state) + 1
                                                : 0;
  char *comment = collect_metadata_to_string("# ", &ro, p->opt.tile ? &p->tiling : nullptr,
                                             p->opt.zoom ? &p->zoom : nullptr, pass, &stats);
  char *name = filename_name(&p->names, record_extension(&p->recorder), frame, col, row);
  save_image(&p->recorder, p->state, name, ro.width, ro.height, comment);
  if (p->opt.exr) {
    char *exr = filename_name(&p->names, "exr", frame, col, row);
    if (!comment || !exr ||
        !exr_save(exr, ro.width, ro.height, render_get_ida(p->state), render_get_rgb(p->state),
                  comment))
      p->recorder.failures++;
    std::free(exr);
  }
  std::free(name);
  std::free(comment);
}

// Starts the joined image of the whole tiled view of frame `frame`.
static bool join_frame_begin(program *p, struct join *joined, int frame) {
  const struct tiling &tiling = p->tiling;
  render_options whole;
  render_options_init(&whole);
  render_options_copy(&whole, &p->ro);
  render_options_set_location(&whole, tiling.tiled_centerx, tiling.tiled_centery,
                              tiling.tiled_radius);
  whole.width = tiling.tiled_cols * tiling.width;
  whole.height = tiling.tiled_rows * tiling.height;
  // The statistics of the whole image are not known until its last tile is done, and the
  // header comes first: the joined image goes without them.
  char *comment = collect_metadata_to_string("# ", &whole, nullptr, p->opt.zoom ? &p->zoom : nullptr,
                                             0, nullptr);
  char *name = filename_name(&p->names, record_extension(&p->recorder), frame, -1, -1);
  bool ok = comment && name &&
            join_begin(joined, p->recorder.format, name, tiling.tiled_cols, tiling.tiled_rows,
                       tiling.width / p->opt.supersample, tiling.height / p->opt.supersample,
                       comment);
  std::free(name);
  std::free(comment);
  render_options_end(&whole);
  return ok;
}

// Without double-precision shaders a view finer than single precision resolves cannot be
// drawn: rendering it anyway would give a flat image called ok. Such an image ends "deep"
// and is not saved, and the job fails.
static bool beyond_this_context(program *p) {
  const render_options &ro = p->ro;
  if (!needs_missing_precision(&ro)) return false;
  static bool told = false;
  if (!told)
    log_message(LOG_ERROR, "the view needs double precision, which this OpenGL context lacks: "
                           "radius %.3Re at %d lines\n", ro.radius, ro.height);
  told = true;
  log_result(ro.filename, result_deep, ro.method, 0, 0, 0, 0, 0);
  p->recorder.failures++;
  return true;
}

// After the tile at `index`: at the end of a frame, the joined image is finished and the
// iterators move on to the next frame's view and its tiles.
static void continue_after_tile(program *p, struct join *joined, bool *join_open, bool join_begun,
                                int index, int tiles) {
  const options &opt = p->opt;
  render_options &ro = p->ro;
  if (index + 1 < tiles) return;
  // A joined image that could not even be started is counted once, when it was begun.
  if (*join_open && !join_end(joined) && join_begun && !context_should_close(&p->ctx))
    p->recorder.failures++;
  *join_open = false;
  if (opt.zoom && zoom_next(&p->zoom)) zoom_frame_location(&p->zoom, &ro);
  if (opt.tile) {
    tiling_end(&p->tiling);
    tiling_begin(&p->tiling, opt.tile_width, opt.tile_height, ro.width, ro.height, ro.centerx,
                 ro.centery, ro.radius);
    next_tile(&p->tiling, &ro);
  }
}

// The images of a one-shot, zoom or tiling job in order: frame by frame, each frame tile
// by tile in rows. Closing the window stops the job before its next image.
static void run_batch(program *p) {
  const options &opt = p->opt;
  render_options &ro = p->ro;
  struct poll *poll = poll_new(p->window, false, &ro, 0.1, 1.0, &p->names, &p->recorder);
  poll->state = p->state;
  const render_hooks hooks = poll_hooks(poll);
  // Every image of the job goes under one stem that no other job shares.
  filename_claim(&p->names);
  // The buffer each image is saved from, before any is rendered: a job whose images
  // could not be saved renders none.
  if (!record_reserve(&p->recorder, ro.width, ro.height))
    refuse_for_memory(p, "no memory for the buffer it is saved from");
  stopwatch *clock = stopwatch_new();
  stopwatch_start(clock);
  int frames = opt.zoom ? opt.zoom_frames : 1;
  int cols = opt.tile ? opt.tile_width : 1, rows = opt.tile ? opt.tile_height : 1;
  int tiles = rows * cols;
  double budget = opt.timeout > 0 ? opt.timeout : INFINITY;
  // A time limit is kept within a fraction of a second however long a whole cycle of a
  // large deep image takes: its shares run in steps of about this many seconds.
  if (opt.timeout > 0) render_set_step_budget(p->state, 0.2);
  // A grid rendered whole by this process is also saved as one image.
  bool joining = opt.tile && opt.tile_first < 0 && opt.tile_last < 0 && tiles > 1;
  struct join joined;
  bool join_open = false, join_begun = false;
  progress line;
  progress_begin(&line, stderr,
                 count_in_range(frames, opt.frame_first, opt.frame_last) *
                     count_in_range(tiles, opt.tile_first, opt.tile_last));
  batch_progress shown = {p->state, &line};
  poll->step = show_progress;
  poll->step_data = &shown;
  for (long long item = 0; item < (long long)frames * tiles; ++item) {
    if (context_should_close(&p->ctx)) break;
    int f = int(item / tiles), index = int(item % tiles);
    int r = index / cols, c = index % cols;
    if (index == 0 && opt.zoom && in_range(f, opt.frame_first, opt.frame_last))
      log_message(LOG_NOTICE, "zoom %4d/%d\n", f + 1, frames);
    if (index == 0 && joining && in_range(f, opt.frame_first, opt.frame_last)) {
      join_open = true;
      join_begun = join_frame_begin(p, &joined, f);
      if (!join_begun) p->recorder.failures++;
    }
    bool wanted =
        in_range(f, opt.frame_first, opt.frame_last) && in_range(index, opt.tile_first, opt.tile_last);
    if (wanted) {
      if (opt.tile) log_message(LOG_NOTICE, "tile %4d/%d\n", index + 1, tiles);
      progress_image(&line);
      stopwatch_reset(clock);
      poll_set_timeout(poll, budget);
      if (beyond_this_context(p)) {
        // no image, and a hole in the joined one
        if (join_open) join_tile(&joined, c, r, nullptr);
        if (opt.tile) next_tile(&p->tiling, &ro);
        continue_after_tile(p, &joined, &join_open, join_begun, index, tiles);
        continue;
      }
      render_report report = render_do(p->state, &ro, &hooks);
      print_result(&ro, &report);
      if (report.status == render_failed) render_failed_end(p, &report);
      budget = std::fmax(budget, 1.1 * stopwatch_elapsed(clock));
      if (report.status == render_complete) {
        save_frame(p, &report, f, c, r);
        if (join_open) join_tile(&joined, c, r, p->recorder.buffer);
        if (opt.tile) next_tile(&p->tiling, &ro);
      }
    } else if (opt.tile) {
      // another process renders this one; keep the iterators in step
      next_tile(&p->tiling, &ro);
    }
    continue_after_tile(p, &joined, &join_open, join_begun, index, tiles);
  }
  // A job stopped part-way leaves no joined image of half a grid.
  if (join_open) join_end(&joined);
  progress_end(&line);
  stopwatch_delete(clock);
  poll_delete(poll);
}

int main(int argc, char **argv) {
  startup_standard_streams();
  // A reader that closes its end of a pipe must not kill a job that is saving images: the
  // write fails instead, and the result lines stop.
  signal(SIGPIPE, SIG_IGN);
  log_target = stderr;
  program p;
  program_step_t step = program_parse(&p, argc, argv);
  if (step == program_continue) step = program_configure(&p, argv[0]);
  if (step == program_continue) step = program_load(&p);
  if (step == program_continue) step = program_colours(&p);
  if (step == program_continue) step = program_open_context(&p);
  if (step == program_continue) {
    program_start_render(&p);
    program_start_mode(&p);
    // For the first image the mode asks (start-up alone needs no workers).
    if (!p.opt.overhead) render_prepare_workers(p.state, &p.ro);
    if (p.opt.overhead) {
      // start-up only: straight to shutdown
    } else if (p.opt.interactive) {
      run_interactive(&p);
    } else {
      run_batch(&p);
    }
  }
  return program_end(&p, step);
}
