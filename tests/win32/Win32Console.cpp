/*
 * Feeds real keyboard and mouse input to a window in the test's own process and waits until the
 * message loop has taken it. Input builds the events and Send puts a marker key behind them; a
 * hook on the thread's message queue notes the marker's release, which tells Pump to stop. Pump
 * also serves the waits for focus, activation and other conditions. The Queue calls send without
 * marker or wait, leaving the input to whichever loop runs next. Hook and flag are shared by all
 * Input objects, so sending and pumping belong on the window's thread.
 */
#include "Win32Console.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace poise::win32test {

namespace {

using Clock = std::chrono::steady_clock;

// The marker: a key no keyboard has, behind the input under test.
constexpr WORD kMarker = VK_F24;

INPUT KeyEvent(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The numeric keypad shares these keys' scan codes; the extended flag marks the separate keys.
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_INSERT)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return in;
}

INPUT MouseEvent(DWORD flags, POINT screen) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // The size of the primary screen, over which absolute positions run. With a width of 1920, x =
    // 960 becomes 62947328 / 1920 = 32785, which maps back to 960.498, inside pixel 960; aiming at
    // the middle keeps rounding from landing one pixel off.
    const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
    // Absolute positions count 65536 steps over the screen; the middle of each pixel.
    in.mi.dx = static_cast<LONG>((screen.x * 65536LL + 32768) / w);
    in.mi.dy = static_cast<LONG>((screen.y * 65536LL + 32768) / h);
    // The move travels in the same event as a button flag, so a press needs no separate move
    // before it; flags of 0 give a plain move.
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
}

// Modifiers are released in the reverse order of their press, so none stays held for the next key.
// Ctrl+Shift+Z gives six events: Ctrl, Shift and Z down, then Z, Shift and Ctrl up.
void AddKey(std::vector<INPUT>& events, const Key& k) {
    if (k.ctrl) events.push_back(KeyEvent(VK_CONTROL, false));
    if (k.alt) events.push_back(KeyEvent(VK_MENU, false));
    if (k.shift) events.push_back(KeyEvent(VK_SHIFT, false));
    events.push_back(KeyEvent(k.vk, false));
    events.push_back(KeyEvent(k.vk, true));
    if (k.shift) events.push_back(KeyEvent(VK_SHIFT, true));
    if (k.alt) events.push_back(KeyEvent(VK_MENU, true));
    if (k.ctrl) events.push_back(KeyEvent(VK_CONTROL, true));
}

// The marker's release, taken from the queue by whichever loop runs: the test's own, the
// window's while it drops input, a message box's. No window ever sees the marker.
bool g_markerSeen = false;
LRESULT CALLBACK TakeMarker(int code, WPARAM removing, LPARAM lParam) {
    MSG& msg = *reinterpret_cast<MSG*>(lParam);
    // The hook also runs for a peek that leaves the message queued; counting only removals keeps
    // the marker from being reported too early.
    if (code == HC_ACTION && removing == PM_REMOVE && msg.wParam == kMarker &&
        (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)) {
        if (msg.message == WM_KEYUP) g_markerSeen = true;
        msg.message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, code, removing, lParam);
}

// The condition is tested after each message, so what follows stays queued once it holds. The
// deadline is looked at only when the queue is empty: even a wait of 0 handles what is already
// there.
bool Pump(win32::Win32Window& window, const std::function<bool()>& done,
          std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            window.ProcessMessage(msg);
            if (done()) return true;
        }
        if (done()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The sleep below lasts 10 ms at most, since a condition may come true without any
        // message: with 25 ms left it sleeps 10, with 4 left it sleeps 4.
        if (left.count() <= 0) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                    static_cast<DWORD>(std::min<long long>(left.count(), 10)),
                                    QS_ALLINPUT);
    }
}

} // namespace

void RecordingPresenter::ShowError(HWND owner, const std::wstring& caption,
                                   const std::wstring& text) {
    shown.push_back({owner, caption, text});
    // The action is taken out before it runs, so a second error shown from inside it is recorded
    // but does not start it again.
    if (auto run = std::exchange(whileOpen, nullptr)) run();
}

bool PumpUntil(win32::Win32Window& window, const std::function<bool()>& done,
               std::chrono::milliseconds wait) {
    return Pump(window, done, wait);
}

void PumpFor(win32::Win32Window& window, std::chrono::milliseconds span) {
    Pump(
        window, [] { return false; }, span);
}

bool Input::Send(std::vector<INPUT> events) {
    events.push_back(KeyEvent(kMarker, false));
    events.push_back(KeyEvent(kMarker, true));
    // Installed once, for the thread that sends first, and kept for later calls.
    static const HHOOK hook =
        ::SetWindowsHookExW(WH_GETMESSAGE, TakeMarker, nullptr, ::GetCurrentThreadId());
    if (!hook) return false;
    // Cleared before sending, or the marker of an earlier call would end this wait at once.
    g_markerSeen = false;
    const UINT n = ::SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    if (n != events.size()) return false;
    // If the input opens a box or menu with its own loop, the marker is taken there, and this
    // returns only after that loop has ended.
    return Pump(
        window_, [] { return g_markerSeen; }, 5s);
}

bool Input::Press(Key key) {
    return Press({key});
}

bool Input::Press(std::initializer_list<Key> keys) {
    return PressAll(std::vector<Key>(keys));
}

// All keys share one marker. A key that opens a menu must come in one batch with the key that
// closes it, or the wait would sit in the menu's loop.
bool Input::PressAll(const std::vector<Key>& keys) {
    std::vector<INPUT> events;
    for (const Key& k : keys)
        AddKey(events, k);
    return Send(std::move(events));
}

bool Input::Down(WORD vk) {
    return Send({KeyEvent(vk, false)});
}

bool Input::Up(WORD vk) {
    return Send({KeyEvent(vk, true)});
}

// Letters and digits have their upper-case ASCII code as key code, so 'b' is sent as key 'B'
// without Shift. The key for '/' is that of the US layout. An unknown character fails the test
// before anything is sent.
bool Input::Type(const std::string& text) {
    std::vector<INPUT> events;
    for (char c : text) {
        Key k{0};
        if (c >= 'a' && c <= 'z') {
            k.vk = static_cast<WORD>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            k.vk = static_cast<WORD>(c);
            k.shift = true;
        } else if (c >= '0' && c <= '9') {
            k.vk = static_cast<WORD>(c);
        } else if (c == ' ') {
            k.vk = VK_SPACE;
        } else if (c == '/') {
            k.vk = VK_OEM_2;
        } else if (c == '.') {
            k.vk = VK_OEM_PERIOD;
        } else if (c == '-') {
            k.vk = VK_OEM_MINUS;
        } else {
            ADD_FAILURE() << "no key for '" << c << "'";
            return false;
        }
        AddKey(events, k);
    }
    return Send(std::move(events));
}

POINT Input::At(HWND control, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(control, &p);
    return p;
}

bool Input::MoveTo(POINT screen) {
    return Send({MouseEvent(0, screen)});
}

bool Input::ButtonDown(DWORD downFlag, POINT screen) {
    return Send({MouseEvent(downFlag, screen)});
}

bool Input::ButtonUp(DWORD upFlag, POINT screen) {
    return Send({MouseEvent(upFlag, screen)});
}

bool Input::Click(HWND control) {
    RECT r;
    ::GetClientRect(control, &r);
    const POINT p = At(control, r.right / 2, r.bottom / 2);
    return Send({MouseEvent(MOUSEEVENTF_LEFTDOWN, p), MouseEvent(MOUSEEVENTF_LEFTUP, p)});
}

void Input::Queue(std::initializer_list<Key> keys) {
    std::vector<INPUT> events;
    for (const Key& k : keys)
        AddKey(events, k);
    ::SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

void Input::QueueClick(HWND control) {
    RECT r;
    ::GetClientRect(control, &r);
    QueueClickAt(At(control, r.right / 2, r.bottom / 2));
}

void Input::QueueClickAt(POINT p) {
    INPUT events[] = {MouseEvent(MOUSEEVENTF_LEFTDOWN, p), MouseEvent(MOUSEEVENTF_LEFTUP, p)};
    ::SendInput(2, events, sizeof(INPUT));
}

Win32Console::Win32Console(bool create, bool systemMessageBox)
    : shows(systemMessageBox ? static_cast<win32::IMessagePresenter&>(systemBox)
                             : static_cast<win32::IMessagePresenter&>(presenter)) {
    // The form is attached before its create event is raised, so the handler already has its
    // window.
    window.Attach(form);
    if (create) window.Dispatch([](TForm1& f) { RaiseCreate(f); });
}

Win32Console::~Win32Console() {
    window.Detach();
}

// System input goes to the foreground window's focus, so tests call this before sending keys. It
// gives false if the system does not grant the foreground in time.
bool Win32Console::ShowActive() {
    window.Show(SW_SHOWNORMAL);
    ::SetForegroundWindow(Handle());
    return PumpUntil(window, [&] {
        return ::GetForegroundWindow() == Handle() && ::GetActiveWindow() == Handle() &&
               Focused().has_value();
    });
}

std::optional<Cid> Win32Console::Focused() const {
    return window.ComponentOf(::GetFocus());
}

std::string Win32Console::FocusedName() const {
    const auto id = Focused();
    return id ? std::string(Def(*id).Name) : std::string("<none>");
}

bool Win32Console::Focus(Cid id) {
    ::SetFocus(Control(id));
    return PumpUntil(window, [&] { return Focused() == id; });
}

std::string Win32Console::Shown(Cid id) const {
    HWND h = Control(id);
    const int n = ::GetWindowTextLengthW(h);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    // The length asked for beforehand may exceed the real one; the count copied is what cuts off
    // the terminator and any excess.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(h, text.data(), n + 1)));
    return win32::Narrow(text);
}

std::string Win32Console::LastLogLine() const {
    const std::string log = LogText();
    const auto cut = log.rfind("\r\n");
    return cut == std::string::npos ? log : log.substr(cut + 2);
}

// The offsets come through pointers because the message's return value has only 16 bits for each,
// too few for a long log.
std::pair<int, int> Win32Console::Selection(Cid id) const {
    DWORD start = 0, end = 0;
    ::SendMessageW(Control(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

bool Win32Console::ConnectTo(test::LoopbackPeer& peer) {
    window.SetText(Cid::EditIP, "127.0.0.1");
    window.SetText(Cid::EditPort, peer.PortText());
    window.Dispatch([](TForm1& f) { RaiseClick(f, Cid::BtnReconnect); });
    // Nothing is pumped after the click, so the link must be up when its handler returns.
    return form.IsLinkUp() && peer.Accept();
}

OtherWindow::OtherWindow() {
    hwnd_ = ::CreateWindowExW(0, L"STATIC", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 600,
                              200, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

OtherWindow::~OtherWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool OtherWindow::Activate(win32::Win32Window& pumpThrough) {
    ::SetForegroundWindow(hwnd_);
    ::SetActiveWindow(hwnd_);
    return PumpUntil(pumpThrough, [&] { return ::GetForegroundWindow() == hwnd_; });
}

// Must run before any window is made. Without it the system may scale coordinates, and mouse
// positions would miss their pixels on a dense screen.
void PrepareProcess() {
    ::SetProcessDPIAware();
}

} // namespace poise::win32test
