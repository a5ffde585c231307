// Writes the values the geometry stage computed for an escaped point.
flat in vec3 ida1;
layout(location = 0, index = 0) out vec4 ida;
void main() {
  ida = vec4(ida1, 0.0);
}
