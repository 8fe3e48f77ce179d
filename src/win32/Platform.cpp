/*
 * Fetches the program path and the decimal separator from the system and paints the icon in
 * memory. The path goes through the core's title rule as UTF-16, with the system's own
 * lower-casing passed in. A separator that cannot be had as one byte becomes '.'. The icon is
 * built from a colour bitmap and a mask derived from its unpainted pixels.
 */
#include "win32/Platform.h"

#include "Application.h"
#include "platform/Text.h"
#include "win32/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace poise::win32 {

namespace {

// Both types are 16-bit UTF-16 units on Windows, so only the type changes. The view shares the
// memory of `s` and must not outlive it; AsWide copies.
std::u16string_view AsU16(std::wstring_view s) {
    return {reinterpret_cast<const char16_t*>(s.data()), s.size()};
}

std::wstring AsWide(std::u16string_view s) {
    return {reinterpret_cast<const wchar_t*>(s.data()), s.size()};
}

} // namespace

std::wstring ApplicationTitle(std::wstring_view path) {
    return AsWide(poise::ApplicationTitle(AsU16(path), u"\\", [](std::u16string_view s) {
        std::wstring lower = AsWide(s);
        if (!lower.empty()) ::CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
        return std::u16string(AsU16(lower));
    }));
}

std::wstring ApplicationTitle() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and the buffer's full size returned, so n equal to the
        // size means trying again with 520 units after 260, and so on.
        if (n < path.size()) return ApplicationTitle(std::wstring_view(path.data(), n));
        path.resize(path.size() * 2);
    }
}

char DecimalSeparator(std::wstring_view separator) {
    if (separator.empty()) return '.';
    const Text bytes = FromDisplay(separator.substr(0, 1));
    // A character the code page lacks commonly comes back as '?', and one it holds in two bytes
    // has size 2; both give '.'.
    return bytes.size() == 1 && bytes[0] != '?' ? bytes[0] : '.';
}

char UserDecimalSeparator() {
    wchar_t buffer[8] = {};
    // The count includes the ending null: "," gives 2 and a view of one character. A failure gives
    // 0 and so the default.
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
    return DecimalSeparator(n > 1 ? std::wstring_view(buffer, static_cast<std::size_t>(n - 1))
                                  : std::wstring_view());
}

HICON CreateApplicationIcon(int size) {
    BITMAPV5HEADER header = {};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size; // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                        DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // Zero marks a pixel as unpainted for the mask below; painted ones have full alpha, so even
    // black is not zero.
    std::fill(pixels, pixels + size * size, 0u);
    for (const IconRect& r : ApplicationIconPicture()) {
        // The far edge is scaled as a position, not as a width, so rectangles that share an edge
        // meet without a gap.
        const int left = IconEdge(r.Left, size), right = IconEdge(r.Left + r.Width, size);
        const int top = IconEdge(r.Top, size), bottom = IconEdge(r.Top + r.Height, size);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                pixels[y * size + x] = 0xFF000000u | r.Rgb;
    }
    // Where nothing is painted the mask shows the ground through, also where alpha is not used.
    const int rowBytes = (size + 15) / 16 * 2;
    // CreateBitmap needs rows padded to 16 bits: size 16 takes 2 bytes a row, size 20 takes 4.
    std::vector<BYTE> maskBits(static_cast<std::size_t>(rowBytes * size), 0);
    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (pixels[y * size + x] == 0)
                maskBits[static_cast<std::size_t>(y * rowBytes + x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
    HBITMAP mask = ::CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    // The icon gets its own copies of both bitmaps, so they are deleted whether or not this
    // succeeds.
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

} // namespace poise::win32
