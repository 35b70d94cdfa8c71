#include <cstdio>

int main() {
  std::fprintf(stderr, "The Velotrim window is not built yet.\n");
  return 1;
}
