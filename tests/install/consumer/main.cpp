// An application of the installed library: it reads the version, builds the default capture options and
// is told that a Solo needs a listed device.
#include <zelk/solo.h>
#include <zelk/system.h>

#include <cstdio>

int main() {
  const char* version = Zelk::GetVersion();
  const Zelk::Solo::CaptureOptions options;
  const Zelk::Solo solo = Zelk::Solo::Create(Zelk::Device(), Zelk::CameraID_Left);
  const bool refused = !solo.IsValid() && Zelk::GetLastError() == 301;
  std::printf("libZelk %s: default mode %d, a Solo without a device %s\n", version, options.capture_mode,
              refused ? "refused" : "accepted");
  return version[0] == 'v' && options.capture_mode == Zelk::CaptureMode_Normal && refused ? 0 : 1;
}
