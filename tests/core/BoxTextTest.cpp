/*
 * Runs a BoxText through scripted sets and operator edits against a small fake control that cannot
 * show one byte, then checks what reads back and how often the control was written. The box is
 * handed the control's current text with every call and is told of no edit, so it can notice one
 * only by that text differing at its next Set or Read.
 */
#include "BoxText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace poise {
namespace {

// A control whose display has no character for the byte 0x80: it shows "?" instead, and what
// it shows reads back as those very bytes.
struct Control {
    std::string shown;
    int writes = 0;

    // Returns the text after the replacement: for "a\x80" the box gets "a?" back, not the bytes it
    // passed in.
    std::string Show(const Text& bytes) {
        std::string s = bytes;
        std::replace(s.begin(), s.end(), '\x80', '?');
        ++writes;
        return shown = s;
    }
};

Text Decode(const std::string& shown) {
    return shown;
}

TEST(BoxText, GivesBackWhatItWasGivenUntilTheOperatorChangesIt) {
    struct Step {
        enum { Set, Edit } What;
        Text Value;
    };
    const struct {
        const char* Case;
        std::string Initial;
        std::vector<Step> Steps;
        Text Reads;
        // Show calls over the whole case; edits bypass Show and add none. In the last case "a" and
        // "c\x80" make 2, though the control already shows "c?" when the second is set.
        int Writes;
    } cases[] = {
        {"a fresh box reads its control", "0", {}, "0", 0},
        {"setting what a fresh box shows touches nothing", "0", {{Step::Set, "0"}}, "0", 0},
        {"bytes the control cannot show read back exact", "", {{Step::Set, "a\x80"}}, "a\x80", 1},
        {"the same bytes again touch nothing",
         "",
         {{Step::Set, "a\x80"}, {Step::Set, "a\x80"}},
         "a\x80",
         1},
        {"other bytes that show the same are set",
         "",
         {{Step::Set, "a\x80"}, {Step::Set, "a?"}},
         "a?",
         2},
        {"an edit is read from the control", "", {{Step::Set, "a\x80"}, {Step::Edit, "b"}}, "b", 1},
        {"setting what the edit reads as touches nothing",
         "",
         {{Step::Set, "a"}, {Step::Edit, "b"}, {Step::Set, "b"}},
         "b",
         1},
        {"setting after an edit is kept again",
         "",
         {{Step::Set, "a"}, {Step::Edit, "c?"}, {Step::Set, "c\x80"}},
         "c\x80",
         2},
    };
    for (const auto& c : cases) {
        Control control{c.Initial};
        BoxText<std::string> box;
        for (const Step& step : c.Steps) {
            if (step.What == Step::Edit) {
                control.shown = step.Value;
                continue;
            }
            // Ties Set's result to this step alone: true has to mean that Show ran during it,
            // which the total checked at the end cannot tell.
            const int before = control.writes;
            const bool set = box.Set(step.Value, control.shown, Decode,
                                     [&](const Text& bytes) { return control.Show(bytes); });
            EXPECT_EQ(set, control.writes > before) << c.Case;
        }
        EXPECT_EQ(box.Read(control.shown, Decode), c.Reads) << c.Case;
        EXPECT_EQ(control.writes, c.Writes) << c.Case;
    }
}

} // namespace
} // namespace poise
