#pragma once
// What a box was last given and what its control made of it. A control holds display text, and
// not every byte string comes back from it the same (a code page without a way back for some
// bytes, a text the control cut short), so a box that still shows what it was given gives those
// bytes back; text the operator changed is read from the control. Both windows keep one per box.
#include "platform/Text.h"

#include <utility>

namespace poise {

template <class Shown> class BoxText {
  public:
    // The bytes of what the box shows now, `shown`: the bytes it was given while it still shows
    // what it made of them, else `decode(shown)`.
    template <class Decode> Text Read(const Shown& shown, Decode&& decode) const {
        if (valid_ && shown == shown_) return bytes_;
        return std::forward<Decode>(decode)(shown);
    }

    // Gives the box `bytes` unless it already gives them back, which leaves the control
    // untouched: `show(bytes)` puts them in the control and returns what it then shows. True
    // when the control was set.
    template <class Decode, class Show>
    bool Set(const Text& bytes, const Shown& shown, Decode&& decode, Show&& show) {
        if (Read(shown, std::forward<Decode>(decode)) == bytes) return false;
        shown_ = std::forward<Show>(show)(bytes);
        bytes_ = bytes;
        valid_ = true;
        return true;
    }

  private:
    Text bytes_;
    Shown shown_{};
    bool valid_ = false;
};

} // namespace poise
