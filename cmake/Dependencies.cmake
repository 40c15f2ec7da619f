# Libraries of the platform layer: OpenSSL, libcurl and zlib on Linux;
# CNG, WinHTTP, ntdll (the status behind an error) and a static zlib on
# Windows.
add_library(vq_platform_libs INTERFACE)
if(WIN32)
  find_package(ZLIB REQUIRED)
  target_link_libraries(vq_platform_libs INTERFACE ZLIB::ZLIB bcrypt winhttp shell32 ws2_32 ntdll)
else()
  find_package(OpenSSL REQUIRED)
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(vq_platform_libs INTERFACE OpenSSL::Crypto CURL::libcurl ZLIB::ZLIB)
endif()
