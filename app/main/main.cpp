// The desktop program's entry point.
#include <cstdio>

int main(int, char**) {
  std::fprintf(stderr,
               "bundrix4: the application shell is not part of this build yet; "
               "nothing to show. Exiting.\n");
  return 0;
}
