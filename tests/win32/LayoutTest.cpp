// The window as built from the stored layout: frame, font, geometry, captions, colours,
// alignment, and what it takes from the system (title, number format, icon).
#include "Scaling.h"
#include "Win32Console.h"
#include "win32/Platform.h"

#include <gtest/gtest.h>

#include <set>

namespace poise::win32test {
namespace {

RECT InParent(HWND control) {
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LONG Style(HWND h) {
    return ::GetWindowLongW(h, GWL_STYLE);
}

int TextHeight(HFONT font) {
    HDC dc = ::GetDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

TEST(Layout, WindowFrame) {
    Win32Console c;
    ASSERT_TRUE(c.ShowActive());
    const LayoutScale& s = c.window.Scale();
    EXPECT_EQ(c.Shown(Cid::TCPClient), ""); // no face of its own
    wchar_t caption[16] = {};
    ::GetWindowTextW(c.Handle(), caption, 16);
    EXPECT_EQ(std::wstring(caption), L"Form1");
    RECT client, outer;
    ::GetClientRect(c.Handle(), &client);
    ::GetWindowRect(c.Handle(), &outer);
    EXPECT_EQ(client.right, s(917));
    EXPECT_EQ(client.bottom, s(465));
    EXPECT_EQ(outer.left, 377);
    EXPECT_EQ(outer.top, 2);
    // A dialog frame: fixed size, neither minimise nor maximise, the system menu and close.
    const LONG style = Style(c.Handle());
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(::GetWindowLongW(c.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    EXPECT_EQ(::GetClassLongPtrW(c.Handle(), GCLP_HBRBACKGROUND),
              reinterpret_cast<ULONG_PTR>(::GetSysColorBrush(COLOR_BTNFACE)));
}

// The stored face at the stored height, and a layout that follows what the face measures.
TEST(Layout, FontAndScale) {
    Win32Console c;
    LOGFONTW lf = {};
    ASSERT_TRUE(::GetObjectW(c.window.Font(), sizeof lf, &lf));
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"宋体");
    EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    EXPECT_EQ(lf.lfHeight, -LayoutScale::FontPixels(-12, dpi, 96));
    // The face the system gave: the Song face itself, or the one standing in for it.
    const HGDIOBJ old = ::SelectObject(screen, c.window.Font());
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(screen, LF_FACESIZE, face);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    const std::set<std::wstring> song = {L"宋体", L"SimSun", L"AR PL UMing CN"};
    EXPECT_TRUE(song.count(face)) << win32::Narrow(face);
    const int measured = TextHeight(c.window.Font());
    const LayoutScale expected(measured, 12);
    for (int v : {917, 465, 261, 41, 2})
        EXPECT_EQ(c.window.Scale()(v), expected(v)) << v << " at a text height of " << measured;
    // Every control takes the window's font.
    for (Cid id : {Cid::EditIP, Cid::MemoReceive, Cid::BtnStop, Cid::Label24})
        EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(c.Control(id), WM_GETFONT, 0, 0)),
                  c.window.Font())
            << Def(id).Name;
}

// Components of every kind at their stored place and size, with their caption or text.
TEST(Layout, Components) {
    Win32Console c;
    struct Case {
        Cid id;
        const wchar_t* cls;
        const char* text;
    };
    const Case cases[] = {
        {Cid::EditIP, L"Edit", "192.168.1.1"},
        {Cid::EditPort, L"Edit", "8090"},
        {Cid::EditSend, L"Edit", ""},
        {Cid::Edit00, L"Edit", ""},
        {Cid::Edit81, L"Edit", ""},
        {Cid::Edit91, L"Edit", ""},
        {Cid::Edit29, L"Edit", ""},
        {Cid::Edit36, L"Edit", ""},
        {Cid::Edit53, L"Edit", ""},
        {Cid::MemoReceive, L"PoiseLog", ""},
        {Cid::BtnStop, L"Button", "停止&G"},
        {Cid::BtnForward, L"Button", "前进&W"},
        {Cid::BtnReconnect, L"Button", "重连&R"},
        {Cid::BtnTurnLeft, L"Button", "左转&A"},
        {Cid::BtnBackward, L"Button", "后退&S"},
        {Cid::BtnTurnRight, L"Button", "右转&D"},
        {Cid::PanelMouse, L"PoisePad", ""},
    };
    const LayoutScale& s = c.window.Scale();
    for (const auto& k : cases) {
        const ComponentDef& d = Def(k.id);
        HWND h = c.Control(k.id);
        ASSERT_TRUE(h) << d.Name;
        wchar_t cls[32] = {};
        ::GetClassNameW(h, cls, 32);
        EXPECT_EQ(_wcsicmp(cls, k.cls), 0) << d.Name;
        const RECT r = InParent(h);
        EXPECT_EQ(r.left, s(d.Left)) << d.Name;
        EXPECT_EQ(r.top, s(d.Top)) << d.Name;
        EXPECT_EQ(r.right - r.left, s(d.Width)) << d.Name;
        EXPECT_EQ(r.bottom - r.top, s(d.Height)) << d.Name;
        if (k.id != Cid::PanelMouse) {
            EXPECT_EQ(c.Shown(k.id), k.text) << d.Name;
        }
    }
    EXPECT_EQ(c.window.PadControl().Caption(), L".");
    EXPECT_EQ(c.window.GetPadSize().Width, s(261));
    EXPECT_EQ(c.window.GetPadSize().Height, s(261));
}

// A label's text ends (right-justified) or starts (left-justified) where the table says, on its
// box's row, and the label is as wide as its caption.
TEST(Layout, Labels) {
    Win32Console c;
    struct Case {
        Cid id;
        const char* caption;
        bool right;
        int edge, top;
    };
    const Case cases[] = {
        {Cid::Label1, "IP：", true, 44, 12},
        {Cid::Label3, "Send：", true, 44, 60},
        {Cid::Label24, "PID周期：", true, 356, 12},
        {Cid::Label22, "超声波测距：", true, 354, 252},
        {Cid::Label10, "PWM：", true, 354, 276},
        {Cid::Label37, "急停状态：", true, 354, 444},
        {Cid::Label17, "转向角速度：", true, 504, 156},
        {Cid::Label23, "反馈数据：", true, 504, 276},
        {Cid::Label20, "转向环：", true, 504, 84},
        {Cid::Label25, "比例系数P", false, 509, 12},
        {Cid::Label36, "动态比例", false, 852, 12},
    };
    const LayoutScale& s = c.window.Scale();
    HDC dc = ::GetDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, c.window.Font());
    for (const auto& k : cases) {
        HWND h = c.Control(k.id);
        EXPECT_EQ(c.Shown(k.id), k.caption) << Def(k.id).Name;
        const RECT r = InParent(h);
        EXPECT_EQ(k.right ? r.right : r.left, s(k.edge)) << Def(k.id).Name;
        EXPECT_EQ(r.top, s(k.top)) << Def(k.id).Name;
        const std::wstring text = win32::Widen(k.caption);
        SIZE size = {};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        EXPECT_EQ(r.right - r.left, size.cx) << Def(k.id).Name;
        EXPECT_EQ(r.bottom - r.top, TextHeight(c.window.Font())) << Def(k.id).Name;
        EXPECT_EQ((Style(h) & SS_TYPEMASK) == SS_RIGHT, k.right) << Def(k.id).Name;
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
}

// Read-only telemetry boxes on the tooltip colour; the other boxes editable on the window
// colour. Every box, read-only or not, is a tab stop.
TEST(Layout, BoxKindsAndColours) {
    Win32Console c;
    HDC dc = ::GetDC(c.Handle());
    int telemetry = 0, editable = 0;
    for (const ComponentDef& d : Components()) {
        if (d.Type != Kind::TEdit) continue;
        HWND h = c.Control(d.Id);
        EXPECT_TRUE(Style(h) & WS_TABSTOP) << d.Name;
        const bool readOnly = Style(h) & ES_READONLY;
        EXPECT_EQ(readOnly, d.ReadOnly) << d.Name;
        // A read-only box asks its parent for the colours of a static control.
        const auto brush = reinterpret_cast<HBRUSH>(
            ::SendMessageW(c.Handle(), readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                           reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
        if (readOnly) {
            ++telemetry;
            EXPECT_EQ(brush, ::GetSysColorBrush(COLOR_INFOBK)) << d.Name;
            EXPECT_EQ(::GetBkColor(dc), ::GetSysColor(COLOR_INFOBK)) << d.Name;
        } else {
            ++editable;
            EXPECT_NE(brush, ::GetSysColorBrush(COLOR_INFOBK)) << d.Name;
        }
    }
    ::ReleaseDC(c.Handle(), dc);
    EXPECT_EQ(telemetry, 19);
    EXPECT_EQ(editable, 29);
}

// The numbered boxes turn right-aligned in the creation step and nowhere else.
TEST(Layout, NumberedBoxesRightAlignedByFormCreate) {
    {
        Win32Console before(false);
        for (const ComponentDef& d : Components())
            if (d.Type == Kind::TEdit) {
                EXPECT_FALSE(Style(before.Control(d.Id)) & ES_RIGHT) << d.Name;
            }
    }
    Win32Console c;
    int right = 0;
    for (const ComponentDef& d : Components())
        if (d.Type == Kind::TEdit && (Style(c.Control(d.Id)) & ES_RIGHT)) ++right;
    EXPECT_EQ(right, 45);
    for (Cid id : {Cid::EditIP, Cid::EditPort, Cid::EditSend})
        EXPECT_FALSE(Style(c.Control(id)) & ES_RIGHT) << Def(id).Name;
    // Made again for the new alignment, a box keeps what it had.
    c.window.SetText(Cid::Edit31, "1.5");
    c.window.RightAlign(Cid::Edit31);
    EXPECT_EQ(c.window.GetText(Cid::Edit31), "1.5");
    EXPECT_EQ(c.window.ComponentOf(c.Control(Cid::Edit31)), Cid::Edit31);
}

TEST(Layout, LogIsAnEditableUnwrappedMemoWithBothScrollBars) {
    Win32Console c;
    const LONG style = Style(c.Control(Cid::MemoReceive));
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_WANTRETURN);
    EXPECT_TRUE(style & ES_AUTOHSCROLL); // no word wrap
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & WS_TABSTOP);
    EXPECT_FALSE(style & ES_READONLY);
    EXPECT_EQ(c.LogText(), "");
}

TEST(Layout, PadIsNoTabStopAndNoButtonIsDefault) {
    Win32Console c;
    EXPECT_FALSE(Style(c.Control(Cid::PanelMouse)) & WS_TABSTOP);
    for (Cid id : {Cid::BtnStop, Cid::BtnForward, Cid::BtnBackward, Cid::BtnTurnLeft,
                   Cid::BtnTurnRight, Cid::BtnReconnect}) {
        HWND b = c.Control(id);
        EXPECT_EQ(Style(b) & BS_TYPEMASK, BS_PUSHBUTTON) << Def(id).Name;
        EXPECT_TRUE(Style(b) & WS_TABSTOP) << Def(id).Name;
    }
}

TEST(Layout, StartState) {
    Win32Console c;
    ASSERT_TRUE(c.ShowActive());
    EXPECT_EQ(c.FocusedName(), "EditSend");
    EXPECT_FALSE(c.window.TimerRunning());
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_EQ(c.Shown(Cid::EditIP), "192.168.1.1");
    EXPECT_EQ(c.Shown(Cid::EditPort), "8090");
    EXPECT_EQ(c.window.PadControl().Caption(), L".");
}

TEST(Layout, DecimalSeparatorFromTheLocale) {
    EXPECT_EQ(win32::DecimalSeparator(L"."), '.');
    EXPECT_EQ(win32::DecimalSeparator(L","), ',');
    // Arabic writes U+066B, which is no byte of these code pages.
    EXPECT_EQ(win32::DecimalSeparator(L"\u066B"), '.');
    EXPECT_EQ(win32::DecimalSeparator(L""), '.');
    Win32Console c;
    EXPECT_EQ(c.form.Format.DecimalSeparator, win32::UserDecimalSeparator());
}

// The application's own window owns the operator window and carries the task-bar button: the
// application's title and icon there, the caption "Form1" without an icon on the window.
TEST(Layout, TaskBarButtonOfTheApplication) {
    Win32Console c;
    ASSERT_TRUE(c.ShowActive());
    HWND application = ::GetWindow(c.Handle(), GW_OWNER);
    ASSERT_TRUE(application);
    EXPECT_EQ(application, c.window.ApplicationHandle());
    wchar_t title[32] = {};
    ::GetWindowTextW(application, title, 32);
    EXPECT_EQ(std::wstring(title), L"Poise");
    EXPECT_TRUE(::IsWindowVisible(application));
    RECT r;
    ::GetWindowRect(application, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_TRUE(::SendMessageW(application, WM_GETICON, ICON_BIG, 0));
    EXPECT_FALSE(::SendMessageW(c.Handle(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_FALSE(::SendMessageW(c.Handle(), WM_GETICON, ICON_BIG, 0));
    // Its button pressed, the window comes forward; the application closed, the window closes.
    OtherWindow other;
    ASSERT_TRUE(other.Activate(c.window));
    ::SetForegroundWindow(application);
    EXPECT_TRUE(PumpUntil(c.window, [&] { return ::GetActiveWindow() == c.Handle(); }));
    ::PostMessageW(application, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.IsClosed(); }));
}

// One picture in the 16 standard colours, transparent around it.
TEST(Layout, ApplicationIcon) {
    Win32Console c;
    HICON icon = reinterpret_cast<HICON>(
        ::SendMessageW(c.window.ApplicationHandle(), WM_GETICON, ICON_BIG, 0));
    ASSERT_TRUE(icon);
    ICONINFO info = {};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bm = {};
    ::GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, ::GetSystemMetrics(SM_CXICON));
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bm.bmWidth * bm.bmHeight));
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi,
                DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    const std::set<std::uint32_t> standard = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int painted = 0;
    for (std::uint32_t px : pixels) {
        if ((px >> 24) == 0) continue;
        ++painted;
        EXPECT_TRUE(standard.count(px & 0xFFFFFF)) << std::hex << px;
    }
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, static_cast<int>(pixels.size()));
}

TEST(Layout, ApplicationTitle) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\Poise\\POISE.EXE", L"Poise"},
        {L"C:\\poise.exe", L"poise"},
        {L"Z:\\work\\a.b\\Tool.Ex.exe", L"Tool"},
        {L"C:\\x\\ÄRGER.EXE", L"Ärger"},
        {L"C:\\dir\\.poise", L""},
    };
    for (auto [path, title] : cases)
        EXPECT_EQ(win32::ApplicationTitle(path), title) << win32::Narrow(path);
    EXPECT_EQ(win32::ApplicationTitle(), L"win32_tests"); // this program's own file
}

} // namespace
} // namespace poise::win32test
