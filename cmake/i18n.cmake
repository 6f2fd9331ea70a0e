# The translation documents (one per language other than English) and the CJK font
# subsets, carried inside mireloft_ui. Symbols: mireloft_i18n_<code with "_" for "-">,
# mireloft_font_cjk_<face> (Regular) and mireloft_font_cjk_<face>_bold.
set(i18n_dir ${CMAKE_CURRENT_SOURCE_DIR}/assets/i18n)
foreach(code vi es pt fr de it nl pl tr ru uk id ja ko zh-CN zh-TW)
  string(REPLACE "-" "_" symbol ${code})
  mireloft_embed(mireloft_ui mireloft_i18n_${symbol} ${i18n_dir}/${code}.json)
endforeach()

set(cjk_dir ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/cjk)
foreach(face JP KR SC TC)
  string(TOLOWER ${face} symbol)
  mireloft_embed(mireloft_ui mireloft_font_cjk_${symbol} ${cjk_dir}/NotoSansCJK${face}-Regular-subset.otf)
  mireloft_embed(mireloft_ui mireloft_font_cjk_${symbol}_bold ${cjk_dir}/NotoSansCJK${face}-Bold-subset.otf)
endforeach()

if(MIRELOFT_BENCH)
  add_executable(ui_i18n_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui/i18n_bench.cpp)
  target_link_libraries(ui_i18n_bench PRIVATE mireloft_ui)
endif()
