#pragma once
// The settings file molk.ini: where it lives, and the number lists it stores.
//
//   [default]
//   dst=/home/user/backup                the automatic destination (d:\backup on Windows)
//   ignore=$~*;~*;*~;*.~*;*.tmp;*.$$$    every new entry's ignore list
//   ColWidths=160,132,60,104,104,50      the result list's six column widths
//   WndBounds=232,169,640,392            left, top, width, height of the main window
//
// The window reads it once at start-up and writes its four keys once at exit; every other line
// of the file survives.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace molk::window {

inline constexpr const char* kSettingsFileName = "molk.ini";
// The automatic destination before the settings name one (engine text): on Windows "d:\backup"
// where D: is a fixed or removable drive, else the user's profile folder followed by "\backup";
// elsewhere, where that would be a relative folder, the user's home folder followed by "/backup".
std::string DefaultDstPath();
inline constexpr std::array<std::int32_t, 6> kDefaultColWidths{160, 132, 60, 104, 104, 50};
// Left, top, width and height of the main window as designed.
inline constexpr std::array<std::int32_t, 4> kDesignBounds{232, 169, 640, 392};

// Reads up to values.size() decimal numbers joined by "," from the start of text and returns how
// many it stored; the entries after them are untouched. The first character that does not fit
// (a blank, a second "-", a letter) ends the list. A number with a leading "-" is stored as its
// full negative value, so a window that stood left of the screen's origin comes back where it
// was. A number outside the signed 32-bit range ends the list without being stored.
std::size_t ParseIntList(std::string_view text, std::span<std::int32_t> values);

// The values in decimal joined by "," ("-" before a negative one), nothing at the end.
std::string FormatIntList(std::span<const std::int32_t> values);

// Where molk.ini is, as engine text: the MOLK_INI environment variable when it is set (tests and
// portable setups), else beside the executable when that folder already holds molk.ini or may be
// written, else in the user's configuration folder: on Linux $XDG_CONFIG_HOME/molk (by default
// ~/.config/molk), on Windows the roaming application data folder's MOLK. appDir is the
// executable's folder.
std::string SettingsFilePath(std::string_view appDir);

}  // namespace molk::window
