#pragma once
// A small variant: the value the serial control hands back for its Input, and the string cast
// the receive handler applies to it. Type codes and type names are the platform's own, so the
// cast error reads as the operator would see it there.
#include "platform/Exceptions.h"
#include "platform/Text.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace poise {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

class Variant {
  public:
    // The empty variant.
    Variant() = default;

    static Variant Null() { return Variant(varNull, {}); }
    static Variant Smallint(std::int16_t v) { return Variant(varSmallint, v); }
    static Variant Integer(std::int32_t v) { return Variant(varInteger, v); }
    static Variant Single(float v) { return Variant(varSingle, v); }
    static Variant Double(double v) { return Variant(varDouble, v); }
    static Variant Boolean(bool v) { return Variant(varBoolean, v); }
    static Variant Byte(std::uint8_t v) { return Variant(varByte, v); }
    // Wide text; it may hold zero characters, which the string cast stops at.
    static Variant OleStr(std::u16string v) { return Variant(varOleStr, std::move(v)); }
    // A one-dimensional array of bytes, as a control in binary mode returns its input.
    static Variant ByteArray(std::vector<std::uint8_t> v) {
        return Variant(varArray | varByte, std::move(v));
    }

    TVarType VarType() const { return type_; }

    // The value as the type it was made with; only valid for that type.
    std::int16_t AsSmallint() const { return std::get<std::int16_t>(value_); }
    std::int32_t AsInteger() const { return std::get<std::int32_t>(value_); }
    float AsSingle() const { return std::get<float>(value_); }
    double AsDouble() const { return std::get<double>(value_); }
    bool AsBoolean() const { return std::get<bool>(value_); }
    std::uint8_t AsByte() const { return std::get<std::uint8_t>(value_); }
    const std::u16string& AsOleStr() const { return std::get<std::u16string>(value_); }
    const std::vector<std::uint8_t>& AsBytes() const {
        return std::get<std::vector<std::uint8_t>>(value_);
    }

  private:
    using Value = std::variant<std::monostate, std::int16_t, std::int32_t, float, double, bool,
                               std::uint8_t, std::u16string, std::vector<std::uint8_t>>;
    Variant(TVarType type, Value value) : type_(type), value_(std::move(value)) {}

    TVarType type_ = varEmpty;
    Value value_;
};

// A variant that cannot be cast to the type asked for:
// "Could not convert variant of type (<source>) into type (<target>)".
class EVariantTypeCastError : public Exception {
  public:
    EVariantTypeCastError(TVarType source, TVarType target);
};

// The platform's name of a variant type: "Null", "Smallint", "OleStr", "String", ...;
// an array type is "Array " and its element type's name ("Array Byte").
Text VarTypeAsText(TVarType type);

// The cast to the string type (varString): wide text up to its first zero character in the
// system code page (UTF-8 here; an unpaired surrogate becomes "?"), the empty variant as the
// empty text, a number as its decimal text, a bool as "True" or "False". A null or an array
// throws EVariantTypeCastError.
Text VarToText(const Variant& v);

// Wide text to the system code page, UTF-8 here; an unpaired surrogate becomes "?".
Text WideToText(std::u16string_view wide);

} // namespace poise
