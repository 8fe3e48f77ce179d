// The keyboard rules both windows follow, by the control that has the focus.
#include "KeyRules.h"

#include <gtest/gtest.h>

namespace poise {
namespace {

using K = NavigationKey;
using R = KeyRoute;

TEST(KeyRules, NavigationKeys) {
    struct Case {
        Cid focused;
        K key;
        bool shift, alt;
        R route;
    };
    const Case cases[] = {
        // Tab and Shift+Tab from anywhere.
        {Cid::EditSend, K::Tab, false, false, R::NextTabStop},
        {Cid::MemoReceive, K::Tab, false, false, R::NextTabStop},
        {Cid::BtnStop, K::Tab, true, false, R::PreviousTabStop},
        {Cid::PanelMouse, K::Tab, false, false, R::NextTabStop},
        {Cid::EditSend, K::Tab, false, true, R::Control}, // Alt+Tab is the system's
        // Boxes and the log keep their own keys.
        {Cid::EditIP, K::Left, false, false, R::Control},
        {Cid::Edit00, K::Down, false, false, R::Control},
        {Cid::Edit31, K::Enter, false, false, R::Control},
        {Cid::MemoReceive, K::Enter, false, false, R::Control},
        {Cid::EditSend, K::Escape, false, false, R::Control},
        // Buttons: Enter clicks, arrows walk the tab order, Escape does nothing.
        {Cid::BtnForward, K::Enter, false, false, R::ClickFocused},
        {Cid::BtnReconnect, K::Enter, true, false, R::ClickFocused},
        {Cid::BtnForward, K::Left, false, false, R::Previous},
        {Cid::BtnForward, K::Up, false, false, R::Previous},
        {Cid::BtnForward, K::Right, false, false, R::Next},
        {Cid::BtnForward, K::Down, false, false, R::Next},
        {Cid::BtnStop, K::Escape, false, false, R::Swallow},
        {Cid::BtnStop, K::Left, false, true, R::Control},
        // The pad: arrows as on a button, Enter is no click.
        {Cid::PanelMouse, K::Enter, false, false, R::Swallow},
        {Cid::PanelMouse, K::Up, false, false, R::Previous},
        {Cid::PanelMouse, K::Right, false, false, R::Next},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteKey(c.focused, c.key, c.shift, c.alt), c.route)
            << Def(c.focused).Name << " key " << int(c.key) << (c.shift ? " Shift" : "")
            << (c.alt ? " Alt" : "");
}

TEST(KeyRules, TypedCharacters) {
    using A = CharacterRoute::Action;
    struct Case {
        Cid focused;
        char32_t typed;
        bool alt, ctrl;
        A action;
        Cid button = Cid::TCPClient;
    };
    const Case cases[] = {
        // Mnemonics with Alt from anywhere, in either case.
        {Cid::EditSend, 'w', true, false, A::Mnemonic, Cid::BtnForward},
        {Cid::Edit31, 'G', true, false, A::Mnemonic, Cid::BtnStop},
        {Cid::MemoReceive, 'r', true, false, A::Mnemonic, Cid::BtnReconnect},
        {Cid::BtnStop, 'D', true, false, A::Mnemonic, Cid::BtnTurnRight},
        // Alone only where typed characters are not text.
        {Cid::BtnStop, 'w', false, false, A::Mnemonic, Cid::BtnForward},
        {Cid::BtnReconnect, 'S', false, false, A::Mnemonic, Cid::BtnBackward},
        {Cid::PanelMouse, 'a', false, false, A::Mnemonic, Cid::BtnTurnLeft},
        {Cid::EditSend, 'w', false, false, A::KeyHandler},
        {Cid::MemoReceive, 'G', false, false, A::KeyHandler},
        // Alt with anything else types nothing, digits included.
        {Cid::EditSend, 'x', true, false, A::Swallow},
        {Cid::Edit22, '1', true, false, A::Swallow},
        {Cid::Edit22, '\r', true, false, A::Swallow},
        {Cid::BtnStop, 'q', true, false, A::Swallow},
        // Other characters reach the key handler and the control.
        {Cid::BtnStop, 'q', false, false, A::KeyHandler},
        {Cid::BtnStop, ' ', false, false, A::KeyHandler},
        {Cid::Edit21, '\r', false, false, A::KeyHandler},
        {Cid::EditSend, U'中', false, false, A::KeyHandler},
        // Ctrl never makes a mnemonic; with Alt it is a keyboard's way to type a character.
        {Cid::BtnStop, 'w', false, true, A::KeyHandler},
        {Cid::EditSend, 'w', true, true, A::KeyHandler},
        {Cid::EditSend, '@', true, true, A::KeyHandler},
    };
    for (const auto& c : cases) {
        const CharacterRoute r = RouteCharacter(c.focused, c.typed, c.alt, c.ctrl);
        EXPECT_EQ(r.What, c.action)
            << Def(c.focused).Name << " U+" << std::hex << static_cast<std::uint32_t>(c.typed)
            << (c.alt ? " Alt" : "") << (c.ctrl ? " Ctrl" : "");
        if (c.action == A::Mnemonic) {
            EXPECT_EQ(r.Button, c.button) << Def(c.focused).Name;
        }
    }
}

} // namespace
} // namespace poise
