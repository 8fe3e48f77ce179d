#pragma once
// The operations through which every handler reads and changes the window. The in-memory
// window and the Qt window both provide them; the handlers never see a widget.
#include "Layout.h"
#include "platform/Text.h"

#include <optional>
#include <span>
#include <string_view>

namespace poise {

struct PadSize {
    int Width;
    int Height;
};

class IWindowModel {
  public:
    virtual ~IWindowModel() = default;

    // The owned component whose name equals `name`, ASCII letter case ignored.
    virtual std::optional<Cid> FindComponent(std::string_view name) const = 0;
    virtual Text GetText(Cid box) const = 0;
    // Setting the text a box already shows leaves it untouched.
    virtual void SetText(Cid box, const Text& text) = 0;
    // True only while that box holds the keyboard focus of the active window.
    virtual bool HasFocus(Cid box) const = 0;
    virtual void SelectAll(Cid box) = 0;
    virtual void RightAlign(Cid box) = 0;
    virtual int Tag(Cid component) const = 0;
    virtual void AppendLog(const Text& line) = 0;
    // The lines in order, as one AppendLog each would add them; a window may take them in one
    // go (one scroll, one redraw).
    virtual void AppendLogLines(std::span<const Text> lines) {
        for (const Text& line : lines)
            AppendLog(line);
    }
    virtual void SetPadCaption(const Text& caption) = 0;
    virtual PadSize GetPadSize() const = 0;
    // Starting a running timer or stopping a stopped one does nothing.
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Called again and again while the link waits for the system (a connect attempt): the window
    // answers meanwhile (repaints, takes a close request). False when the wait should end now.
    virtual bool PumpWhileWaiting() { return true; }
};

} // namespace poise
