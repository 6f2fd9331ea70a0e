# Unity builds: a target's sources compiled a few at a time as one source each.
# Sources of one target share most of their headers and the templates made from
# them (GoogleTest, nlohmann json, the test fixtures), which are then parsed and
# compiled once per batch instead of once per file: a test program builds in a third
# of the processor time.
#
# Sources of one batch share one scope, so two files of a target cannot both define
# a file-local name (an anonymous namespace's function or constant, a using-alias of
# a namespace) in different ways: such a file is named under SEPARATE and compiled
# alone, or one of the two names is changed.
option(MIRELOFT_UNITY "Compile the targets that ask for it in batches (unity builds)" ON)

# mireloft_unity(<target> [BATCH <n>] [SEPARATE <source>...])
# Sources under SEPARATE are paths relative to the calling folder.
function(mireloft_unity target)
  cmake_parse_arguments(arg "" "BATCH" "SEPARATE" ${ARGN})
  if(NOT MIRELOFT_UNITY)
    return()
  endif()
  if(NOT arg_BATCH)
    set(arg_BATCH 8)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
  if(arg_SEPARATE)
    set_source_files_properties(${arg_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
