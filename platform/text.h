#pragma once
// Conversions between the engine's text (code page 932 bytes) and the platform's texts.
//
// Native text is what the operating system hands over: on Linux the bytes of a file name or of a
// command-line argument, normally UTF-8 but possibly any bytes. Nothing is lost on the way in:
// a character code page 932 cannot hold, and a byte that is not valid UTF-8, becomes an escape of
// two user-defined characters (lead bytes 0xF0-0xF9) that turns back into exactly the same native
// bytes on the way out. A user-defined character of a native name (U+E000-U+E757) is escaped too,
// so inside the engine user-defined characters always come in pairs; a lone one stands for itself.
// The escape is one-to-one: a pair is read as an escape only when its value is one that the
// encoder writes as an escape (a character outside code page 932, a user-defined character, a raw
// byte 0x80-0xFF, a lone surrogate); any other pair, such as the values of NUL, "/" or "A", is two
// ordinary user-defined characters. So engine text never turns into a native text that its
// characters do not spell. (A lone surrogate has no UTF-8 form: its escape becomes the three
// bytes of its generalised UTF-8 on Linux; only the UTF-16 direction gives it back.)
//
// Encoding is strict: a character becomes the code page 932 bytes that decode back to it, never a
// best-fit look-alike (so U+00A5 is escaped, never turned into 0x5C).
//
// All functions are thread-safe; the tables are built once on first use.
#include <string>
#include <string_view>

namespace molk::platform {

std::string NativeToAnsi(std::string_view native);
std::string AnsiToNative(std::string_view ansi);

// Terminal and command-line text. On Linux these are the native conversions: a raw byte escaped
// on the way in comes out as that byte again.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// UTF-16 for the toolkit. A raw byte b of a native name travels as the lone surrogate U+DC00 + b,
// so a text shown in a field and stored back is unchanged.
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);

// The Unicode character of code page 932 bytes, for tests and diagnostics: the code point of each
// character (escapes resolved; a raw byte b as 0x110000 + b). Bytes that decode to nothing give U+FFFD.
std::u32string AnsiToCodePoints(std::string_view ansi);
std::string CodePointsToAnsi(std::u32string_view codePoints);

// Whether the bytes are valid UTF-8 (shortest forms of scalar values only) and hold at least one
// character of more than one byte: the test by which a job file without a byte order mark is taken
// for UTF-8 rather than code page 932 (whose lead bytes 0x81-0x9F never begin a UTF-8 sequence).
bool IsUtf8WithMultiByte(std::string_view bytes);

}  // namespace molk::platform
