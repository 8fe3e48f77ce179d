// The application title from the program file's name, and the icon's picture.
#include "Application.h"

#include <gtest/gtest.h>

#include <set>

namespace poise {
namespace {

// ASCII only, enough to see which characters are lowered.
std::u16string LowerAscii(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

TEST(Application, TitleFromTheProgramFile) {
    struct Case {
        std::u16string_view path, separators, title;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Poise\\POISE.EXE", u"\\", u"Poise"},
        {u"C:\\a.b\\Tool.Ex.bin", u"\\", u"Tool"},
        {u"C:\\x/Y\\z\\poise.exe", u"\\", u"poise"},
        {u"C:\\x\\y/ZED.exe", u"\\", u"y/zed"}, // "/" is no separator there
        {u"/usr/local/bin/poise", u"/", u"poise"},
        {u"/opt/POISE", u"/", u"Poise"},
        {u"CONSOLE.x", u"\\", u"Console"},
        {u"C:\\dir\\.poise", u"\\", u""},
        {u"", u"\\", u""},
        {u"C:\\dir\\", u"\\", u""},
        {u"C:\\\U0001F600AB.exe", u"\\", u"\U0001F600ab"}, // the first character whole
    };
    for (const auto& c : cases) {
        const std::u16string title = ApplicationTitle(c.path, c.separators, LowerAscii);
        // Each UTF-16 unit is cut to one byte for the failure message alone; the comparison uses
        // the full strings.
        EXPECT_EQ(title, c.title) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(Application, IconIsOneSmallPictureInTheStandardColours) {
    const std::set<std::uint32_t> standard = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // An empty picture would skip the loop and pass with nothing checked.
    ASSERT_FALSE(ApplicationIconPicture().empty());
    for (const IconRect& r : ApplicationIconPicture()) {
        EXPECT_TRUE(standard.count(r.Rgb)) << std::hex << r.Rgb;
        EXPECT_GE(r.Left, 0);
        EXPECT_GE(r.Top, 0);
        EXPECT_GT(r.Width, 0);
        EXPECT_GT(r.Height, 0);
        // Left plus Width is the first column past the rectangle, so it may equal kIconSize.
        EXPECT_LE(r.Left + r.Width, kIconSize);
        EXPECT_LE(r.Top + r.Height, kIconSize);
    }
}

} // namespace
} // namespace poise
