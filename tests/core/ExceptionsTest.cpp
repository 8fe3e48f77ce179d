/*
 * Fixes the texts of failures at three points: the message an exception type builds, what
 * MessageOf takes out of an exception_ptr, and the full stop DisplayMessage adds. The first two
 * leave punctuation alone: EOverflow carries "Floating point overflow" bare, and the stop comes
 * only from DisplayMessage. The tests share no state.
 */
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace poise {
namespace {

// The end of the message decides. A slash gets the stop too, while a closing bracket, comma,
// hyphen, space or line break does not. The bytes B0 A1 are not valid UTF-8, so the rule must not
// depend on the message decoding as such.
TEST(DisplayMessage, AddsAFullStopAfterLettersDigitsAndWideCharacters) {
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

TEST(MessageOf, TheMessageAnExceptionCarries) {
    using namespace std::string_literals;
    // Rethrowing a null exception_ptr is undefined, so null needs handling of its own. The int and
    // the C string do not derive from std::exception, yet MessageOf must return for them as well.
    // The s suffix keeps the text past the NUL, where a plain literal would convert to "before"
    // only.
    const std::pair<std::exception_ptr, Text> cases[] = {
        {nullptr, ""},
        {std::make_exception_ptr(EConvertError("'x' is not a valid integer value")),
         "'x' is not a valid integer value"},
        {std::make_exception_ptr(EIdSocketError(10061, "Connection refused.")),
         "Socket Error # 10061\r\nConnection refused."},
        {std::make_exception_ptr(EOverflow()), "Floating point overflow"},
        // The whole message, not what() of it, which ends at the first NUL.
        {std::make_exception_ptr(Exception("before\0after"s)), "before\0after"s},
        {std::make_exception_ptr(std::runtime_error("out of range")), "out of range"},
        {std::make_exception_ptr(std::runtime_error("")), ""},
        {std::make_exception_ptr(42), ""},
        {std::make_exception_ptr("a C string"), ""},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(MessageOf(error), message) << message;
}

TEST(Exceptions, MessagesOfTheClient) {
    EXPECT_EQ(EIdSocketError(10054, "Connection reset by peer.").Message(),
              "Socket Error # 10054\r\nConnection reset by peer.");
    // The code stays available as a number beside the text, so callers need not parse it out of
    // the message.
    EXPECT_EQ(EIdSocketError(10054, "x").LastError(), 10054);
    EXPECT_EQ(EIdConnClosedGracefully().Message(), "Connection Closed Gracefully.");
    EXPECT_EQ(EOverflow().Message(), "Floating point overflow");
}

} // namespace
} // namespace poise
