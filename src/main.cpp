#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("Usage: razirov [/silent] [/startintray] [command]\n", stdout);
  return 0;
}
