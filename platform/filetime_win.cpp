/*
 * Reads the clock, converts between UTC counts of 100-nanosecond ticks and local calendar fields,
 * and formats dates and times for display, all through Win32. Both conversions pass through
 * SYSTEMTIME and take the time zone's rules from ZoneOfYear for the year at hand. Where fields
 * come in from a caller, a check such as ValidFields runs before ToSystemTime narrows them. The
 * conversions report failure as false and the texts as an empty string.
 */
#include "platform/filetime.h"
#include "platform/filetime_system.h"

#include <windows.h>

#include "platform/text.h"

namespace molk::platform {
FILETIME SystemNowFileTime() {
    ::FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<FILETIME>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

namespace {

// The casts keep 16 bits only, so callers check the ranges first; the largest valid year, 30827,
// fits.
SYSTEMTIME ToSystemTime(const SystemTime& f) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(f.year);
    st.wMonth = static_cast<WORD>(f.month);
    st.wDayOfWeek = static_cast<WORD>(f.dayOfWeek);
    st.wDay = static_cast<WORD>(f.day);
    st.wHour = static_cast<WORD>(f.hour);
    st.wMinute = static_cast<WORD>(f.minute);
    st.wSecond = static_cast<WORD>(f.second);
    st.wMilliseconds = static_cast<WORD>(f.milliseconds);
    return st;
}

// The user's time zone with the rules it had in the given year, as the system keeps them.
bool ZoneOfYear(int year, TIME_ZONE_INFORMATION& zone) {
    DYNAMIC_TIME_ZONE_INFORMATION dynamic;
    if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
    return GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &zone) != 0;
}

// The count includes the closing null: "9:05" arrives as 5 and gives 4 characters. 0 (failure) and
// 1 (no text) both give an empty string.
std::string FromWideBuffer(const wchar_t* text, int written) {
    if (written <= 1) return {};
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                           static_cast<std::size_t>(written - 1)));
}

}  // namespace

bool FileTimeToLocalTime(FILETIME t, SystemTime& local) {
    // FileTimeToSystemTime takes only values below 2^63.
    if (t >= 0x8000000000000000ULL) return false;
    ::FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    SYSTEMTIME utc, st;
    TIME_ZONE_INFORMATION zone;
    // The UTC year picks the rules, as the local year is known only after the conversion. Nothing
    // is written to local until all three calls succeed.
    if (!FileTimeToSystemTime(&ft, &utc) || !ZoneOfYear(utc.wYear, zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utc, &st))
        return false;
    local.year = st.wYear;
    local.month = st.wMonth;
    local.dayOfWeek = st.wDayOfWeek;
    local.day = st.wDay;
    local.hour = st.wHour;
    local.minute = st.wMinute;
    local.second = st.wSecond;
    local.milliseconds = st.wMilliseconds;
    return true;
}

bool LocalTimeToFileTime(const SystemTime& f, FILETIME& t) {
    if (!ValidFields(f)) return false;
    SYSTEMTIME local = ToSystemTime(f), utc;
    TIME_ZONE_INFORMATION zone;
    // The zone converts local to UTC here, so the rules are those of the local year.
    if (!ZoneOfYear(f.year, zone) || !TzSpecificLocalTimeToSystemTime(&zone, &local, &utc))
        return false;
    ::FILETIME ft;
    if (!SystemTimeToFileTime(&utc, &ft)) return false;
    t = static_cast<FILETIME>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
    return true;
}

// The user's short date and the time without seconds, as the user set them.
std::string ShortDateText(const SystemTime& f) {
    if (!ShowsDate(f)) return {};
    SYSTEMTIME st = ToSystemTime(f);
    wchar_t buf[128];
    // A text that does not fit in 128 characters makes the call return 0, which becomes an empty
    // string.
    int n =
        GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128, nullptr);
    return FromWideBuffer(buf, n);
}

std::string ShortTimeText(const SystemTime& f) {
    if (!ShowsTime(f)) return {};
    SYSTEMTIME st = ToSystemTime(f);
    st.wSecond = 0;
    st.wMilliseconds = 0;
    wchar_t buf[128];
    int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, buf, 128);
    return FromWideBuffer(buf, n);
}

}  // namespace molk::platform
