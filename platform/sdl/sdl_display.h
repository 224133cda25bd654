// Whether SDL shows its windows on a screen somebody looks at.
#pragma once

#include <string>

namespace plat {

// Before SDL starts its video: false (with the reason) when no display is named at all. SDL would then try the
// console's drivers, and a window there is one nobody sees.
bool DisplayNamed(std::string* why);
// After SDL started its video: false (with the reason) when the named display could not be opened and SDL fell back
// to a driver that shows nothing (offscreen, dummy). Such a driver is taken only when SDL_VIDEODRIVER asks for it.
bool SdlVideoShown(std::string* why);

}  // namespace plat
