#include "app/run.h"

#include <cstdio>

namespace quillet {

int run() {
  std::fputs("Quillet: the desktop shell is not built yet\n", stderr);
  return 0;
}

}  // namespace quillet
