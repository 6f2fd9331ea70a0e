#pragma once

#include <string_view>

// Declares the bytes of a file embedded with the build's mireloft_embed().
#define MIRELOFT_DECLARE_EMBEDDED(symbol)                                                                           \
  extern "C" const unsigned char symbol##_data[];                                                                   \
  extern "C" const unsigned long long symbol##_size;                                                                \
  inline std::string_view symbol##_view() {                                                                         \
    return {reinterpret_cast<const char*>(symbol##_data), static_cast<std::string_view::size_type>(symbol##_size)}; \
  }
