#pragma once

// The font atlas on the GPU as a one-channel texture. Dear ImGui's OpenGL renderers
// upload the atlas as RGBA (four bytes a pixel, three of them always white) and keep
// the pixels in memory; the kit's atlas holds every size of four text families, so the
// atlas is uploaded here as 8-bit coverage instead (a quarter of the memory, which
// Mesa's software renderer keeps in the process) and its pixels are freed at once.

#include <imgui.h>

#include <cstdint>

namespace mireloft {

// The OpenGL generation of the context: a 3.2+ core profile samples a red-only texture
// through a swizzle, OpenGL 2 an alpha texture in the fixed pipeline.
enum class GlProfile : std::uint8_t { Core, Legacy };

// One texture of the current OpenGL context holding the atlas. Upload after the kit
// built or rebuilt the atlas (install_theme, rebuild_fonts, add_missing_glyphs).
// The renderer's own font texture must exist before the kit's atlas is built: let the
// renderer create its device objects (ImGui_ImplOpenGL3_CreateDeviceObjects or
// ImGui_ImplOpenGL2_CreateDeviceObjects) while the atlas is still empty, so that it
// uploads Dear ImGui's small default font rather than the kit's atlas as RGBA.
class FontTexture {
 public:
  explicit FontTexture(GlProfile profile) : profile_(profile) {}
  // Deletes the texture: the context must still be current.
  ~FontTexture();
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  // Uploads the atlas's coverage (building the atlas when it holds no pixels), makes
  // the atlas draw with this texture, frees the atlas's pixels and hands the freed
  // memory back to the system.
  void upload(ImFontAtlas& atlas);
  unsigned int texture() const { return texture_; }

 private:
  GlProfile profile_;
  unsigned int texture_ = 0;
};

// Hands memory the process freed (an atlas's pixels, a rebuilt atlas's glyph tables)
// back to the system, so that it stops counting as the process's memory.
void release_freed_memory();

}  // namespace mireloft
