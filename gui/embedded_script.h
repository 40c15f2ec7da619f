// The window script, stored in the executable byte for byte (the build
// generates its body from gui/VelquarraModManager.ps1).
#pragma once

#include <string_view>

namespace vq::gui {

std::string_view embedded_window_script();

}  // namespace vq::gui
