# The code that builds for both systems reaches the system only through its system files: no
# POSIX or Windows header, and no test of the system in the preprocessor, outside files whose
# names end in Posix.cpp or Win.cpp. Run as a test:
#   cmake -DROOT=<source folder> -P cmake/CheckSystemHeaders.cmake
set(portable src/core tools/sim tests/core tests/drive tests/faults tests/fuzz tests/serial
  tests/sim tests/support fuzz)
set(headers
  "unistd|fcntl|poll|netdb|dirent|pthread|dlfcn|termios|spawn|(arpa|netinet|sys|linux)/[a-z_/]+"
  "winsock|winsock2|ws2tcpip|ws2def|mstcpip|mswsock|windows|winbase|io|process|direct")
list(JOIN headers "|" alternatives)
set(include_pattern "#[ \t]*include[ \t]*<(${alternatives})\\.h>")
set(system_macro "(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__linux__|__unix__|__APPLE__)")

set(found "")
foreach(dir ${portable})
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
  foreach(file ${files})
    if(file MATCHES "(Posix|Win)\\.cpp$")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "${include_pattern}|${system_macro}")
    file(RELATIVE_PATH name "${ROOT}" "${file}")
    foreach(line ${lines})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "System code outside the system files (*Posix.cpp, *Win.cpp):\n${found}")
endif()
message(STATUS "No system header or system test outside the system files.")
