#pragma once
// Text over the picture in the window: where the view is and how its render goes, and
// the keys. Drawn after the picture, before the buffers are swapped.

struct GLFWwindow;

// False when this build has no overlay (the window title still tells where the view is).
bool overlay_begin(GLFWwindow *window);
void overlay_end();
// Draws the blocks of text that are not null, each a box of lines in a corner.
void overlay_draw(const char *info, const char *help);
