include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# The window side: Dear ImGui (with its GLFW and OpenGL backends) on GLFW. Dear ImGui is
# Debian's own source of the libimgui-dev version (scripts/setup.sh puts it in
# third_party/imgui), compiled here with 32-bit characters so that text fields and the
# font atlas hold every Unicode character; like Debian's library it takes stb_truetype
# and stb_rect_pack from the stb library.
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(OpenGL REQUIRED)
set(IMGUI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/third_party/imgui)
if(NOT EXISTS ${IMGUI_DIR}/imgui.cpp)
  message(FATAL_ERROR "Dear ImGui's sources are missing from ${IMGUI_DIR}: run scripts/setup.sh")
endif()
add_library(imgui_sys STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${IMGUI_DIR}/backends/imgui_impl_opengl2.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_sys SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends ${IMGUI_DIR}/misc/cpp /usr/include/stb)
target_compile_definitions(imgui_sys
  PUBLIC IMGUI_USE_WCHAR32
  PRIVATE IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>
          IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>)
set_target_properties(imgui_sys PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
target_link_libraries(imgui_sys PUBLIC PkgConfig::STB PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})

# Tests in real windows run on virtual X servers of their own (see with_xvfb.sh).
find_program(XVFB Xvfb)
find_program(SETPRIV setpriv)
if(MIRELOFT_WINDOW_TESTS AND XVFB AND SETPRIV)
  set(MIRELOFT_WITH_XVFB ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh)
endif()

# The interface kit: theme, fonts, translations, widgets and effects.
file(GLOB ui_srcs CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/theme/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/widgets/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/i18n/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/fx/*.cpp)
if(ui_srcs)
  add_library(mireloft_ui STATIC ${ui_srcs})
  target_include_directories(mireloft_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # glib: Unicode tables (letters, digits, case mapping) and the session bus for the
  # desktop's colour-scheme preference.
  target_link_libraries(mireloft_ui PUBLIC mireloft_core imgui_sys PkgConfig::GIO mireloft_warnings)
  # fontconfig: system fonts for characters the embedded fonts lack.
  target_link_libraries(mireloft_ui PRIVATE PkgConfig::FONTCONFIG)
  target_compile_definitions(mireloft_ui PUBLIC MIRELOFT_ASSETS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/assets")

  # Assets carried inside the executable.
  set(font_dir ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts)
  mireloft_embed(mireloft_ui mireloft_font_inter_regular ${font_dir}/Inter-Regular.ttf)
  mireloft_embed(mireloft_ui mireloft_font_inter_medium ${font_dir}/Inter-Medium.ttf)
  mireloft_embed(mireloft_ui mireloft_font_inter_semibold ${font_dir}/Inter-SemiBold.ttf)
  mireloft_embed(mireloft_ui mireloft_font_inter_bold ${font_dir}/Inter-Bold.ttf)
  mireloft_embed(mireloft_ui mireloft_font_phosphor ${font_dir}/Phosphor.ttf)
  mireloft_embed(mireloft_ui mireloft_font_phosphor_fill ${font_dir}/Phosphor-Fill.ttf)
  # Translation documents and the CJK font subsets.
  include(${CMAKE_CURRENT_LIST_DIR}/i18n.cmake)

  # Test equipment (not shipped): the widget gallery, drawn headless by the tests and
  # the frame benchmark, and in a real window by the gallery program.
  set(gallery_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/gallery)
  if(EXISTS ${gallery_dir}/gallery_ui.cpp)
    add_library(mireloft_ui_gallery STATIC ${gallery_dir}/gallery_ui.cpp)
    target_include_directories(mireloft_ui_gallery PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(mireloft_ui_gallery PUBLIC mireloft_ui)
    target_compile_options(mireloft_ui_gallery PRIVATE ${MIRELOFT_TEST_COMPILE_OPTIONS})
    if(MIRELOFT_TESTS)
      add_executable(ui_gallery ${gallery_dir}/gallery_main.cpp)
      target_link_libraries(ui_gallery PRIVATE mireloft_ui_gallery)
      target_compile_options(ui_gallery PRIVATE ${MIRELOFT_TEST_COMPILE_OPTIONS})
      # A real window under a virtual X server with Mesa's software OpenGL; the program
      # checks pixels of its own screenshot, kept in the build folder.
      if(MIRELOFT_WITH_XVFB)
        enable_testing()
        # Twice: on OpenGL 3.3 core, and with Mesa limited to OpenGL 2.1, where the
        # gallery must fall back to the OpenGL 2 renderer.
        add_test(NAME ui_gallery_window
          COMMAND ${MIRELOFT_WITH_XVFB} 1600x1200x24
                  env LIBGL_ALWAYS_SOFTWARE=1 $<TARGET_FILE:ui_gallery>
                  --check --expect gl3 --screenshot ${CMAKE_BINARY_DIR}/artifacts/ui_gallery.png)
        add_test(NAME ui_gallery_window_gl2
          COMMAND ${MIRELOFT_WITH_XVFB} 1600x1200x24
                  env LIBGL_ALWAYS_SOFTWARE=1 MESA_GL_VERSION_OVERRIDE=2.1 $<TARGET_FILE:ui_gallery>
                  --check --expect gl2 --screenshot ${CMAKE_BINARY_DIR}/artifacts/ui_gallery_gl2.png)
        set_tests_properties(ui_gallery_window ui_gallery_window_gl2 PROPERTIES LABELS gui-window TIMEOUT 300)
      endif()
    endif()
    if(MIRELOFT_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui/frame_bench.cpp)
      add_executable(ui_frame_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui/frame_bench.cpp)
      target_link_libraries(ui_frame_bench PRIVATE mireloft_ui_gallery)
      add_executable(ui_font_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui/font_bench.cpp)
      target_link_libraries(ui_font_bench PRIVATE mireloft_ui)
    endif()
  endif()
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/app/CMakeLists.txt)
  add_subdirectory(src/app)
endif()
