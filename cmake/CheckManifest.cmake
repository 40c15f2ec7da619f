# Fails unless BINARY embeds an application manifest that declares it
# long-path aware and names Windows 10 among its supported systems, and
# names no system older than Windows 8 (Vista and 7), which it cannot run on.
# Usage: cmake -DBINARY=<file.exe> -P CheckManifest.cmake
if(NOT BINARY)
  message(FATAL_ERROR "usage: cmake -DBINARY=<exe> -P CheckManifest.cmake")
endif()
file(STRINGS ${BINARY} aware REGEX "<longPathAware[^>]*>true</longPathAware>")
file(STRINGS ${BINARY} windows10 REGEX "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"")
if(NOT aware OR NOT windows10)
  message(FATAL_ERROR "${BINARY}: no long-path aware application manifest embedded")
endif()
file(STRINGS ${BINARY} older REGEX
     "supportedOS Id=\"{(e2011457-1546-43c5-a5fe-008deee3d3f0|35138b9a-5d96-4fbd-8e2d-a2440225f93a)}\"")
if(older)
  message(FATAL_ERROR "${BINARY}: the manifest names Windows Vista or 7; it needs Windows 8 or later")
endif()
message(STATUS "${BINARY}: long-path aware manifest embedded")
