// The colour image scaled into the window (averaged by its mipmaps when shrunk).
uniform sampler2D rgb;
in vec2 t;
layout(location = 0, index = 0) out vec4 c;
void main() {
  c = vec4(texture(rgb, t).rgb, 1.0);
}
