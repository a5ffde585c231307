// One fragment per pixel of the slice: t is the normalised image position of the
// pixel, s the texture coordinate of the same pixel in the full-size ida texture.
uniform float aspect;
uniform vec2 slice_offset;
in vec4 p;
out vec2 t;
out vec2 s;
void main() {
  gl_Position = vec4(p.x * aspect, p.y, 0.0, 1.0);
  t = p.xy + slice_offset;
  s = p.zw + slice_offset * 0.5 * vec2(aspect, 1.0);
}
