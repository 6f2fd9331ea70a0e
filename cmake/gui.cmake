include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# The window side: Dear ImGui (with its GLFW and OpenGL backends) on GLFW.
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED)
find_library(IMGUI_LIB imgui REQUIRED)
add_library(imgui_sys INTERFACE)
target_include_directories(imgui_sys SYSTEM INTERFACE /usr/include/imgui /usr/include/imgui/backends /usr/include/stb)
target_link_libraries(imgui_sys INTERFACE ${IMGUI_LIB} PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})

# The interface kit: theme, fonts, translations, widgets and effects.
file(GLOB ui_srcs CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/theme/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/widgets/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/i18n/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/fx/*.cpp)
if(ui_srcs)
  add_library(mireloft_ui STATIC ${ui_srcs})
  target_include_directories(mireloft_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(mireloft_ui PUBLIC mireloft_core imgui_sys mireloft_warnings)
  target_compile_definitions(mireloft_ui PUBLIC MIRELOFT_ASSETS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/assets")
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/app/CMakeLists.txt)
  add_subdirectory(src/app)
endif()
