# Fails unless every DLL that BINARY imports is one Windows itself provides.
# Usage: cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DBINARY=<file.exe> -P CheckImports.cmake
if(NOT OBJDUMP OR NOT BINARY)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DBINARY=<exe> -P CheckImports.cmake")
endif()

set(allowed
    kernel32 kernelbase ntdll advapi32 msvcrt ucrtbase bcrypt crypt32 winhttp wininet shell32
    shlwapi ole32 oleaut32 user32 gdi32 ws2_32 secur32 userenv version rpcrt4 iphlpapi
    dbghelp comctl32 comdlg32 normaliz)

execute_process(COMMAND ${OBJDUMP} -p ${BINARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed: ${err}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${BINARY}: no imported DLLs found (not a PE image?)")
endif()
set(bad)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  message(STATUS "imports ${dll}")
  if(name MATCHES "^api-ms-win-" OR name MATCHES "^ext-ms-win-")
    continue()
  endif()
  list(FIND allowed "${name}" found)
  if(found EQUAL -1)
    list(APPEND bad "${dll}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${BINARY} imports DLLs that are not part of Windows: ${bad}")
endif()
