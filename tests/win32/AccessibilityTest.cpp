// What a screen reader asks the system of the window's boxes and buttons, asked as it does: each
// is called what the layout calls it, and is otherwise the system's own control.
#include "Win32Console.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <string_view>

namespace poise::win32test {
namespace {

// A button says its caption, its mnemonic mark left out.
std::wstring Spoken(std::string_view caption) {
    std::string said;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        said += caption[i];
    }
    return win32::Widen(said);
}

class ScreenReader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c.ShowActive());
        // As poise.exe does at its start.
        ASSERT_GE(::CoInitialize(nullptr), 0);
        initialised = true;
    }
    void TearDown() override {
        if (initialised) ::CoUninitialize();
    }

    // What the system gives for a control's client area, as a screen reader gets it.
    struct Told {
        HRESULT nameResult = E_FAIL;
        std::wstring name;
        long role = 0;
        std::wstring value;
    };
    static Told Ask(HWND control) {
        Told told;
        IAccessible* object = nullptr;
        if (::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                         __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&object)) != S_OK ||
            !object)
            return told;
        VARIANT self = {};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        told.nameResult = object->get_accName(self, &text);
        told.name = text ? text : L"";
        ::SysFreeString(text);
        VARIANT role = {};
        if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) told.role = role.lVal;
        text = nullptr;
        if (SUCCEEDED(object->get_accValue(self, &text)) && text) told.value = text;
        ::SysFreeString(text);
        object->Release();
        return told;
    }

    Win32Console c;
    bool initialised = false;
};

// A box of the grid is called by its row and its column; a box alone on its row by its label.
TEST_F(ScreenReader, BoxesAreCalledByTheirLabels) {
    const struct {
        Cid box;
        const char* name;
    } literal[] = {
        {Cid::Edit31, "角度环： 比例系数P"}, {Cid::Edit32, "角度环： 积分系数I"},
        {Cid::Edit46, "速度环： 动态比例"},  {Cid::Edit53, "转向环： 微分系数D"},
        {Cid::Edit56, "转向环： 动态比例"},  {Cid::EditIP, "IP："},
        {Cid::Edit01, "X轴角度："},
    };
    for (const auto& l : literal)
        EXPECT_EQ(Ask(c.Control(l.box)).name, win32::Widen(l.name)) << Def(l.box).Name;

    // What the window holds, not what it was made with.
    c.window.SetText(Cid::EditIP, "127.0.0.1");
    c.window.SetText(Cid::Edit32, "-0.25");
    int boxes = 0;
    for (const ComponentDef& def : Components()) {
        if (def.Type != Kind::TEdit) continue;
        ++boxes;
        const HWND box = c.Control(def.Id);
        const Told told = Ask(box);
        EXPECT_EQ(told.nameResult, S_OK) << def.Name;
        EXPECT_EQ(told.name, win32::Widen(AccessibleName(def.Id))) << def.Name;
        EXPECT_EQ(told.role, ROLE_SYSTEM_TEXT) << def.Name;
        wchar_t shown[64] = {};
        ::GetWindowTextW(box, shown, 64);
        EXPECT_EQ(told.value, shown) << def.Name;
    }
    EXPECT_EQ(boxes, 48); // the numbered 45, and the address, port and send boxes
    EXPECT_EQ(Ask(c.Control(Cid::EditIP)).value, L"127.0.0.1");
    EXPECT_EQ(Ask(c.Control(Cid::Edit32)).value, L"-0.25");
}

// The system's own object already names a button so; its role is the system's too (Wine's is a
// plain client area, Windows' a push button), so it is not asked here.
TEST_F(ScreenReader, ButtonsAreCalledByTheirCaptions) {
    EXPECT_EQ(Ask(c.Control(Cid::BtnReconnect)).name, L"重连R");
    int buttons = 0;
    for (const ComponentDef& def : Components()) {
        if (def.Type != Kind::TButton) continue;
        ++buttons;
        const Told told = Ask(c.Control(def.Id));
        EXPECT_EQ(told.nameResult, S_OK) << def.Name;
        EXPECT_EQ(told.name, Spoken(def.Caption)) << def.Name;
    }
    EXPECT_EQ(buttons, 6);
}

} // namespace
} // namespace poise::win32test
