// Export macro of the record library.
#pragma once

// The library is built with hidden visibility; only what carries this is exported.
#define VEXADRIVER_API __attribute__((visibility("default")))
