/*
 * Draws up to two boxes of text over the window with Dear ImGui, on its GLFW and OpenGL 3
 * backends; a build without AQ_HAVE_IMGUI gets stubs that draw nothing. overlay_draw has an effect
 * only between a successful overlay_begin and overlay_end, which begun records. Each draw builds a
 * whole ImGui frame anew from the texts it is given.
 */
#include "shell/overlay.h"

#ifdef AQ_HAVE_IMGUI
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#endif

#include "platform/utility.h"

namespace {
bool begun = false;
}

#ifdef AQ_HAVE_IMGUI

bool overlay_begin(GLFWwindow *window) {
  if (begun) return true;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the overlay is kept between runs
  io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
  // The program's own callbacks stay: the overlay only draws.
  if (!ImGui_ImplGlfw_InitForOpenGL(window, false) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    return false;
  }
  begun = true;
  return true;
}

void overlay_end() {
  if (!begun) return;
  // The backends keep their state in the context, so it goes last.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  begun = false;
}

namespace {

// (px, py) is the point of the box, as a fraction of its size, that lands on (x, y): 0, 0 is its
// top-left corner, 1, 1 its bottom-right.
void overlay_box(const char *name, const char *text, float x, float y, float px, float py) {
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(px, py));
  ImGui::SetNextWindowBgAlpha(0.6f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  ImGui::Begin(name, nullptr, flags);
  // Unformatted, because the text holds percent signs.
  ImGui::TextUnformatted(text);
  ImGui::End();
}

}  // namespace

void overlay_draw(const char *info, const char *help) {
  if (!begun || (!info && !help)) return;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  if (info) overlay_box("info", info, 8, 8, 0, 0);
  // In a 1280x720 window the bottom-right corner sits at (1272, 712), and longer text grows up and
  // left.
  if (help) overlay_box("keys", help, size.x - 8, size.y - 8, 1, 1);
  ImGui::Render();
  // Into the window, whatever the render engine draws into between its displays.
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
  D;  // the debug build checks the overlay too
}

#else

bool overlay_begin(GLFWwindow *) { return false; }
void overlay_end() {}
void overlay_draw(const char *, const char *) {}

#endif
