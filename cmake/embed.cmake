# Embeds a file's bytes into a target. In C++:
#   extern "C" const unsigned char <symbol>_data[];
#   extern "C" const unsigned long long <symbol>_size;
# (see src/util/embedded.h for a helper that gives a std::string_view).
enable_language(ASM)
function(mireloft_embed target symbol file)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.S)
  file(WRITE ${asm}
    ".section .rodata\n"
    ".global ${symbol}_data\n.global ${symbol}_size\n"
    ".balign 16\n${symbol}_data:\n.incbin \"${file}\"\n${symbol}_end:\n.byte 0\n"
    ".balign 8\n${symbol}_size:\n.quad ${symbol}_end - ${symbol}_data\n"
    ".section .note.GNU-stack,\"\",@progbits\n")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm})
endfunction()
