#pragma once
// Size and date texts as the list and the messages show them (code page 932). No state; every
// function may run on any thread.
#include <cstdint>
#include <string>

#include "platform/filetime.h"

namespace molk {

using platform::FILETIME;
using platform::SystemTime;

// "yyyy/MM/dd H:mm" of a UTC time in local time; only the time when no date can be formed.
std::string FileTimeText(FILETIME t);
std::string SystemTimeText(const SystemTime& fields);

// 0KB, 1KB, 1,024KB, 4GB: kilobytes below 4 GiB, gigabytes from there, a started unit counting
// whole.
std::string SizeText(std::uint64_t bytes);
// Decimal digits grouped by three with ","; appends to out.
void GroupDigits(std::uint64_t value, std::string& out);

}  // namespace molk
