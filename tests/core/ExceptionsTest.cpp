/*
 * Checks the full stop DisplayMessage adds to a message for display, and the texts the exception
 * classes build themselves. The two meet in the overflow message, which EOverflow holds without a
 * full stop and DisplayMessage completes.
 */
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace poise {
namespace {

TEST(DisplayMessage, AddsAFullStopAfterLettersDigitsAndWideCharacters) {
    // A slash gets a full stop too, while a closing bracket, comma, hyphen, space or line break at
    // the end leaves the text as it is.
    const std::pair<Text, Text> cases[] = {
        {"", ""},
        {"Floating point overflow", "Floating point overflow."},
        {"'abc' is not a valid floating point value", "'abc' is not a valid floating point value."},
        {"port 8090", "port 8090."},
        {"连接失败", "连接失败."},
        {"\xB0\xA1", "\xB0\xA1."}, // a double-byte character of the code page
        {"a/", "a/."},
        {"Connection Closed Gracefully.", "Connection Closed Gracefully."},
        {"Stop!", "Stop!"},
        {"trailing space ", "trailing space "},
        {"(x)", "(x)"},
        {"a,", "a,"},
        {"a-", "a-"},
        {"Socket Error # 10054\r\n", "Socket Error # 10054\r\n"},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(DisplayMessage(message), shown) << message;
}

TEST(Exceptions, MessagesOfTheClient) {
    EXPECT_EQ(EIdSocketError(10054, "Connection reset by peer.").Message(),
              "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_EQ(EIdSocketError(10054, "x").LastError(), 10054);
    EXPECT_EQ(EIdConnClosedGracefully().Message(), "Connection Closed Gracefully.");
    EXPECT_EQ(EOverflow().Message(), "Floating point overflow");
}

} // namespace
} // namespace poise
