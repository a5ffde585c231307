in vec4 cne0;
out vec4 cne1;
#ifdef DE
in vec4 zdz0;
out vec4 zdz1;
#else
in vec2 zdz0;
out vec2 zdz1;
#endif
void main() {
  cne1 = cne0;
  zdz1 = zdz0;
}
