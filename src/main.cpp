#include <malloc.h>

#include "lib/run.hpp"

int main() {
  // Every save of a long record list makes a new text of its size. Kept in the
  // heap once freed, such blocks are used again by the next save, which would
  // otherwise map, fault in and zero tens of megabytes afresh each time.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  sw::run();
}
