// Export macro and the few base types shared by the system-support library's headers.
#pragma once

#include <cstdint>

// The library is built with hidden visibility; only what carries this is exported.
#define TRELBY_API __attribute__((visibility("default")))

namespace qel {

// Window handle and message number of a log notification; opaque to the kit.
using HWND = void*;
using UINT = std::uint32_t;

}  // namespace qel
