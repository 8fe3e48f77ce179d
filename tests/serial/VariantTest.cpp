/*
 * Checks how a Variant becomes text and how its type is named. A table pairs values with either
 * the expected UTF-8 text or the expected error message, and one parameterised test runs VarToText
 * over it, choosing the branch by whether the error is empty. A separate test covers the names
 * used in those error messages, array types included.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poise {
namespace {

using namespace std::literals;

struct CastCase {
    // The name is used for the generated test, so it must be unique and free of spaces and
    // punctuation.
    const char* Name;
    Variant Value;
    Text Expected;
    // Non-empty when the cast fails with this message.
    Text Error;
};

// Text stops at the first zero character, so "ab\0cd" gives "ab". A surrogate without its partner
// becomes one "?": in D83D D83D DE00 the first unit stands alone, and the other two form U+1F600,
// which is F0 9F 98 80 in UTF-8. Empty gives an empty string, while Null and byte arrays fail,
// even an array with no elements.
const std::vector<CastCase> kCastCases = {
    {"Empty", Variant(), "", ""},
    {"Ascii", Variant::OleStr(u"COM1 9600,n,8,1"), "COM1 9600,n,8,1", ""},
    {"ZeroInTheMiddle", Variant::OleStr(u"ab\0cd"s), "ab", ""},
    {"ZeroFirst", Variant::OleStr(u"\0abc"s), "", ""},
    {"ControlCharacters", Variant::OleStr(u"\r\n\x01\t"), "\r\n\x01\t", ""},
    {"TwoByteForms", Variant::OleStr(u"\u00e9\u07ff"), "\xC3\xA9\xDF\xBF", ""},
    {"ThreeByteForms", Variant::OleStr(u"\u0800\u20ac\uffff"),
     "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", ""},
    {"SurrogatePairs", Variant::OleStr(u"\U00010000\U0001F600\U0010FFFF"),
     "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", ""},
    {"LoneHighAtEnd", Variant::OleStr(std::u16string{u'a', 0xD83D}), "a?", ""},
    {"HighBeforeLetter", Variant::OleStr(std::u16string{0xD83D, u'x'}), "?x", ""},
    {"LoneLow", Variant::OleStr(std::u16string{0xDE00}), "?", ""},
    {"PairReversed", Variant::OleStr(std::u16string{0xDE00, 0xD83D}), "??", ""},
    {"TwoHighsThenLow", Variant::OleStr(std::u16string{0xD83D, 0xD83D, 0xDE00}),
     "?\xF0\x9F\x98\x80", ""},
    {"SmallintMin", Variant::Smallint(-32768), "-32768", ""},
    {"IntegerMax", Variant::Integer(2147483647), "2147483647", ""},
    {"IntegerMin", Variant::Integer(-2147483647 - 1), "-2147483648", ""},
    {"Byte", Variant::Byte(255), "255", ""},
    {"DoubleFraction", Variant::Double(2.5), "2.5", ""},
    {"DoubleFifteenDigits", Variant::Double(0.1), "0.1", ""},
    {"DoubleLarge", Variant::Double(1e20), "1E20", ""},
    {"Single", Variant::Single(0.5f), "0.5", ""},
    {"True", Variant::Boolean(true), "True", ""},
    {"False", Variant::Boolean(false), "False", ""},
    {"Null", Variant::Null(), "", "Could not convert variant of type (Null) into type (String)"},
    {"ByteArray", Variant::ByteArray({'h', 'i'}), "",
     "Could not convert variant of type (Array Byte) into type (String)"},
    {"EmptyByteArray", Variant::ByteArray({}), "",
     "Could not convert variant of type (Array Byte) into type (String)"},
};

// Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const CastCase& c, std::ostream* os) {
    *os << c.Name;
}

class StringCast : public ::testing::TestWithParam<CastCase> {};

TEST_P(StringCast, GivesTheTextOrFails) {
    const CastCase& c = GetParam();
    // An empty Error selects the success branch, so Expected is not looked at in the failing
    // cases.
    if (c.Error.empty()) {
        EXPECT_EQ(VarToText(c.Value), c.Expected);
        return;
    }
    try {
        VarToText(c.Value);
        // This is reached when the cast returned normally. An exception of another type is not
        // caught below and fails the test too.
        FAIL() << "no error";
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), c.Error);
    }
}

INSTANTIATE_TEST_SUITE_P(Variant, StringCast, ::testing::ValuesIn(kCastCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Variant, TypeNames) {
    // The array flag is combined with the element type by bitwise or, and the name is "Array "
    // followed by the element's own name. Element type 0x000C appears here just inside an array.
    const std::vector<std::pair<TVarType, Text>> rows = {
        {varEmpty, "Empty"},
        {varNull, "Null"},
        {varSmallint, "Smallint"},
        {varInteger, "Integer"},
        {varDouble, "Double"},
        {varOleStr, "OleStr"},
        {varBoolean, "Boolean"},
        {varByte, "Byte"},
        {varString, "String"},
        {varArray | varByte, "Array Byte"},
        {varArray | 0x000C, "Array Variant"},
    };
    for (const auto& [type, name] : rows)
        EXPECT_EQ(VarTypeAsText(type), name) << type;
}

} // namespace
} // namespace poise
