// Export macro of the advanced edition.
#pragma once

// The library is built with hidden visibility; only what carries this is exported.
#define VEXAZYK_API __attribute__((visibility("default")))
