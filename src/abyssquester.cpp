// The program driver: start-up, the modes' loops and shutdown.

#include <cstdio>
#include <cstdlib>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "logging.h"
#include "render.h"
#include "startup.h"
#include "utility.h"
#include "vram.h"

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

int main(int argc, char **argv) {
  log_target = stderr;

  options opt;
  options_defaults(&opt);
  if (!parse_command_line(&opt, argc, argv)) {
    log_message(LOG_FATAL, "couldn't parse command line\n");
    options_end(&opt);
    return 1;
  }

  int modes = opt.oneshot + opt.interactive + ((opt.tile || opt.zoom) ? 1 : 0);
  if (modes > 1) {
    log_message(LOG_FATAL, "incompatible argument combination\n");
    log_message(LOG_FATAL, "at most one of --interactive --one-shot (--tile || -zoom) can be used\n");
    options_end(&opt);
    return 1;
  }
  if (modes == 0) opt.interactive = true;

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

  log_level = opt.log_level;
  print_banner();

  if (!glfwInit()) {
    log_message(LOG_FATAL, "couldn't initialize glfw\n");
    render_options_end(&ro);
    options_end(&opt);
    return 1;
  }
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

  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  glewInit();
  glGetError();  // core profiles raise an error inside glewInit

  int vram = vram_available();
  if (vram > 0)
    log_message(LOG_INFO, "available video memory: %10d kB\n", vram);
  else
    log_message(LOG_WARN, "available video memory: unknown\n");

  glfwTerminate();
  render_options_end(&ro);
  options_end(&opt);
  return 0;
}
