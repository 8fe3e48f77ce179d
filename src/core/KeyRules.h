#pragma once
// The window's keyboard rules, decided from the control that has the focus. Each window maps its
// toolkit's key events onto these two questions and carries out the answer, so that both windows
// treat every key alike.
#include "Layout.h"

#include <cstdint>

namespace poise {

// The boxes and the log take typed characters as text; buttons and the pad do not.
bool TakesCharacters(Cid focused);

// Keys that move or act rather than type.
enum class NavigationKey : std::uint8_t { Tab, Enter, Escape, Left, Up, Right, Down };

enum class KeyRoute : std::uint8_t {
    Control,         // the focused control's own handling (a box moves its caret, ...)
    Swallow,         // nothing happens
    ClickFocused,    // the focused button is clicked
    Previous,        // the focus moves to the previous control in tab order, tab stop or not
    Next,            // ... to the next one
    PreviousTabStop, // Shift+Tab
    NextTabStop,     // Tab
};

KeyRoute RouteKey(Cid focused, NavigationKey key, bool shift, bool alt);

struct CharacterRoute {
    enum Action : std::uint8_t {
        KeyHandler, // to the focused control's key handler (if it has one), then to the control
        Mnemonic,   // clicks `Button`; the character goes nowhere else
        Swallow,    // types nothing
    };
    Action What = KeyHandler;
    Cid Button = Cid::TCPClient;
};

// Presses given while one handler held the window at least this long (a connect attempt can hold
// it for 21 s) are dropped, not replayed; releases still go through, and a stop is never dropped
// (DispatchGuard.h).
inline constexpr int kHeldWindowMs = 200;
// A message box of the exception display takes no keys this soon after it opened: they were
// meant for the window (an Enter typed into a box would close it unseen).
inline constexpr int kMessageBoxDeafMs = 500;

// A character typed with the focus on `focused`. A mnemonic letter clicks its button with Alt from
// anywhere, and alone where typed characters are not text; Alt with any other character types
// nothing. Ctrl with a letter is never a mnemonic; Ctrl with Alt (AltGr) types its character.
CharacterRoute RouteCharacter(Cid focused, char32_t typed, bool alt, bool ctrl);

} // namespace poise
