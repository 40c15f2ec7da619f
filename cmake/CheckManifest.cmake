# Fails unless BINARY embeds an application manifest that declares it
# long-path aware and names Windows 10 among its supported systems.
# Usage: cmake -DBINARY=<file.exe> -P CheckManifest.cmake
if(NOT BINARY)
  message(FATAL_ERROR "usage: cmake -DBINARY=<exe> -P CheckManifest.cmake")
endif()
file(STRINGS ${BINARY} aware REGEX "<longPathAware[^>]*>true</longPathAware>")
file(STRINGS ${BINARY} windows10 REGEX "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"")
if(NOT aware OR NOT windows10)
  message(FATAL_ERROR "${BINARY}: no long-path aware application manifest embedded")
endif()
message(STATUS "${BINARY}: long-path aware manifest embedded")
