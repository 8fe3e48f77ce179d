/*
 * Decides where a key or a typed character goes from the kind of the focused control and the
 * modifiers held. It keeps no state and only returns a route for the caller to carry out. Tab is
 * settled before the control's kind is looked at, so it leaves a box too.
 */
#include "KeyRules.h"

namespace poise {

bool TakesCharacters(Cid focused) {
    const Kind kind = Def(focused).Type;
    return kind == Kind::TEdit || kind == Kind::TMemo;
}

KeyRoute RouteKey(Cid focused, NavigationKey key, bool shift, bool alt) {
    if (key == NavigationKey::Tab) {
        if (alt) return KeyRoute::Control;
        return shift ? KeyRoute::PreviousTabStop : KeyRoute::NextTabStop;
    }
    if (TakesCharacters(focused)) return KeyRoute::Control;
    // A button or the pad.
    switch (key) {
    case NavigationKey::Enter:
        return Def(focused).Type == Kind::TButton ? KeyRoute::ClickFocused : KeyRoute::Swallow;
    case NavigationKey::Escape:
        return KeyRoute::Swallow; // there is no cancel button
    case NavigationKey::Left:
    case NavigationKey::Up:
        return alt ? KeyRoute::Control : KeyRoute::Previous;
    case NavigationKey::Right:
    case NavigationKey::Down:
        return alt ? KeyRoute::Control : KeyRoute::Next;
    case NavigationKey::Tab:
        break;
    }
    return KeyRoute::Control;
}

CharacterRoute RouteCharacter(Cid focused, char32_t typed, bool alt, bool ctrl) {
    // With the pad focused, a bare g clicks BtnStop, whose caption holds &G; in a box it stays
    // text unless Alt is held.
    if (!ctrl && (alt || !TakesCharacters(focused)))
        if (const auto button = MnemonicButton(typed))
            return CharacterRoute{CharacterRoute::Mnemonic, *button};
    // Ctrl with Alt is how some keyboards type a character (AltGr): that one is text.
    if (alt && !ctrl) return CharacterRoute{CharacterRoute::Swallow, Cid::TCPClient};
    return CharacterRoute{};
}

} // namespace poise
