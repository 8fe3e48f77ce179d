// The window's keyboard rules, served in the message loop before a control sees a key: Tab and
// the arrow keys between controls, Enter on a button, mnemonic letters, and typed characters
// that reach the key handlers first.
#include "Events.h"
#include "KeyRules.h"
#include "Unit1.h"
#include "platform/Surrogates.h"
#include "win32/TextCodec.h"
#include "win32/Win32Window.h"

namespace poise::win32 {

namespace {

bool Down(int key) {
    return ::GetKeyState(key) < 0;
}

std::optional<NavigationKey> NavigationOf(WPARAM key) {
    switch (key) {
    case VK_TAB:
        return NavigationKey::Tab;
    case VK_RETURN:
        return NavigationKey::Enter;
    case VK_ESCAPE:
        return NavigationKey::Escape;
    case VK_LEFT:
        return NavigationKey::Left;
    case VK_UP:
        return NavigationKey::Up;
    case VK_RIGHT:
        return NavigationKey::Right;
    case VK_DOWN:
        return NavigationKey::Down;
    default:
        return std::nullopt;
    }
}

} // namespace

bool Win32Window::PreTranslate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_CHAR && msg.message != WM_SYSCHAR)
        return false;
    const auto focused = ComponentOf(msg.hwnd);
    if (!focused) return false;
    if (msg.message == WM_KEYDOWN) return HandleKeyDown(*focused, msg);
    return HandleCharacter(*focused, msg, msg.message == WM_SYSCHAR);
}

// True when the key must not reach the control (nor become a character).
bool Win32Window::HandleKeyDown(Cid focused, const MSG& msg) {
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    const auto key = NavigationOf(msg.wParam);
    if (!key) {
        // Ctrl+A selects a box's whole text, as newer systems' edit controls do by themselves.
        if (msg.wParam == 'A' && ctrl && !shift && TakesCharacters(focused)) {
            SelectAll(focused);
            return true;
        }
        return false;
    }
    if (ctrl) return false;
    switch (RouteKey(focused, *key, shift, false)) {
    case KeyRoute::Control:
        return false;
    case KeyRoute::Swallow:
        return true;
    case KeyRoute::ClickFocused:
        Click(focused);
        return true;
    case KeyRoute::Previous:
        MoveFocus(StepInTabOrder(focused, -1, false).value_or(focused));
        return true;
    case KeyRoute::Next:
        MoveFocus(StepInTabOrder(focused, +1, false).value_or(focused));
        return true;
    case KeyRoute::PreviousTabStop:
        MoveFocus(StepInTabOrder(focused, -1, true).value_or(focused));
        return true;
    case KeyRoute::NextTabStop:
        MoveFocus(StepInTabOrder(focused, +1, true).value_or(focused));
        return true;
    }
    return false;
}

// `alt`: the character came with Alt held (WM_SYSCHAR). True when it must not reach the control.
bool Win32Window::HandleCharacter(Cid focused, const MSG& msg, bool alt) {
    const auto unit = static_cast<wchar_t>(msg.wParam);
    if (alt && unit == L' ') return false; // Alt+Space opens the window's system menu
    // A character beyond the first plane comes in two halves; the key handlers get it whole.
    if (IsHighSurrogate(unit)) {
        pendingHighSurrogate_ = unit;
        return alt;
    }
    std::wstring typed(1, unit);
    char32_t character = unit;
    if (IsLowSurrogate(unit) && pendingHighSurrogate_) {
        typed.insert(typed.begin(), pendingHighSurrogate_);
        character = 0x10000 + ((static_cast<char32_t>(pendingHighSurrogate_) - 0xD800) << 10) +
                    (static_cast<char32_t>(unit) - 0xDC00);
    }
    pendingHighSurrogate_ = 0;

    // Ctrl with Alt (AltGr) arrives as a plain character: text, never a mnemonic.
    const bool ctrl = !alt && Down(VK_CONTROL);
    const CharacterRoute route = RouteCharacter(focused, character, alt, ctrl);
    switch (route.What) {
    case CharacterRoute::Mnemonic:
        Click(route.Button);
        return true;
    case CharacterRoute::Swallow:
        return true;
    case CharacterRoute::KeyHandler: {
        const bool swallowed = RaiseTyped(focused, typed);
        // A single-line box does nothing with Enter but ring the system's bell; an operator
        // who sends one value after another with Enter is spared that.
        return swallowed || (unit == L'\r' && Def(focused).Type == Kind::TEdit);
    }
    }
    return false;
}

// True when the characters must not reach the control (Events.h).
bool Win32Window::RaiseTyped(Cid sender, std::wstring_view typed) {
    return poise::RaiseTyped(sender, FromDisplay(typed),
                             [this](const auto& event) { return Dispatch(event); });
}

// The focus moved by the keyboard: a box then selects its whole text (AutoSelect).
void Win32Window::MoveFocus(Cid to) {
    HWND control = Control(to);
    if (!control) return;
    ::SetFocus(control);
    if (Def(to).Type == Kind::TEdit) ::SendMessageW(control, EM_SETSEL, 0, -1);
}

} // namespace poise::win32
