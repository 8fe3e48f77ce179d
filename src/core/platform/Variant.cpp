/*
 * Turns variants and UTF-16 text into the program's byte text. The string cast picks a conversion
 * by the variant's type code: numbers become decimal text, and wide text is cut at its first zero
 * and then encoded as UTF-8. A type it cannot cast ends in an exception whose message names both
 * types through the same type-name lookup that other callers can use.
 */
#include "platform/Variant.h"

#include "platform/Surrogates.h"
#include "platform/SysUtils.h"

#include <cstdio>

namespace poise {

namespace {
const char* BaseTypeName(TVarType type) {
    switch (type) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varSmallint:
        return "Smallint";
    case varInteger:
        return "Integer";
    case varSingle:
        return "Single";
    case varDouble:
        return "Double";
    case 0x0006:
        return "Currency";
    case 0x0007:
        return "Date";
    case varOleStr:
        return "OleStr";
    case 0x0009:
        return "Dispatch";
    case 0x000A:
        return "Error";
    case varBoolean:
        return "Boolean";
    case 0x000C:
        return "Variant";
    case 0x000D:
        return "Unknown";
    case 0x0010:
        return "ShortInt";
    case varByte:
        return "Byte";
    case 0x0012:
        return "Word";
    case 0x0013:
        return "LongWord";
    case 0x0014:
        return "Int64";
    case varString:
        return "String";
    default:
        return nullptr;
    }
}

// Does not check for surrogates, so the caller must replace unpaired halves first. U+00E9 takes
// the two-byte branch and gives C3 A9.
void AppendUtf8(Text& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

EVariantTypeCastError::EVariantTypeCastError(TVarType source, TVarType target)
    : Exception("Could not convert variant of type (" + VarTypeAsText(source) + ") into type (" +
                VarTypeAsText(target) + ")") {}

Text VarTypeAsText(TVarType type) {
    const char* base = BaseTypeName(type & varTypeMask);
    // Declared outside the branch because base may point into it until the return.
    char unknown[16];
    if (!base) {
        std::snprintf(unknown, sizeof unknown, "$%.4X", static_cast<unsigned>(type & varTypeMask));
        base = unknown;
    }
    // The array flag lies outside the mask, so 0x2011 looks up 0x0011 and yields "Array Byte".
    return (type & varArray) ? "Array " + Text(base) : Text(base);
}

Text WideToText(std::u16string_view wide) {
    Text out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            const char32_t hi = c - 0xD800u, lo = wide[i + 1] - 0xDC00u;
            // Each half carries ten bits: D83D DE00 gives hi 0x3D and lo 0x200, hence U+1F600.
            AppendUtf8(out, 0x10000 + (hi << 10) + lo);
            // The low half is already used; without this step it would also add a "?".
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += '?';
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

Text VarToText(const Variant& v) {
    // Switches on the unmasked code, so a byte array does not match varByte, where AsByte would
    // throw std::bad_variant_access.
    switch (v.VarType()) {
    case varEmpty:
        return {};
    case varSmallint:
        return std::to_string(v.AsSmallint());
    case varInteger:
        return std::to_string(v.AsInteger());
    case varByte:
        return std::to_string(v.AsByte());
    // The cast has no access to the window's number format: floating-point values use '.'.
    case varSingle:
        return FloatToStr(v.AsSingle(), FormatSettings{});
    case varDouble:
        return FloatToStr(v.AsDouble(), FormatSettings{});
    case varBoolean:
        return v.AsBoolean() ? "True" : "False";
    case varOleStr: {
        // The wide text is taken as zero-terminated: whatever follows a zero is dropped.
        const std::u16string& s = v.AsOleStr();
        // With no zero present, find returns npos and substr keeps the whole text.
        return WideToText(std::u16string_view(s).substr(0, s.find(u'\0')));
    }
    default:
        throw EVariantTypeCastError(v.VarType(), varString);
    }
}

} // namespace poise
