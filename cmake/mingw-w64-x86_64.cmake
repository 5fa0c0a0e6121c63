# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::jthread and std::mutex work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MOLK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MOLK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOLK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MOLK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOLK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows (scripts/qt-windows.sh prints its folder): found only inside the root paths above,
# so its prefix joins them. Its moc, rcc and uic are the host's (QT_HOST_PATH).
set(MOLK_QT_PREFIX "" CACHE PATH "Qt 6 built for Windows, for the window (empty: none)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOLK_QT_PREFIX)
if(MOLK_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MOLK_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${MOLK_QT_PREFIX})
endif()
