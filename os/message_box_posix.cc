/*
 * Does nothing, so callers can report failures without a platform check.
 */
#include "os/message_box.h"

namespace vq::os {

void show_error_message_box(std::string_view, std::string_view) {}

}  // namespace vq::os
