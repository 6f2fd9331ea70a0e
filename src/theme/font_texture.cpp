/*
 * Uploads the Dear ImGui font atlas as a one-channel texture and makes the atlas draw with it.
 * upload saves the bound texture and unpack alignment, creates the texture on first use, writes
 * the coverage, and then restores both saved values. It then points the atlas at the texture,
 * drops the atlas's pixels and trims the heap.
 */
#include "theme/font_texture.h"

#include <GL/gl.h>
#include <malloc.h>

#include <cstdint>

namespace mireloft {

FontTexture::~FontTexture() {
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

void FontTexture::upload(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  // No pixels means nothing is bound or changed.
  if (pixels == nullptr) return;
  GLint last_texture = 0;
  GLint last_alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_alignment);
  if (texture_ == 0) glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Each row is width bytes, which need not be a multiple of the default 4-byte alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (profile_ == GlProfile::Core) {
    // Dear ImGui's shader multiplies the vertex colour by the texture's RGBA: white
    // with the coverage as alpha.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    // Samples come out as (1, 1, 1, coverage).
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else {
    // The fixed pipeline's modulate keeps the vertex colour and multiplies its alpha.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, last_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  // The GL texture name is widened to an integer of pointer size before becoming the atlas's
  // texture id.
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_)));
  atlas.ClearTexData();
  release_freed_memory();
}

// With glibc, malloc_trim(0) returns free heap memory to the system.
void release_freed_memory() { malloc_trim(0); }

}  // namespace mireloft
