#pragma once
// The OpenGL scalar types that module records hold, without the loader's header, so
// these records can be declared wherever the windowing library's header came first.
// Repeating a typedef of the same type is allowed, so this agrees with GL/glew.h.

typedef unsigned int GLuint;
typedef int GLint;
typedef unsigned int GLenum;
typedef int GLsizei;
