#pragma once

// The filter of the Downloads and Uploads lists.

#include <cstdint>

namespace mireloft::app {

enum class TransferFilter : std::uint8_t { All = 0, InProgress = 1, Done = 2, Failed = 3 };

}  // namespace mireloft::app
