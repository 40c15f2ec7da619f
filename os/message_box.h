// A message box, for a failure that a program without a window of its own
// must still show.
#pragma once

#include <string_view>

namespace vq::os {

// Shows `text` (UTF-8) in a modal message box titled `title`, with an error
// icon and an OK button, and returns once the user has closed it (Windows).
// Nothing elsewhere.
void show_error_message_box(std::string_view title, std::string_view text);

}  // namespace vq::os
