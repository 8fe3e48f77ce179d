#pragma once
// The window held in memory, built from the stored layout: what the handlers see when no
// toolkit is present. Tests move the focus and read the log through its own members.
#include "WindowModel.h"

#include <array>
#include <functional>
#include <vector>

namespace poise {

class MemoryWindow final : public IWindowModel {
  public:
    MemoryWindow();

    std::optional<Cid> FindComponent(std::string_view name) const override;
    Text GetText(Cid box) const override;
    void SetText(Cid box, const Text& text) override;
    bool HasFocus(Cid box) const override;
    void SelectAll(Cid box) override;
    void RightAlign(Cid box) override;
    int Tag(Cid component) const override;
    void AppendLog(const Text& line) override;
    void AppendLogLines(std::span<const Text> lines) override;
    void SetPadCaption(const Text& caption) override;
    PadSize GetPadSize() const override;
    void SetTimerEnabled(bool enabled) override;
    bool PumpWhileWaiting() override { return !Pump || Pump(); }

    // What tests look at and steer.
    void SetFocus(std::optional<Cid> box) { focus_ = box; }
    std::optional<Cid> Focus() const { return focus_; }
    bool IsRightAligned(Cid box) const { return rightAligned_[Index(box)]; }
    // The box whose whole text was selected last, if any.
    std::optional<Cid> Selected() const { return selected_; }
    const std::vector<Text>& Log() const { return log_; }
    const Text& PadCaption() const { return padCaption_; }
    void SetPadSize(PadSize size) { padSize_ = size; }
    bool TimerEnabled() const { return timerEnabled_; }
    // How many times a box's text was really replaced.
    int TextChanges(Cid box) const { return changes_[Index(box)]; }
    // What the window does while the link waits (nothing when unset).
    std::function<bool()> Pump;

  private:
    static std::size_t Index(Cid id) { return static_cast<std::size_t>(id); }

    std::array<Text, kComponentCount> texts_;
    std::array<bool, kComponentCount> rightAligned_{};
    std::array<int, kComponentCount> changes_{};
    std::optional<Cid> focus_;
    std::optional<Cid> selected_;
    std::vector<Text> log_;
    Text padCaption_;
    PadSize padSize_;
    bool timerEnabled_;
};

} // namespace poise
