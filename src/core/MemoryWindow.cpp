/*
 * Answers the window interface from plain members: starting values come from the stored layout,
 * and later calls only record state that can be read back. The received log is a separate list of
 * lines, joined on demand.
 */
#include "MemoryWindow.h"

namespace poise {

MemoryWindow::MemoryWindow()
    : padCaption_(Def(Cid::PanelMouse).Caption), padSize_{Def(Cid::PanelMouse).Width,
                                                          Def(Cid::PanelMouse).Height},
      timerEnabled_(Def(Cid::Timer).Enabled) {
    // Writing texts_ directly, not through SetText, leaves the change counts at zero.
    for (const auto& c : Components())
        if (c.Type == Kind::TEdit || c.Type == Kind::TMemo) texts_[Index(c.Id)] = Text(c.Caption);
}

std::optional<Cid> MemoryWindow::FindComponent(std::string_view name) const {
    return FindByName(name);
}

Text MemoryWindow::GetText(Cid box) const {
    if (box == Cid::MemoReceive) {
        Text all;
        // The break goes between lines, never after the last: "a" and "b" give "a\r\nb", and an
        // empty log gives an empty text.
        for (std::size_t i = 0; i < log_.size(); ++i)
            all += (i ? "\r\n" : "") + log_[i];
        return all;
    }
    return texts_[Index(box)];
}

void MemoryWindow::SetText(Cid box, const Text& text) {
    Text& current = texts_[Index(box)];
    if (current == text) return;
    current = text;
    ++changes_[Index(box)];
}

bool MemoryWindow::HasFocus(Cid box) const {
    return focus_ == box;
}

void MemoryWindow::SelectAll(Cid box) {
    selected_ = box;
}

void MemoryWindow::RightAlign(Cid box) {
    rightAligned_[Index(box)] = true;
}

int MemoryWindow::Tag(Cid component) const {
    return Def(component).Tag;
}

void MemoryWindow::AppendLog(const Text& line) {
    log_.push_back(line);
}

void MemoryWindow::AppendLogLines(std::span<const Text> lines) {
    // The span must not view log_ itself, since the insertion may move its storage.
    log_.insert(log_.end(), lines.begin(), lines.end());
}

void MemoryWindow::SetPadCaption(const Text& caption) {
    padCaption_ = caption;
}

PadSize MemoryWindow::GetPadSize() const {
    return padSize_;
}

void MemoryWindow::SetTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
}

} // namespace poise
