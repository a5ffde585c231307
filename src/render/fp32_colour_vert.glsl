in vec4 pt;
out vec2 t;
void main() {
  gl_Position = vec4(pt.xy, 0.0, 1.0);
  t = pt.zw;
}
