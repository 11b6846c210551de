// Export macro of the communication library.
#pragma once

// The library is built with hidden visibility; only what carries this is exported.
#define VEXACOMM_API __attribute__((visibility("default")))
