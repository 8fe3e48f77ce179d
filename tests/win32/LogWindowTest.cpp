// The log box with the operator's keys and mouse: editing, selection, the clipboard, undo, the
// context menu, long lines, and what a screen reader is told.
#include "win32/LogWindow.h"
#include "Win32Console.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <optional>
#include <vector>

namespace poise::win32test {
namespace {

class LogBox : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c.ShowActive());
        memo = c.Control(Cid::MemoReceive);
    }
    // The log holding these lines, with the focus and the caret at its start.
    bool Holding(std::initializer_list<Text> lines) {
        c.window.SetText(Cid::MemoReceive, "");
        for (const Text& line : lines)
            c.window.AppendLog(line);
        if (!c.Focus(Cid::MemoReceive)) return false;
        ::SendMessageW(memo, EM_SETSEL, 0, 0);
        return true;
    }
    std::optional<std::wstring> Clipboard() {
        std::optional<std::wstring> text;
        if (!::OpenClipboard(nullptr)) return text;
        if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) {
                text = p;
                ::GlobalUnlock(h);
            }
        }
        ::CloseClipboard();
        return text;
    }
    Win32Console c;
    HWND memo = nullptr;
};

// One step of a case: a key with its modifiers, or text typed.
struct Step {
    WORD vk = 0;
    bool shift = false, ctrl = false;
    const char* typed = nullptr;
};
Step Typed(const char* text) {
    return Step{0, false, false, text};
}

TEST_F(LogBox, EditingKeys) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* text;
        std::pair<int, int> selection;
    } cases[] = {
        {"typing at the caret", {Typed("ab")}, "abone two\r\nonion", {2, 2}},
        {"Enter splits the line", {{VK_RIGHT}, {VK_RETURN}}, "o\r\nne two\r\nonion", {3, 3}},
        {"Backspace at a line start joins",
         {{VK_DOWN}, {VK_HOME}, {VK_BACK}},
         "one twoonion",
         {7, 7}},
        {"Delete at a line end joins", {{VK_END}, {VK_DELETE}}, "one twoonion", {7, 7}},
        {"Shift+End and Delete", {{VK_END, true}, {VK_DELETE}}, "\r\nonion", {0, 0}},
        {"a word on with Ctrl", {{VK_RIGHT, false, true}, Typed("x")}, "one xtwo\r\nonion", {5, 5}},
        {"a word back with Ctrl",
         {{VK_END}, {VK_LEFT, false, true}, Typed("x")},
         "one xtwo\r\nonion",
         {5, 5}},
        {"Shift+Down selects into the next line",
         {{VK_RIGHT}, {VK_DOWN, true}},
         "one two\r\nonion",
         {1, 10}},
        {"Ctrl+Shift+End selects to the end", {{VK_END, true, true}}, "one two\r\nonion", {0, 14}},
        {"a typed key replaces the selection", {{VK_END, true}, Typed("x")}, "x\r\nonion", {1, 1}},
        {"Left without Shift ends a selection at its start",
         {{VK_END}, {VK_HOME, true}, {VK_LEFT}},
         "one two\r\nonion",
         {0, 0}},
        {"cut and paste",
         {{VK_END, true}, {'X', false, true}, {VK_END, false, true}, {'V', false, true}},
         "\r\nonionone two",
         {14, 14}},
        {"copy and paste with Ctrl+Insert and Shift+Insert",
         {{VK_RIGHT, true}, {VK_INSERT, false, true}, {VK_END}, {VK_INSERT, true}},
         "one twoo\r\nonion",
         {8, 8}},
        {"Ctrl+Z takes back a typed run",
         {Typed("ab"), {'Z', false, true}},
         "one two\r\nonion",
         {0, 0}},
        {"a second Ctrl+Z with nothing more to take back",
         {Typed("ab"), {'Z', false, true}, {'Z', false, true}},
         "one two\r\nonion",
         {0, 0}},
        {"Ctrl+A and Delete, then undo",
         {{'A', false, true}, {VK_DELETE}, {'Z', false, true}},
         "one two\r\nonion",
         {14, 14}},
        {"Ctrl+Z takes back one step after another",
         {Typed("ab"),
          {VK_END},
          Typed("."),
          {VK_DOWN},
          {VK_BACK},
          {'Z', false, true},
          {'Z', false, true}},
         "abone two\r\nonion",
         {9, 9}},
        {"Ctrl+Y and Ctrl+Shift+Z redo in turn",
         {Typed("ab"),
          {VK_END},
          Typed("."),
          {'Z', false, true},
          {'Z', false, true},
          {'Y', false, true},
          {'Z', true, true}},
         "abone two.\r\nonion",
         {10, 10}},
        {"a run of Backspace is one step",
         {{VK_END}, {VK_BACK}, {VK_BACK}, {VK_BACK}, {'Z', false, true}},
         "one two\r\nonion",
         {7, 7}},
        {"undo a line break and what followed",
         {{VK_RETURN}, Typed("q"), {'Z', false, true}, {'Z', false, true}, {'Y', false, true}},
         "\r\none two\r\nonion",
         {2, 2}},
        {"a new edit drops what was undone",
         {Typed("a"), {'Z', false, true}, Typed("b"), {'Y', false, true}},
         "bone two\r\nonion",
         {1, 1}},
        {"Ctrl+Down scrolls, the caret stays",
         {{VK_DOWN, false, true}},
         "one two\r\nonion",
         {0, 0}},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(Holding({"one two", "onion"})) << k.name;
        for (const Step& s : k.steps) {
            if (s.typed)
                ASSERT_TRUE(c.input.Type(s.typed)) << k.name;
            else
                ASSERT_TRUE(c.input.Press({s.vk, s.shift, s.ctrl})) << k.name;
        }
        EXPECT_EQ(c.LogText(), k.text) << k.name;
        EXPECT_EQ(c.Selection(Cid::MemoReceive), k.selection) << k.name;
    }
}

// Places set and read as the edit control counts them, CR LF between lines.
TEST_F(LogBox, SelectionOffsetsCountLineEndsAsTwo) {
    ASSERT_TRUE(Holding({"one two", "", "onion"}));
    const struct {
        int start, end;
        std::pair<int, int> read;
    } cases[] = {
        {0, 0, {0, 0}},    {3, 7, {3, 7}},     {8, 8, {7, 7}},      {9, 9, {9, 9}},
        {10, 11, {9, 11}}, {11, 16, {11, 16}}, {16, 100, {16, 16}}, {12, -1, {12, 16}},
    };
    for (const auto& k : cases) {
        ::SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(k.start), k.end);
        EXPECT_EQ(c.Selection(Cid::MemoReceive), k.read) << k.start << "," << k.end;
    }
    EXPECT_EQ(::GetWindowTextLengthW(memo), 16);
}

// Undo after lines arrived puts back what the operator removed, before the new lines, also when
// the operator had emptied the log.
TEST_F(LogBox, UndoKeepsLinesThatArrivedSince) {
    ASSERT_TRUE(Holding({"one two", "onion"}));
    ASSERT_TRUE(c.input.Press({'A', false, true}));
    ASSERT_TRUE(c.input.Press({VK_DELETE}));
    c.window.AppendLog("receive: 18x");
    ASSERT_TRUE(c.input.Press({'Z', false, true}));
    EXPECT_EQ(c.LogText(), "one two\r\nonion\r\nreceive: 18x");
    ASSERT_TRUE(c.input.Press({VK_END, true, true}));
    ASSERT_TRUE(c.input.Press({VK_DELETE}));
    c.window.AppendLog("receive: 18y");
    ASSERT_TRUE(c.input.Press({'Z', false, true}));
    EXPECT_EQ(c.LogText(), "one two\r\nonion\r\nreceive: 18x\r\nreceive: 18y");
}

// Lines the program appends are no step: undo and redo pass over them, and they stay.
TEST_F(LogBox, UndoStepsPassOverLinesThatArrive) {
    ASSERT_TRUE(Holding({"one two", "onion"}));
    ASSERT_TRUE(c.input.Type("ab"));
    c.window.AppendLog("receive: 18x");
    ASSERT_TRUE(c.input.Press({VK_DOWN}));
    ASSERT_TRUE(c.input.Press({VK_END}));
    ASSERT_TRUE(c.input.Press({VK_BACK}));
    c.window.AppendLog("receive: 18y");
    ASSERT_TRUE(c.input.Press({'Z', false, true}));
    ASSERT_TRUE(c.input.Press({'Z', false, true}));
    EXPECT_EQ(c.LogText(), "one two\r\nonion\r\nreceive: 18x\r\nreceive: 18y");
    c.window.AppendLog("receive: 18z");
    ASSERT_TRUE(c.input.Press({'Y', false, true}));
    ASSERT_TRUE(c.input.Press({'Y', false, true}));
    EXPECT_EQ(c.LogText(), "abone two\r\nonio\r\nreceive: 18x\r\nreceive: 18y\r\nreceive: 18z");
    EXPECT_EQ(c.Selection(Cid::MemoReceive), std::make_pair(15, 15));
}

// A short buffer gets the start of the text, as much as it holds, and never half a pair.
TEST_F(LogBox, GetTextIntoAShortBuffer) {
    ::SendMessageW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"a\U0001F600b\r\nc\U0001F600"));
    EXPECT_EQ(::SendMessageW(memo, WM_GETTEXTLENGTH, 0, 0), 9);
    const struct {
        WPARAM size;
        const wchar_t* text;
    } cases[] = {
        {1, L""},
        {2, L"a"},
        {3, L"a"}, // not the pair's first half
        {4, L"a\U0001F600"},
        {6, L"a\U0001F600b\r"},
        {8, L"a\U0001F600b\r\nc"},
        {9, L"a\U0001F600b\r\nc"},
        {10, L"a\U0001F600b\r\nc\U0001F600"},
        {64, L"a\U0001F600b\r\nc\U0001F600"},
    };
    for (const auto& k : cases) {
        std::vector<wchar_t> buffer(k.size + 4, L'#');
        const LRESULT n =
            ::SendMessageW(memo, WM_GETTEXT, k.size, reinterpret_cast<LPARAM>(buffer.data()));
        const std::wstring expected = k.text;
        EXPECT_EQ(n, static_cast<LRESULT>(expected.size())) << k.size;
        EXPECT_EQ(std::wstring(buffer.data()), expected) << k.size;
        // Nothing written beyond the buffer given.
        EXPECT_EQ(std::wstring(buffer.data() + k.size, 4), L"####") << k.size;
    }
    wchar_t untouched = L'#';
    EXPECT_EQ(::SendMessageW(memo, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(&untouched)), 0);
    EXPECT_EQ(untouched, L'#');
}

// Characters beyond the first plane come in two halves and go in whole.
TEST_F(LogBox, TypedPairsGoInWhole) {
    ASSERT_TRUE(Holding({"ab"}));
    ASSERT_TRUE(c.input.Press({VK_RIGHT}));
    for (wchar_t unit : {L'\xD83D', L'\xDE00'})
        ::PostMessageW(memo, WM_CHAR, unit, 1);
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.Log().Store().Line(0).size() == 4; }));
    EXPECT_EQ(c.window.Log().Store().Line(0), u"a\U0001F600b");
    // The caret steps over the pair as one character.
    ASSERT_TRUE(c.input.Press({VK_LEFT}));
    EXPECT_EQ(c.Selection(Cid::MemoReceive), std::make_pair(1, 1));
}

// The context menu is the edit control's, and each of its items does what it says.
TEST_F(LogBox, ContextMenu) {
    const struct {
        const char* name;
        std::vector<Key> keys; // the menu's letter after the key that opens it
        const char* text;
        std::pair<int, int> selection;
    } cases[] = {
        {"Select All", {{VK_APPS}, {'A'}}, "one two\r\nonion", {0, 14}},
        {"Delete", {{VK_END, true}, {VK_APPS}, {'D'}}, "\r\nonion", {0, 0}},
        {"Cut, then Paste",
         {{VK_END, true}, {VK_APPS}, {'T'}, {VK_DOWN}, {VK_APPS}, {'P'}},
         "\r\none twoonion",
         {9, 9}},
        {"Copy",
         {{VK_RIGHT, true}, {VK_APPS}, {'C'}, {VK_END}, {VK_APPS}, {'P'}},
         "one twoo\r\nonion",
         {8, 8}},
        {"Undo", {{'A', false, true}, {VK_DELETE}, {VK_APPS}, {'U'}}, "one two\r\nonion", {14, 14}},
        {"Undo, then Redo",
         {{'A', false, true}, {VK_DELETE}, {VK_APPS}, {'U'}, {VK_APPS}, {'R'}},
         "",
         {0, 0}},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(Holding({"one two", "onion"})) << k.name;
        // The menu runs a loop of its own: its letter goes with the key that opens it.
        std::vector<Key> batch;
        for (const Key& key : k.keys) {
            batch.push_back(key);
            if (key.vk == VK_APPS) continue;
            ASSERT_TRUE(c.input.PressAll(batch)) << k.name;
            batch.clear();
        }
        EXPECT_EQ(c.LogText(), k.text) << k.name;
        EXPECT_EQ(c.Selection(Cid::MemoReceive), k.selection) << k.name;
    }
}

// A drag selects from where it started, also while lines arrive, and past the bottom edge the
// view scrolls on.
TEST_F(LogBox, MouseSelection) {
    ASSERT_TRUE(Holding({"one two", "three", "four"}));
    const int h = c.window.Log().LineHeight();
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, Input::At(memo, 3, h / 2)));
    c.window.AppendLog("five");
    ASSERT_TRUE(c.input.MoveTo(Input::At(memo, 3, h + h / 2)));
    c.window.AppendLog("six");
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, Input::At(memo, 3, 2 * h + h / 2)));
    EXPECT_EQ(c.Selection(Cid::MemoReceive), std::make_pair(0, 16));
    ASSERT_TRUE(c.input.Press({'C', false, true}));
    EXPECT_EQ(Clipboard(), L"one two\r\nthree\r\n");
    // A double click takes a word (not where the last press was, or the first click would
    // make a double click with it).
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, Input::At(memo, 3, h + h / 2)));
        ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, Input::At(memo, 3, h + h / 2)));
    }
    EXPECT_EQ(c.Selection(Cid::MemoReceive), std::make_pair(9, 14));

    std::vector<Text> many(300, "line");
    c.window.AppendLogLines(many);
    ::SendMessageW(memo, WM_VSCROLL, SB_TOP, 0);
    RECT r;
    ::GetClientRect(memo, &r);
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, Input::At(memo, 3, h / 2)));
    ASSERT_TRUE(c.input.MoveTo(Input::At(memo, 3, r.bottom + 2 * h)));
    EXPECT_TRUE(PumpUntil(c.window,
                          [&] { return ::SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0) > 20; }));
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, Input::At(memo, 3, r.bottom + 2 * h)));
}

// A line of any length is kept whole: the caret reaches its end, the view follows it there,
// and a copy gives all of it.
TEST_F(LogBox, ALongLineIsWhole) {
    Text longest = "receive: 18";
    for (int i = 0; longest.size() < 60000; ++i)
        longest += std::to_string(i % 10);
    ASSERT_TRUE(Holding({"first", longest, "last"}));
    ASSERT_TRUE(c.input.Press({VK_DOWN}));
    ASSERT_TRUE(c.input.Press({VK_END}));
    EXPECT_GT(::GetScrollPos(memo, SB_HORZ), 10000);
    ASSERT_TRUE(c.input.Press({VK_HOME, true}));
    ASSERT_TRUE(c.input.Press({'C', false, true}));
    EXPECT_EQ(Clipboard(), win32::Widen(longest));
    EXPECT_EQ(::GetScrollPos(memo, SB_HORZ), 0);
    EXPECT_EQ(c.window.GetText(Cid::MemoReceive), "first\r\n" + longest + "\r\nlast");
}

// A screen reader names each box by the label made just before it, and reads the log as a text
// whose value is the log.
TEST_F(LogBox, WhatAScreenReaderIsTold) {
    std::vector<bool> named(kComponentCount);
    for (const ComponentDef& d : Components()) {
        const std::vector<Cid> labels = LabelsOf(d.Id);
        if (labels.empty() || named[static_cast<std::size_t>(labels.front())]) continue;
        named[static_cast<std::size_t>(labels.front())] = true;
        EXPECT_EQ(::GetWindow(c.Control(d.Id), GW_HWNDPREV), c.Control(labels.front())) << d.Name;
    }

    ASSERT_TRUE(Holding({"connect success", "send: A0/0"}));
    // As poise.exe does at its start.
    ASSERT_GE(::CoInitialize(nullptr), 0);
    // What a screen reader asks the system, the system asks the log.
    IAccessible* log = nullptr;
    ASSERT_EQ(::AccessibleObjectFromWindow(memo, static_cast<DWORD>(OBJID_CLIENT),
                                           __uuidof(IAccessible), reinterpret_cast<void**>(&log)),
              S_OK);
    ASSERT_TRUE(log);
    VARIANT self = {};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role = {};
    EXPECT_EQ(log->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.vt, VT_I4);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
    BSTR value = nullptr;
    EXPECT_EQ(log->get_accValue(self, &value), S_OK);
    EXPECT_EQ(std::wstring(value ? value : L""), L"connect success\r\nsend: A0/0");
    ::SysFreeString(value);
    // Its own text is no name: no label stands before it.
    BSTR name = nullptr;
    EXPECT_EQ(log->get_accName(self, &name), S_FALSE);
    EXPECT_EQ(name, nullptr);
    VARIANT state = {};
    EXPECT_EQ(log->get_accState(self, &state), S_OK);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_FOCUSED);
    log->Release();
    ::CoUninitialize();
}

} // namespace
} // namespace poise::win32test
