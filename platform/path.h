#pragma once
// The platform's path conventions, in one place so that a Windows build changes them here only.
namespace molk::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kHasDriveLetters = true;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool kHasDriveLetters = false;
#endif

}  // namespace molk::platform
