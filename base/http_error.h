// The HTTP client's failure. It lives below every layer so that the OS
// layer's client can return it without knowing the system's error type; its
// text is shown unchanged after the URL.
#pragma once

#include <string>

namespace vq {

struct HttpError {
  std::string message;
  // The response status that failed the request (400 or above), 0 when the
  // request failed for another reason.
  int status = 0;
};

}  // namespace vq
