// The main job: a capture from the simulated device, saved to files in the folder given.
#include <zelk/system.h>

#include <cstdio>

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : ".";
  std::printf("libZelk %s, output folder %s\n", Zelk::GetVersion(), out);
  return 0;
}
