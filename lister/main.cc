#include <string>
#include <vector>

#include "lister/lorvane.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vk::RunLorvane(args);
}
