#pragma once
// The log box of the Windows window: a window class of our own over the core's line store,
// multi-line, unwrapped and editable, with both scroll bars. Only the lines in view are drawn,
// so an append costs the same at the ten millionth line as at the first. It answers the edit
// control's messages that the window, the tests and a screen reader ask it (WM_GETTEXT,
// EM_GETSEL, EM_SETSEL, EM_REPLACESEL, EM_GETLINECOUNT, WM_COPY, ...), with positions counted
// as the edit control counts them (CR LF between lines).
#include "LogHistory.h"
#include "LogStore.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace poise::win32 {

class LogWindow {
  public:
    LogWindow(HWND parent, const RECT& at, HINSTANCE instance, HMENU id);
    ~LogWindow();
    LogWindow(const LogWindow&) = delete;
    LogWindow& operator=(const LogWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    const LogStore& Store() const { return store_; }

    // New last lines. The caret, the selection and the view stay where they are; the view
    // follows the end only while it shows the end.
    void Append(std::span<const std::wstring> lines);
    // CR LF between lines.
    std::wstring Text() const;
    // As much of Text() as `room` characters hold, a surrogate pair never cut in two, and a 0
    // behind it; the characters copied.
    std::size_t CopyText(wchar_t* out, std::size_t room) const;
    // Lines end at LF or at CR LF; the caret goes to the start.
    void SetText(std::wstring_view text);
    void SelectAll();

    LogPos Caret() const { return caret_; }
    int LineHeight() const { return lineHeight_; }

  private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void SetFont(HFONT font);
    int Advance(char16_t c, int x) const;
    int PairAdvance(const char16_t* pair) const;
    int ColumnX(std::ptrdiff_t line, std::ptrdiff_t column) const;
    std::ptrdiff_t ColumnAt(std::ptrdiff_t line, int x) const;
    LogPos PosAt(int x, int y) const;
    int LineWidth(std::u16string_view text) const;
    // Goes over a line's characters from column `i`, `x` from the text's left edge, a surrogate
    // pair as one: `go(column, units, x, width)` says whether to go past it. Where it stopped.
    template <typename Go>
    std::pair<std::size_t, int> Walk(std::u16string_view line, std::size_t i, int x, Go go) const;

    int Rows() const;
    void UpdateScrollBars();
    // A top line the view can scroll to.
    std::ptrdiff_t ClampedTop(std::ptrdiff_t top) const;
    void ScrollTo(std::ptrdiff_t top, int left);
    void EnsureCaretVisible();
    void PlaceCaret();
    void SetCaret(LogPos pos, bool keepAnchor);

    // Puts `text` in place of the selection as the operator's step; typed characters one after
    // another join one.
    void Insert(std::u16string_view text, bool typed = false);
    // Shows what an edit, undo or redo did: the caret behind what was put in.
    void Show(const std::optional<LogHistory::Change>& change);
    LogHistory::Measure Measure() const { return {static_cast<double>(widest_), fontKey_}; }
    void DeleteOr(int step, bool words);
    LogPos Step(LogPos pos, int step, bool words) const;
    void Copy() const;
    void Cut();
    void Paste();
    void Paint();
    void KeyDown(WPARAM key);
    void Character(wchar_t c);
    void ContextMenu(LPARAM at);
    void DragTo(int x, int y);
    void SelectWordAt(LogPos pos);

    // Offsets as the edit control counts them.
    std::size_t OffsetOf(LogPos pos) const;
    LogPos PosOfOffset(std::size_t offset) const;

    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    HDC measure_ = nullptr; // with the font selected
    HDC buffer_ = nullptr;  // the off-screen picture of the client area
    HBITMAP bitmap_ = nullptr;
    int bufferWidth_ = 0, bufferHeight_ = 0;
    LogStore store_;
    LogPos caret_, anchor_;
    std::ptrdiff_t top_ = 0;
    int left_ = 0;
    int wantedX_ = -1; // where Up and Down aim across shorter lines
    int widest_ = 0;
    int lineHeight_ = 1;
    int ascent_ = 0;
    int tabStop_ = 8;
    int wheel_ = 0;
    bool selecting_ = false;
    wchar_t pendingHigh_ = 0;
    mutable std::vector<int> advances_; // by UTF-16 unit; negative: not measured yet
    std::uint64_t fontKey_ = 0;         // a new one for each font set
    LogHistory history_{store_};
};

} // namespace poise::win32
