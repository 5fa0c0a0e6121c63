#pragma once
// Between the shared part of filetime.h (filetime_common.cpp) and each system's file
// (filetime.cpp, filetime_win.cpp). Not for use outside them.
#include "platform/filetime.h"

namespace molk::platform {

// The system's clock, UTC (each system's file). NowFileTime reads it unless a time is fixed.
FILETIME SystemNowFileTime();

// Fields that name a real local date and time in the range LocalTimeToFileTime takes: year 1601
// to 30827, a day its month has, hours, minutes, seconds and milliseconds in range.
bool ValidFields(const SystemTime& fields);
// Fields that ShortDateText and ShortTimeText show (the date's day is checked against 31 only).
bool ShowsDate(const SystemTime& fields);
bool ShowsTime(const SystemTime& fields);

}  // namespace molk::platform
