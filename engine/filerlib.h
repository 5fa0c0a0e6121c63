#pragma once
// Small text operations shared by the engine and the window: folder paths, the trailing separator,
// size and date texts, the default source (drive roots), a file's stored name, and the time window.
// All texts are code page 932 byte strings. No state; every function may run on any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"
#include "platform/volumes.h"

namespace molk {

using platform::FILETIME;
using platform::SystemTime;

// Lead bytes of the table-driven text operations (AppendBackslash, the extension trie):
// 0x81-0x9F and 0xE0-0xFF.
inline bool IsTableLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || b >= 0xE0; }

// The full path of a folder, from its text alone: a relative folder is taken against the current
// directory, "." and ".." are resolved by text, and the result has no trailing separator except
// for a root. The empty text when no full path can be formed.
std::string FolderFullPath(std::string_view folder);

// Appends the path separator unless the path already ends with one; a separator byte that is the
// second byte of a double-byte character does not count. The empty text becomes the separator.
// Returns the new length, the position where a name extends the path.
size_t AppendBackslash(std::string& path);
// The same with a given separator byte (the Windows rule, where "\\" may be a second byte).
size_t AppendBackslash(std::string& path, char separator);

// "yyyy/MM/dd H:mm" of a UTC time in local time; only the time when no date can be formed.
std::string FileTimeText(FILETIME t);
std::string SystemTimeText(const SystemTime& fields);

// 0KB, 1KB, 1,024KB, 4GB: kilobytes below 4 GiB, gigabytes from there, a started unit counting whole.
std::string SizeText(std::uint64_t bytes);
// Decimal digits grouped by three with ","; appends to out.
void GroupDigits(std::uint32_t value, std::string& out);

// The default source of a new entry: the ";"-joined roots of the fixed, network and RAM volumes.
std::string DriveRoots();
std::string DriveRootsOf(const std::vector<platform::MountEntry>& table);

// The stored name of the first directory entry matching a path (wildcards allowed in its last
// component), or the empty text.
std::string StoredFileName(std::string_view path);

// ---- Time window ----

inline constexpr FILETIME kWidestTimeTo = 0x7FFFFFFFFFFFFFFFULL;
inline constexpr FILETIME kOneMinute = 600000000ULL;
inline constexpr FILETIME kOneDay = 864000000000ULL;

// The texts of the time list, in their order. The last two are date examples that the window
// replaces with dates around today.
const std::array<std::string, 10>& TimeListTexts();

// Turns a time text into the half-open window [timeFrom, timeTo). Returns whether the text was
// accepted; the bounds are left as the parse left them in either case, and the worker uses them.
// Relative windows count back from `now` (the platform clock by default).
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo);
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo, FILETIME now);

// Reads "M/D" at pos and stores local midnight at the start of that day of `year`, as UTC, in
// bound. Returns the position after the day's digits, or npos (bound untouched) on failure: a
// month or day out of range, a day its month does not have, or a year before 1601.
// With dayEnd set, the bound is the local midnight that ends that day instead (24 hours later on
// most days; 23 or 25 hours on the days daylight saving begins or ends).
size_t ParseMonthDay(std::uint32_t year, std::string_view text, size_t pos, FILETIME& bound,
                     bool dayEnd = false);

}  // namespace molk
