#include "shell/options.h"

COptions& GetOptions() {
  static COptions options;
  return options;
}
