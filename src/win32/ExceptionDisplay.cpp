/*
 * Shows failures to the operator in a message box and looks after the box while it is open. Show
 * picks the owner window and hands the text to the presenter; MessageBoxPresenter::ShowError then
 * notes the box in t_boxes and blocks in MessageBoxW. Meanwhile BoxMessageHook sees the thread's
 * messages as the box's own loop fetches them, and places the box, drops unwanted input and serves
 * Ctrl+C. A failure during that loop can open a further box, so the open boxes form a stack and
 * share one hook.
 */
#include "win32/ExceptionDisplay.h"

#include "Scaling.h"
#include "platform/Exceptions.h"
#include "win32/TextCodec.h"

#include <cstring>
#include <optional>
#include <vector>

namespace poise::win32 {

namespace {

// The boxes open on this thread, the latest last; the message hook serves the latest.
struct OpenBox {
    // From GetTickCount, the clock that MSG::time also runs on, so the two can be subtracted.
    DWORD OpenedAt;
    // These pointers stay good because ShowError does not return, and so keeps its arguments
    // alive, until the box has closed.
    const std::wstring* Caption;
    const std::wstring* Text;
    const IMessagePresenter* Presenter;
    // Set once KeepInView has recognised the box, so that it is moved at most once and the
    // operator can drag it afterwards.
    bool Placed = false;
};
thread_local std::vector<OpenBox> t_boxes;
thread_local HHOOK t_hook = nullptr;

bool IsKey(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

bool IsInput(UINT message) {
    // The second mouse range covers the caption and borders, so the window cannot be dragged or
    // closed by mouse under the box.
    return IsKey(message) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

void CopyToClipboard(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) return;
    ::EmptyClipboard();
    // One more than the length: CF_UNICODETEXT has to end in a null.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = ::GlobalLock(memory)) {
            std::memcpy(p, text.c_str(), bytes);
            ::GlobalUnlock(memory);
            // After success the memory belongs to the system and must not be freed here; after
            // failure it is still ours.
            if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

// The caption of the box's button, in the system's language, without its "&".
std::wstring ButtonText(HWND inBox) {
    std::wstring found;
    ::EnumChildWindows(
        ::GetAncestor(inBox, GA_ROOT),
        [](HWND child, LPARAM out) -> BOOL {
            wchar_t cls[16] = {}, text[64] = {};
            ::GetClassNameW(child, cls, 16);
            if (::lstrcmpiW(cls, L"Button") != 0) return TRUE;
            ::GetWindowTextW(child, text, 64);
            for (const wchar_t* c = text; *c; ++c)
                if (*c != L'&') reinterpret_cast<std::wstring*>(out)->push_back(*c);
            // FALSE ends the enumeration at the first button, and an MB_OK box has just one. With
            // no button found the text stays empty.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Moves the box off `control` (above it where the screen has room, else below); true once the
// box is known.
bool KeepInView(HWND inBox, HWND owner, HWND control) {
    HWND box = inBox ? ::GetAncestor(inBox, GA_ROOT) : nullptr;
    wchar_t cls[16] = {};
    // #32770 is the system's dialog class. The first messages seen may be for other windows; false
    // makes the hook try again with the next one.
    if (!box || box == owner || !::GetClassNameW(box, cls, 16) || std::wstring(cls) != L"#32770")
        return false;
    RECT b, c;
    // With nothing to keep clear of, or no rectangle to work from, the box counts as placed, which
    // ends the attempts.
    if (!control || !::GetWindowRect(box, &b) || !::GetWindowRect(control, &c)) return true;
    MONITORINFO m = {};
    m.cbSize = sizeof m;
    std::optional<int> workTop;
    if (::GetMonitorInfoW(::MonitorFromWindow(control, MONITOR_DEFAULTTONEAREST), &m))
        workTop = m.rcWork.top;
    const ScreenRect from{b.left, b.top, b.right, b.bottom};
    const ScreenRect to = KeepClearOf(from, ScreenRect{c.left, c.top, c.right, c.bottom}, workTop);
    if (to != from)
        ::SetWindowPos(box, nullptr, to.Left, to.Top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

LRESULT CALLBACK BoxMessageHook(int code, WPARAM removing, LPARAM lParam) {
    // A message merely peeked at comes through the hook again when it is removed, so acting on
    // removal alone handles it once.
    if (code == HC_ACTION && removing == PM_REMOVE && !t_boxes.empty()) {
        MSG& msg = *reinterpret_cast<MSG*>(lParam);
        OpenBox& box = t_boxes.back();
        const IMessagePresenter& presenter = *box.Presenter;
        if (!box.Placed) box.Placed = KeepInView(msg.hwnd, presenter.Window, presenter.KeepInView);
        // The system disabled the window under the box; it stays enabled, and this keeps it from
        // the operator instead.
        if (presenter.Window && !::IsWindowEnabled(presenter.Window))
            ::EnableWindow(presenter.Window, TRUE);
        const bool forWindow =
            presenter.Window && msg.hwnd && ::GetAncestor(msg.hwnd, GA_ROOT) == presenter.Window;
        // Asked before the other rules, so that a stop works even in the box's first moments and
        // when the message is for the box.
        if (IsInput(msg.message) && presenter.TakenByWindow && presenter.TakenByWindow(msg)) {
            msg.message = WM_NULL; // a stop: the window has carried it out
        } else if (forWindow && IsInput(msg.message)) {
            msg.message = WM_NULL;
        } else if (IsKey(msg.message)) {
            // Unsigned subtraction, then read as signed, survives the tick count's wrap: opened at
            // 0xFFFFFFF0 and typed at 0x10 gives 32 ms. A key from before the opening gives a
            // negative age and is dropped too.
            const auto age = static_cast<LONG>(msg.time - box.OpenedAt);
            if (age < MessageBoxPresenter::kDeafAtFirst.count()) {
                msg.message = WM_NULL; // typed before the operator could have seen it
            } else if (msg.message == WM_KEYDOWN &&
                       (msg.wParam == 'C' || msg.wParam == VK_INSERT) &&
                       ::GetKeyState(VK_CONTROL) < 0) {
                CopyToClipboard(msg.hwnd, MessageBoxPresenter::ClipboardText(
                                              *box.Caption, *box.Text, ButtonText(msg.hwnd)));
            }
        }
    }
    return ::CallNextHookEx(t_hook, code, removing, lParam);
}

} // namespace

std::wstring MessageBoxPresenter::ClipboardText(const std::wstring& caption,
                                                const std::wstring& text,
                                                const std::wstring& button) {
    // The layout is the one the system's own message box copies, down to the three spaces after
    // the button.
    const std::wstring rule = L"---------------------------\r\n";
    return rule + caption + L"\r\n" + rule + text + L"\r\n" + rule + button + L"   \r\n" + rule;
}

void MessageBoxPresenter::ShowError(HWND owner, const std::wstring& caption,
                                    const std::wstring& text) {
    // Only the outermost box installs the hook; nested ones find t_boxes filled and use the same
    // one.
    if (t_boxes.empty())
        t_hook =
            ::SetWindowsHookExW(WH_GETMESSAGE, BoxMessageHook, nullptr, ::GetCurrentThreadId());
    t_boxes.push_back(OpenBox{::GetTickCount(), &caption, &text, this});
    ::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_APPLMODAL);
    // Nested boxes run inside the outer box's message loop and so return first, which makes the
    // last entry this call's own.
    t_boxes.pop_back();
    if (t_boxes.empty() && t_hook) {
        ::UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
    }
}

ExceptionDisplay::ExceptionDisplay(std::wstring title, IMessagePresenter& presenter)
    : title_(std::move(title)), presenter_(presenter) {}

void ExceptionDisplay::ShowCurrentException() {
    Show(std::current_exception());
}

void ExceptionDisplay::Show(const std::exception_ptr& error) {
    Show(MessageOf(error));
}

void ExceptionDisplay::Show(const Text& message) {
    // A drag in progress ends here: the pad takes the lost capture for its release.
    if (::GetCapture()) ::ReleaseCapture();

    // The box belongs to the window the operator is in (a box above a box), else to the window.
    HWND active = ::GetActiveWindow();
    // Noted before the box opens, because the box takes the focus for itself.
    HWND focus = ::GetFocus();
    HWND owner = active ? active : owner_;
    ++depth_;
    // Lowers depth_ on every way out, so IsOpen does not stay true if the presenter throws.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    presenter_.ShowError(owner, title_, ToDisplay(DisplayMessage(message)));
    if (active && ::IsWindow(active)) {
        ::SetForegroundWindow(active);
        ::SetActiveWindow(active);
    }
    // After the activation, which may itself move the focus. Either window may have been destroyed
    // while the box was open, hence the IsWindow tests.
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}

} // namespace poise::win32
