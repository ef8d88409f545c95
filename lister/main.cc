/*
 * Prepares the heap before anything else, then returns the run's exit status.
 */
#include <string>
#include <vector>

#include "lister/lorvane.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
  vk::PrepareHeapForThreads();
  std::vector<std::string> args(argv + 1, argv + argc);
  return vk::RunLorvane(args);
}
