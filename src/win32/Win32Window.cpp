// winsock2.h before the window headers: they would bring in the old winsock.h.
#include <winsock2.h>

#include "win32/Win32Window.h"

#include "Events.h"
#include "Unit1.h"
#include "win32/Accessible.h"
#include "win32/LogWindow.h"
#include "win32/Pad.h"
#include "win32/Platform.h"
#include "win32/TextCodec.h"
#include "win32/WindowProc.h"

#include <mmsystem.h>

namespace poise::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PoiseForm";
constexpr UINT_PTR kTimerId = 1;
// The quiet link's socket turned readable, was closed or failed.
constexpr UINT kLinkMessage = WM_APP + 1;
// The first control's id; each component's id is this plus its place in the layout.
constexpr int kFirstControlId = 100;
// A dialog frame: fixed size, no icon in the caption, neither minimise nor maximise.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

// Unsmoothed: 宋体 draws its small sizes from its bitmaps, black pixels whatever the system's
// smoothing; a stand-in face without them (Wine's) would otherwise draw faint grey Latin text.
HFONT CreateWindowFont(int pixels) {
    return ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, Widen(Form().FontName).c_str());
}

struct TextMeasure {
    int Height;
    int Width;
};

TextMeasure Measure(HFONT font, const std::wstring& text) {
    HDC dc = ::GetDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(dc, &tm);
    SIZE size = {};
    if (!text.empty())
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return TextMeasure{tm.tmHeight, size.cx};
}

std::wstring Cut(std::wstring text) {
    if (text.size() <= Win32Window::kMostShown) return text;
    std::size_t keep = Win32Window::kMostShown - 1;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep; // not half a character
    text.resize(keep);
    text += L'\x2026';
    return text;
}

std::wstring WindowText(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

bool IsPress(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
    case WM_UNICHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        return true;
    default:
        return false;
    }
}

} // namespace

ScreenRect Win32Window::Placement(const ScreenRect& stored) {
    const RECT r = {stored.Left, stored.Top, stored.Right, stored.Bottom};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor))
        return stored;
    const RECT& w = monitor.rcWork;
    return FitInWorkArea(stored, ScreenRect{w.left, w.top, w.right, w.bottom});
}

Win32Window::Win32Window(ExceptionDisplay& display, HINSTANCE instance)
    : display_(display), instance_(instance), application_(display.Title(), instance) {
    Build();
    display_.SetOwner(hwnd_);
    display_.SetStopFilter([this](const MSG& msg) { return StopThroughBox(msg); });
    display_.SetKeepInView(Control(Cid::BtnStop));
}

Win32Window::~Win32Window() {
    display_.SetOwner(nullptr);
    display_.SetStopFilter({});
    display_.SetKeepInView(nullptr);
    SetTimerEnabled(false);
    if (hwnd_) ::DestroyWindow(hwnd_);
    pad_.reset();
    log_.reset();
    if (font_) ::DeleteObject(font_);
}

RECT Win32Window::Stored(const ComponentDef& def) const {
    const int left = scale_(def.Left), top = scale_(def.Top);
    return RECT{left, top, left + scale_(def.Width), top + scale_(def.Height)};
}

void Win32Window::Build() {
    const FormDef& form = Form();
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : form.PixelsPerInch;
    if (screen) ::ReleaseDC(nullptr, screen);
    font_ = CreateWindowFont(LayoutScale::FontPixels(form.FontHeight, dpi, form.PixelsPerInch));
    scale_ = LayoutScale(Measure(font_, L"").Height, form.TextHeight);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(instance_, kClassName, &wc)) {
        wc.lpfnWndProc = &Win32Window::WindowProc;
        wc.hInstance = instance_;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = kClassName;
        ::RegisterClassExW(&wc);
    }
    RECT outer = {0, 0, scale_(form.ClientWidth), scale_(form.ClientHeight)};
    ::AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
    const ScreenRect at =
        Placement(ScreenRect{form.Left, form.Top, form.Left + outer.right - outer.left,
                             form.Top + outer.bottom - outer.top});
    ::CreateWindowExW(kFormExStyle, kClassName, Widen(form.Caption).c_str(), kFormStyle, at.Left,
                      at.Top, at.Width(), at.Height(), application_.Handle(), nullptr, instance_,
                      this);
    if (!hwnd_) throw std::runtime_error("The window could not be created");
    application_.SetMainWindow(hwnd_);

    // A screen reader names a box by the label just before it in the window's order, so each
    // box's label is made just before the box (a label names one box only).
    std::array<std::optional<Cid>, kComponentCount> labelFirst{};
    std::array<bool, kComponentCount> madeWithBox{};
    for (const ComponentDef& def : Components()) {
        const std::vector<Cid>& labels = LabelsOf(def.Id);
        if (labels.empty() || madeWithBox[Index(labels.front())]) continue;
        madeWithBox[Index(labels.front())] = true;
        labelFirst[Index(def.Id)] = labels.front();
    }
    const auto build = [&](const ComponentDef& def) {
        HWND control = BuildComponent(def);
        controls_[Index(def.Id)] = control;
        if (control) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    };
    for (const ComponentDef& def : Components()) {
        if (madeWithBox[Index(def.Id)]) continue;
        if (const auto label = labelFirst[Index(def.Id)]) build(Def(*label));
        build(def);
    }
    ConnectPad();
    // The focus starts in the first tab stop and comes back there with the window.
    savedFocus_ = Control(TabOrderList().front());
}

HWND Win32Window::BuildComponent(const ComponentDef& def) {
    const RECT r = Stored(def);
    const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + Index(def.Id)));
    const auto create = [&](DWORD exStyle, const wchar_t* cls, const std::wstring& text,
                            DWORD style, const RECT& at) {
        return ::CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, at.left,
                                 at.top, at.right - at.left, at.bottom - at.top, hwnd_, id,
                                 instance_, nullptr);
    };
    switch (def.Type) {
    case Kind::TLabel: {
        // A label sizes itself to its caption and keeps the edge its justification names.
        const std::wstring text = Widen(def.Caption);
        const TextMeasure m = Measure(font_, text);
        const ScreenRect at = PlaceLabel(ScreenRect{r.left, r.top, r.right, r.bottom}, m.Width,
                                         m.Height, def.Alignment);
        const DWORD align = def.Alignment == Justify::Right    ? SS_RIGHT
                            : def.Alignment == Justify::Center ? SS_CENTER
                                                               : SS_LEFT;
        return create(0, L"STATIC", text, align, RECT{at.Left, at.Top, at.Right, at.Bottom});
    }
    case Kind::TEdit: {
        const DWORD style =
            WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | (def.ReadOnly ? ES_READONLY : 0);
        HWND edit = create(WS_EX_CLIENTEDGE, L"EDIT", L"", style, r);
        ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        // A label names one control only, and a box of the grid has two.
        NameForScreenReader(edit, Widen(AccessibleName(def.Id)));
        controls_[Index(def.Id)] = edit;
        SetText(def.Id, FromDisplay(Widen(def.Caption)));
        return edit;
    }
    case Kind::TMemo: {
        log_ = std::make_unique<LogWindow>(hwnd_, r, instance_, id);
        if (!def.Caption.empty()) log_->SetText(Widen(def.Caption));
        return log_->Handle();
    }
    case Kind::TButton:
        return create(0, L"BUTTON", Widen(def.Caption), WS_TABSTOP | BS_PUSHBUTTON, r);
    case Kind::TPanel: {
        pad_ = std::make_unique<Pad>(hwnd_, r, font_, instance_);
        ::SetWindowLongPtrW(pad_->Handle(), GWLP_ID, reinterpret_cast<LONG_PTR>(id));
        pad_->SetCaption(Widen(def.Caption));
        return pad_->Handle();
    }
    case Kind::TIdTCPClient:
    case Kind::TMSComm:
    case Kind::TTimer:
        return nullptr;
    }
    return nullptr;
}

void Win32Window::ConnectPad() {
    pad_->OnPress = [this](MouseButton b, ShiftState s, int x, int y) {
        Dispatch([&](TForm1& f) { RaiseMouseDown(f, Cid::PanelMouse, b, s, x, y); });
    };
    pad_->OnMove = [this](ShiftState s, int x, int y) {
        Dispatch([&](TForm1& f) { RaiseMouseMove(f, Cid::PanelMouse, s, x, y); });
    };
    pad_->OnRelease = [this](MouseButton b, ShiftState s, int x, int y) {
        if (guard_ && guard_->Intercept({QueuedInput::PadRelease, Cid::PanelMouse})) return;
        Dispatch([&](TForm1& f) { RaiseMouseUp(f, Cid::PanelMouse, b, s, x, y); });
    };
    pad_->OnCaptureLost = [this] {
        if (guard_ && guard_->Intercept({QueuedInput::CaptureLost, Cid::PanelMouse})) return;
        Dispatch([](TForm1& f) { f.PanelMouseCaptureLost(); });
    };
}

void Win32Window::Attach(TForm1& form) {
    form_ = &form;
    form.Format.DecimalSeparator = UserDecimalSeparator();
    // The serial control's events take the same road as every other event.
    form.MSComm.OnComm = [this] { Dispatch([](TForm1& f) { RaiseComm(f, Cid::MSComm); }); };
    guard_ = std::make_unique<DispatchGuard>(
        form, DispatchGuard::WindowHooks{
                  [this] { DropQueuedInput(); },
                  [this](const std::exception_ptr& failure) { display_.Show(failure); }});
}

void Win32Window::Detach() {
    guard_.reset();
    form_ = nullptr;
}

bool Win32Window::Dispatch(const std::function<void(TForm1&)>& event) {
    if (!form_ || !guard_) return false;
    const bool ran = guard_->Run([&](TForm1& f) {
        // Lines the handler adds go into the log when it ends, failed or not; that is the
        // window's own work, not the handler's.
        struct Settle {
            Win32Window& w;
            ~Settle() {
                --w.dispatching_;
                const DispatchGuard::OwnWork own(w.guard_.get());
                w.FlushLog();
            }
        } settle{*this};
        ++dispatching_;
        event(f);
    });
    RecheckLinkWait();
    return ran;
}

bool Win32Window::DropWhileHeld(const MSG& msg) {
    // Alt+F4 asks to close the window, which a held window still does.
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) return false;
    OfferToGuard(msg);
    return IsPress(msg.message);
}

void Win32Window::OfferToGuard(const MSG& msg) {
    if (!IsPress(msg.message)) return;
    QueuedInput in;
    const auto target = ComponentOf(msg.hwnd);
    in.Target = target.value_or(Cid::TCPClient);
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (msg.wParam == VK_RETURN) {
            in.What = QueuedInput::Enter;
        } else if (msg.wParam == VK_SPACE && msg.message == WM_KEYDOWN) {
            in.What = QueuedInput::Space;
        } else {
            MSG copy = msg;
            ::TranslateMessage(&copy);
        }
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        in.What = QueuedInput::Character;
        in.Typed = static_cast<char32_t>(msg.wParam);
        in.Alt = msg.message == WM_SYSCHAR;
        in.Ctrl = !in.Alt && ::GetKeyState(VK_CONTROL) < 0;
        break;
    case WM_LBUTTONDOWN:
        in.What = QueuedInput::LeftPress;
        break;
    default:
        in.What = QueuedInput::OtherPress;
        break;
    }
    // A press in another window of the thread is not the console's input: dropped unseen.
    if (!target && msg.hwnd != hwnd_ && hwnd_ && !::IsChild(hwnd_, msg.hwnd)) return;
    if (guard_) guard_->Intercept(in);
}

void Win32Window::DropQueuedInput() {
    // What queued up is delivered in its order, except every press of a key or a mouse button
    // and what it typed, which go to the guard (a stop among them is carried out): a release
    // never starts an action, and the pad's release is its stop. (Taking the presses alone out
    // of the queue would change which click counts as a double click.) A mouse that keeps
    // moving cannot hold the window here for ever.
    MSG msg;
    for (int taken = 0; taken < 10000; ++taken) {
        if (!::PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) &&
            !::PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
            break;
        if (DropWhileHeld(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    pendingHighSurrogate_ = 0;
}

bool Win32Window::PumpWhileWaiting() {
    // A connect attempt has no socket to wait on yet, and the one waited on may be gone.
    RecheckLinkWait();
    MSG msg;
    for (int taken = 0; !closing_ && taken < 1000; ++taken) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            // For the loop that waits for it, once the attempt has given up.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            closing_ = true;
            break;
        }
        if (DropWhileHeld(msg)) continue;
        ProcessMessage(msg);
    }
    return !closing_;
}

bool Win32Window::StopThroughBox(const MSG& msg) {
    if (!guard_) return false;
    QueuedInput in;
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam >= 'A' &&
        msg.wParam <= 'Z') {
        // The key itself, before the box's loop turns it into a character or ignores it.
        in.What = QueuedInput::Character;
        in.Typed = static_cast<char32_t>(msg.wParam);
        in.Alt = msg.message == WM_SYSKEYDOWN;
        in.Ctrl = ::GetKeyState(VK_CONTROL) < 0;
    } else if (msg.message == WM_LBUTTONDOWN) {
        in.What = QueuedInput::LeftPress;
        in.Target = ComponentOf(msg.hwnd).value_or(Cid::TCPClient);
    } else {
        return false;
    }
    if (!guard_->StopThroughBox(in)) return false;
    RecheckLinkWait();
    return true;
}

void Win32Window::Show(int showCommand) {
    application_.Show(showCommand);
    const bool minimised = showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED ||
                           showCommand == SW_SHOWMINNOACTIVE || showCommand == SW_FORCEMINIMIZE;
    // Minimised, the application hides the window it owns until it is restored.
    ::ShowWindow(hwnd_, minimised ? SW_SHOWNORMAL : showCommand);
    ::UpdateWindow(hwnd_);
}

void Win32Window::ProcessMessage(MSG& msg) {
    if (PreTranslate(msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void Win32Window::Close() {
    Dispatch([](TForm1& f) { RaiseClose(f); });
    SetTimerEnabled(false);
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (onClosed_) onClosed_();
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ObjectOf<Win32Window>(hwnd, message, lParam);
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCCREATE) self->hwnd_ = hwnd;
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // Nothing may leave a window procedure; what does is a failure like any other.
        self->display_.ShowCurrentException();
        return 0;
    }
}

LRESULT Win32Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            const auto id = ComponentOf(reinterpret_cast<HWND>(lParam));
            if (id && Def(*id).Type == Kind::TButton) Click(*id);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        // Labels on the window's face; read-only boxes in the tooltip colour of their table.
        const auto id = ComponentOf(reinterpret_cast<HWND>(lParam));
        const int ground = id && Def(*id).Color == Colour::InfoBk ? COLOR_INFOBK : COLOR_BTNFACE;
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(ground));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(ground));
    }
    case WM_TIMER:
        if (wParam == kTimerId) Tick();
        return 0;
    case kLinkMessage:
        // Also one that was under way when the wait ended: a tick too many does no harm.
        if (timerRunning_) Tick();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus && ::IsChild(hwnd_, focus)) savedFocus_ = focus;
            // Another window took the activation: the drag's release will not come here.
            if (pad_) pad_->CancelDrag();
        } else if (!HIWORD(wParam) && savedFocus_ && ::IsWindow(savedFocus_)) {
            ::SetFocus(savedFocus_);
        }
        return 0;
    case WM_SETFOCUS:
        if (savedFocus_ && ::IsWindow(savedFocus_)) ::SetFocus(savedFocus_);
        return 0;
    case WM_CLOSE:
        if (guard_ && guard_->Holding()) {
            // A connect attempt waits: it gives up, and the window closes once it has.
            closing_ = true;
            ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        }
        Close();
        return 0;
    case WM_MOUSEACTIVATE:
        // A message box stays the active window; the click itself goes to its filter.
        if (display_.IsOpen()) return MA_NOACTIVATE;
        break;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) Close();
        return 0;
    case WM_NCDESTROY: {
        HWND gone = hwnd_;
        hwnd_ = nullptr;
        controls_.fill(nullptr);
        savedFocus_ = nullptr;
        return ::DefWindowProcW(gone, message, wParam, lParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Win32Window::Click(Cid button) {
    Dispatch([button](TForm1& f) { RaiseClick(f, button); });
}

std::optional<Cid> Win32Window::ComponentOf(HWND control) const {
    if (!control) return std::nullopt;
    const int index = ::GetDlgCtrlID(control) - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(kComponentCount)) return std::nullopt;
    if (controls_[static_cast<std::size_t>(index)] != control) return std::nullopt;
    return static_cast<Cid>(index);
}

std::optional<Cid> Win32Window::FindComponent(std::string_view name) const {
    return FindByName(name);
}

std::wstring Win32Window::ShownText(Cid id) const {
    HWND control = Control(id);
    return control ? WindowText(control) : std::wstring();
}

Text Win32Window::GetText(Cid id) const {
    switch (Def(id).Type) {
    case Kind::TEdit:
        return texts_[Index(id)].Read(ShownText(id), FromDisplay);
    case Kind::TMemo:
        FlushLog();
        return log_ ? FromDisplay(log_->Text()) : Text();
    default:
        return {};
    }
}

void Win32Window::SetText(Cid id, const Text& text) {
    HWND control = Control(id);
    const Kind kind = Def(id).Type;
    if (!control) return;
    if (kind == Kind::TEdit) {
        texts_[Index(id)].Set(text, ShownText(id), FromDisplay, [&](const Text& bytes) {
            ::SetWindowTextW(control, Cut(ToDisplay(bytes)).c_str());
            return ShownText(id);
        });
    } else if (kind == Kind::TMemo && GetText(id) != text) {
        log_->SetText(ToDisplay(text));
    }
}

bool Win32Window::HasFocus(Cid id) const {
    HWND control = Control(id);
    return control && hwnd_ && ::GetFocus() == control && ::GetActiveWindow() == hwnd_ &&
           ::GetForegroundWindow() == hwnd_ && !display_.IsOpen();
}

void Win32Window::SelectAll(Cid id) {
    const Kind kind = Def(id).Type;
    if (HWND control = Control(id); control && (kind == Kind::TEdit || kind == Kind::TMemo))
        ::SendMessageW(control, EM_SETSEL, 0, -1);
}

void Win32Window::RightAlign(Cid id) {
    HWND old = Control(id);
    if (!old || Def(id).Type != Kind::TEdit) return;
    const LONG style = ::GetWindowLongA(old, GWL_STYLE);
    ::SetWindowLongA(old, GWL_STYLE, style | ES_RIGHT);
    // Not every edit control takes a new alignment once it exists (Wine's reads it only when the
    // control is made), so the box is made again with that style, its text and place unchanged.
    RECT r;
    ::GetWindowRect(old, &r);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    const bool focused = ::GetFocus() == old;
    HWND fresh = ::CreateWindowExW(
        static_cast<DWORD>(::GetWindowLongW(old, GWL_EXSTYLE)), L"EDIT", ShownText(id).c_str(),
        static_cast<DWORD>(::GetWindowLongW(old, GWL_STYLE)), r.left, r.top, r.right - r.left,
        r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(::GetDlgCtrlID(old))),
        instance_, nullptr);
    if (!fresh) return;
    ::SetWindowPos(fresh, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SendMessageW(fresh, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    ::SendMessageW(fresh, EM_SETLIMITTEXT, 0, 0);
    NameForScreenReader(fresh, Widen(AccessibleName(id)));
    controls_[Index(id)] = fresh;
    if (savedFocus_ == old) savedFocus_ = fresh;
    if (focused) ::SetFocus(fresh);
    ::DestroyWindow(old);
    ::InvalidateRect(fresh, nullptr, TRUE);
}

int Win32Window::Tag(Cid component) const {
    return Def(component).Tag;
}

void Win32Window::AppendLog(const Text& line) {
    AppendLogLines(std::span(&line, 1));
}

void Win32Window::AppendLogLines(std::span<const Text> lines) {
    // Lines that one event adds go into the log together when it ends: one scroll, one redraw.
    for (const Text& line : lines)
        pendingLog_.push_back(ToDisplay(line));
    if (!dispatching_) FlushLog();
}

void Win32Window::FlushLog() const {
    if (pendingLog_.empty() || !log_ || !log_->Handle()) return;
    log_->Append(pendingLog_);
    pendingLog_.clear();
}

void Win32Window::SetPadCaption(const Text& caption) {
    pad_->SetCaption(ToDisplay(caption));
}

PadSize Win32Window::GetPadSize() const {
    RECT r = {};
    ::GetClientRect(pad_->Handle(), &r);
    return PadSize{r.right - r.left, r.bottom - r.top};
}

void Win32Window::SetTimerEnabled(bool enabled) {
    // Called after a connect attempt, which may have left a new connection on the very socket
    // number waited on; the next quiet tick waits on the connection there is.
    WakeFromLink();
    if (enabled == timerRunning_) return;
    if (enabled) {
        StartTicking();
        if (!ticking_) return;
    } else {
        StopTicking();
    }
    timerRunning_ = enabled;
}

void Win32Window::StartTicking() {
    if (ticking_ || !hwnd_ ||
        !::SetTimer(hwnd_, kTimerId, static_cast<UINT>(Def(Cid::Timer).Interval), nullptr))
        return;
    // The system's tick is coarser than 10 ms unless asked for finer.
    ::timeBeginPeriod(1);
    ticking_ = true;
}

void Win32Window::StopTicking() {
    if (!ticking_) return;
    if (hwnd_) ::KillTimer(hwnd_, kTimerId);
    ::timeEndPeriod(1);
    ticking_ = false;
}

void Win32Window::Tick() {
    WakeFromLink();
    if (!form_) return;
    const bool quiet = TickFindsTheLinkQuiet(
        *form_, [this](const std::function<void(TForm1&)>& event) { return Dispatch(event); });
    if (quiet && timerRunning_ && form_) WaitOnLink();
}

void Win32Window::WaitOnLink() {
    const net::SocketHandle socket = form_->TCPClient.WaitSocket();
    if (socket == net::kNoSocket || !hwnd_) return;
    // Posted at once when bytes or the close are already there, so none is missed.
    if (::WSAAsyncSelect(static_cast<SOCKET>(socket), hwnd_, kLinkMessage, FD_READ | FD_CLOSE) != 0)
        return;
    StopTicking();
    waitSocket_ = socket;
}

void Win32Window::RecheckLinkWait() {
    // Only what changes the link's wait socket ends the wait: a reconnect or a close, or bytes
    // left to go out or to be acknowledged (the ticks hand them over and watch for a vehicle that
    // stopped taking them). A pointer moving over the pad leaves the ticks at rest.
    if (WaitingOnLink() && (!form_ || form_->TCPClient.WaitSocket() != waitSocket_)) WakeFromLink();
}

void Win32Window::WakeFromLink() {
    if (waitSocket_ == net::kNoSocket) return;
    // A socket closed meanwhile has no selection left to cancel; the call then fails harmlessly.
    ::WSAAsyncSelect(static_cast<SOCKET>(waitSocket_), hwnd_, 0, 0);
    waitSocket_ = net::kNoSocket;
    if (timerRunning_) StartTicking();
}

} // namespace poise::win32
