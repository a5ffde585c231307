// The picture last shown, where the new view sees it: t is the position in the new image,
// offset + scale (t - 1/2) + 1/2 the same point of the plane in the old one.
uniform sampler2D last;
uniform vec2 offset;
uniform vec2 scale;
uniform vec3 outside;
in vec2 t;
layout(location = 0, index = 0) out vec4 c;
void main() {
  vec2 u = offset + scale * (t - 0.5) + 0.5;
  if (any(lessThan(u, vec2(0.0))) || any(greaterThan(u, vec2(1.0))))
    c = vec4(outside, 1.0);
  else
    c = vec4(texture(last, u).rgb, 1.0);
}
