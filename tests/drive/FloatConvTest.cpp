// The number texts of the drive buttons: reading with the user's separator, writing in the
// general format with 15 significant digits.
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>

namespace poise {
namespace {

FormatSettings Sep(char c) {
    return FormatSettings{c};
}

// Rounding comes before the choice of notation: 999999999999999.5 needs 16 digits, becomes 10^15
// when cut to 15 and so prints as 1E15, while 999999999999999 stays fixed. Negative zero loses its
// sign.
TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    struct Case {
        long double value;
        char sep;
        const char* text;
    };
    // The suffixes matter: an L literal keeps long double precision, while 0.1f + 14.0f carries
    // single-precision error into the widened value, which is where the digits after 14.1 come
    // from.
    const Case cases[] = {
        {0, '.', "0"},
        {-0.0L, '.', "0"},
        {14, '.', "14"},
        {154, '.', "154"},
        {-14, '.', "-14"},
        {16777216, '.', "16777216"},
        {-16777216, '.', "-16777216"},
        // A float fraction shows its single-precision value, 15 digits, the last rounded.
        {0.1f + 14.0f, '.', "14.1000003814697"},
        {0.1f + 14.0f, ',', "14,1000003814697"},
        {-2.5f, ',', "-2,5"},
        {0.5, '.', "0.5"},
        {123456789012345.0L, '.', "123456789012345"},
        {-123456789012345.0L, '.', "-123456789012345"},
        {1.23456789012345678L, '.', "1.23456789012346"},
        // Fixed notation from 0.0001 up to below 1E15, decided on the rounded magnitude.
        {0.0001L, '.', "0.0001"},
        {0.00012345L, ',', "0,00012345"},
        {0.00009999999999999999L, '.', "0.0001"},
        {0.00001L, '.', "1E-5"},
        {-0.00001L, '.', "-1E-5"},
        {0.000015L, ',', "1,5E-5"},
        {1e15L, '.', "1E15"},
        {999999999999999.0L, '.', "999999999999999"},
        {999999999999999.5L, '.', "1E15"},
        {1.5e20L, '.', "1.5E20"},
        {1.5e20L, ',', "1,5E20"},
        {-1.5e20L, '.', "-1.5E20"},
        {1e100L, '.', "1E100"},
        {1e-100L, '.', "1E-100"},
        {1e20f, '.', "1.00000002004088E20"},
        {std::numeric_limits<float>::max(), '.', "3.40282346638529E38"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value, Sep(c.sep)), c.text) << "value " << c.value;
}

// Spaces around the number are accepted, but a tab or newline is not. One side of the separator
// may lack digits, not both, and an exponent mark needs digits after it.
TEST(StrToFloat, AcceptsExactlyTheNumberForm) {
    struct Case {
        const char* text;
        char sep;
        std::optional<long double> value; // nothing: rejected as not a number
    };
    // Not the same as 0.0L: a row holding 0.0L must be read as zero, a row holding this must
    // throw.
    const std::optional<long double> no;
    const Case cases[] = {
        {"0", '.', 0.0L},
        {"14", '.', 14.0L},
        {"  14  ", '.', 14.0L},
        {"+14", '.', 14.0L},
        {"-14", '.', -14.0L},
        {" -0.1", '.', -0.1L},
        {"007", '.', 7.0L},
        {"1.", '.', 1.0L},
        {".5", '.', 0.5L},
        {"-.5", '.', -0.5L},
        {"1E3", '.', 1000.0L},
        {"1e+3", '.', 1000.0L},
        {"15E-1", '.', 1.5L},
        {" +1.5E1 ", '.', 15.0L},
        {"1E39", '.', 1e39L},
        {"1,5", ',', 1.5L},
        {",5e1", ',', 5.0L},
        // Below the smallest normal value: zero.
        {"1E-5000", '.', 0.0L},
        {"", '.', no},
        {"   ", '.', no},
        {"abc", '.', no},
        {"1.5", ',', no},
        {"1,5", '.', no},
        {"1.2.3", '.', no},
        {".", '.', no},
        {"+", '.', no},
        {"-", '.', no},
        {"+-1", '.', no},
        {"--1", '.', no},
        {"1 2", '.', no},
        {"1-", '.', no},
        {"E5", '.', no},
        {".E5", '.', no},
        {"1E", '.', no},
        {"1E+", '.', no},
        {"1E1.5", '.', no},
        {"1E 5", '.', no},
        {"\t1", '.', no},
        {"1\n", '.', no},
        {"0x10", '.', no},
        {"inf", '.', no},
        {"nan", '.', no},
        {"1f", '.', no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' sep " + c.sep);
        if (c.value) {
            // The comparison is exact, without a tolerance, so "-0.1" must give the long double
            // nearest to -0.1; a detour through a narrower type would show here.
            EXPECT_EQ(StrToFloat(c.text, Sep(c.sep)), *c.value);
        } else {
            // Only EConvertError is caught, so an overflow error raised for a malformed text
            // escapes and fails the test.
            try {
                StrToFloat(c.text, Sep(c.sep));
                ADD_FAILURE() << "accepted";
            } catch (const EConvertError& e) {
                // The message quotes the text as it was passed, spaces included: three spaces
                // appear as three spaces between the quotes.
                EXPECT_EQ(e.Message(),
                          std::string("'") + c.text + "' is not a valid floating point value");
            }
        }
    }
    // A NUL byte is an ordinary byte of the text, and not a digit.
    EXPECT_THROW(StrToFloat(Text("1\0", 2), Sep('.')), EConvertError);
    // Needs its own check because -0.0 == 0.0, so a table row could not tell whether the sign was
    // kept.
    EXPECT_TRUE(std::signbit(StrToFloat("-0", Sep('.'))));
}

TEST(StrToFloat, BeyondExtendedRangeOverflows) {
    // The value decides, not the exponent alone: 0.001E4940 is 1E4937, above the 80-bit extended
    // maximum of about 1.19E4932. The twenty-digit exponent does not even fit a 64-bit integer.
    for (const char* text : {"1E5000", "-1E5000", "1E99999999999999999999", "0.001E4940"}) {
        try {
            StrToFloat(text, Sep('.'));
            ADD_FAILURE() << text << " accepted";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), "Floating point overflow");
        }
    }
    EXPECT_EQ(StrToFloat("1E-99999999999999999999", Sep('.')), 0.0L);
    // This is 1E-4940, under the smallest normal extended value of about 3.36E-4932 but still
    // within subnormal range, so zero is expected where a subnormal could have been returned.
    EXPECT_EQ(StrToFloat("0000.00001E-4935", Sep('.')), 0.0L);
    // Far beyond the range of a double (about 1.8E308), yet valid as an extended value.
    EXPECT_GT(StrToFloat("1E4000", Sep('.')), 0.0L);
}

// A toolkit may set the C library's number format from the user's locale (Qt does); the reading
// goes by the separator it is given all the same.
TEST(StrToFloat, ReadsTheSameUnderACommaLocale) {
    // Copied into a string because later setlocale calls may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    // A failed setlocale returns null and leaves the locale alone, so the loop stops at the first
    // name the system knows, and the skip below has nothing to restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma on this system";
    const bool isComma = std::string(std::localeconv()->decimal_point) == ",";
    // Results are stored and checked only after the locale is restored: a failing ASSERT returns
    // at once and would otherwise leave the comma locale set for later tests.
    const long double dot = StrToFloat("1.5E1", Sep('.'));
    const long double userComma = StrToFloat("-0,25", Sep(','));
    std::setlocale(LC_NUMERIC, before.c_str());
    // If the locale's decimal point were not a comma, the two readings would prove nothing.
    ASSERT_TRUE(isComma) << comma;
    EXPECT_EQ(dot, 15.0L);
    EXPECT_EQ(userComma, -0.25L);
}

} // namespace
} // namespace poise
