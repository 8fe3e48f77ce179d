/*
 * Converts between byte strings and UTF-16, in UTF-8 or the system's ANSI code page. Decode and
 * Encode work in parts: one call measures a part, the output grows by that much, and a second call
 * fills it. The public functions choose the code page, and ToDisplay also replaces NULs.
 */
#include "win32/TextCodec.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace poise::win32 {

namespace {

std::wstring Decode(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    // A text beyond INT_MAX bytes is shown in parts; no box or line comes near that.
    std::wstring out;
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(bytes.size() - at, INT_MAX / 2));
        // With no flags set, malformed UTF-8 is not an error but becomes U+FFFD.
        const int wide = ::MultiByteToWideChar(codePage, 0, bytes.data() + at, n, nullptr, 0);
        const std::size_t base = out.size();
        // The buffer may move as it grows, so its address is taken afterwards.
        out.resize(base + static_cast<std::size_t>(wide));
        ::MultiByteToWideChar(codePage, 0, bytes.data() + at, n, out.data() + base, wide);
        at += static_cast<std::size_t>(n);
    }
    return out;
}

std::string Encode(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // The byte count must fit an int: a unit takes at most 3 bytes in UTF-8, and 3 * (INT_MAX
        // / 4) stays below INT_MAX.
        int n = static_cast<int>(std::min<std::size_t>(text.size() - at, INT_MAX / 4));
        // Never split a surrogate pair between two parts.
        if (at + static_cast<std::size_t>(n) < text.size() && n > 1 &&
            text[at + static_cast<std::size_t>(n) - 1] >= 0xD800 &&
            text[at + static_cast<std::size_t>(n) - 1] <= 0xDBFF)
            --n;
        // The last two arguments must be null for CP_UTF8, or the call fails.
        const int bytes =
            ::WideCharToMultiByte(codePage, 0, text.data() + at, n, nullptr, 0, nullptr, nullptr);
        const std::size_t base = out.size();
        out.resize(base + static_cast<std::size_t>(bytes));
        ::WideCharToMultiByte(codePage, 0, text.data() + at, n, out.data() + base, bytes, nullptr,
                              nullptr);
        at += static_cast<std::size_t>(n);
    }
    return out;
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    return Decode(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view text) {
    return Encode(CP_UTF8, text);
}

std::wstring ToDisplay(std::string_view bytes) {
    std::wstring text = Decode(CP_ACP, bytes);
    // The result is passed on as a null-ended string, as in ShowError, where a NUL would cut off
    // the rest.
    std::replace(text.begin(), text.end(), L'\0', L'\xFFFD');
    return text;
}

Text FromDisplay(std::wstring_view text) {
    return Encode(CP_ACP, text);
}

} // namespace poise::win32
