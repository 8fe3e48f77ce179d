/*
 * Draws, scrolls and edits the log's text in a window class of its own that answers the edit
 * control's messages. Messages enter through Proc and HandleMessage; the text is in store_, and
 * edits go through history_, whose resulting change Show turns into caret, scroll range and
 * redraw. Append bypasses that path and adds lines straight to the store, leaving caret and
 * selection alone. Widths, hit-testing and painting share Walk, so that they agree on where a
 * character stands. The view is top_, a line, and left_, in pixels; widest_ must be current before
 * the scroll bars are set.
 */
#include "win32/LogWindow.h"

#include "LogRows.h"
#include "platform/Surrogates.h"
#include "win32/Accessible.h"
#include "win32/WindowProc.h"

#include <algorithm>
#include <cwctype>

namespace poise::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PoiseLog";
// Pixels left free beside the text. A place x in a line is drawn at kMargin + x - left_, and PosAt
// reverses that.
constexpr int kMargin = 2;
constexpr UINT_PTR kDragTimer = 1;

// Starts at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a choice.
enum MenuItem : UINT { kUndo = 1, kRedo, kCut, kCopy, kPaste, kDelete, kSelectAll };

bool IsWord(char16_t c) {
    return c == u'_' || std::iswalnum(static_cast<wint_t>(c));
}
bool IsSpace(char16_t c) {
    return std::iswspace(static_cast<wint_t>(c));
}

std::u16string_view View(std::wstring_view w) {
    // Views the same memory without copying, as wchar_t is a 16-bit UTF-16 unit on Windows; the
    // source must outlive the view.
    return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}
std::wstring_view Wide(std::u16string_view u) {
    return {reinterpret_cast<const wchar_t*>(u.data()), u.size()};
}

std::pair<LogPos, LogPos> Ordered(LogPos a, LogPos b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

bool Down(int key) {
    return ::GetKeyState(key) < 0;
}

std::u16string FromClipboardText(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        out += static_cast<char16_t>(text[i]);
    }
    return out;
}

} // namespace

LogWindow::LogWindow(HWND parent, const RECT& at, HINSTANCE instance, HMENU id) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // The class is registered once per process; later log windows find it here.
    if (!::GetClassInfoExW(instance, kClassName, &wc)) {
        // Without this style the window would get no WM_LBUTTONDBLCLK, which selects a word.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &LogWindow::Proc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_IBEAM);
        // No background brush: Paint fills the ground itself, and WM_ERASEBKGND reports the
        // erasing as done.
        wc.hbrBackground = nullptr;
        wc.lpszClassName = kClassName;
        ::RegisterClassExW(&wc);
    }
    // The measuring context and font come before the window, since creation already sends messages
    // such as WM_SIZE, whose handling needs the line height.
    measure_ = ::CreateCompatibleDC(nullptr);
    SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    // The edit control's styles, so that whoever asks sees what it is.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL |
                        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;
    ::CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", style, at.left, at.top, at.right - at.left,
                      at.bottom - at.top, parent, id, instance, this);
    UpdateScrollBars();
}

LogWindow::~LogWindow() {
    // hwnd_ is null here if the parent has already destroyed the window, because Proc clears it at
    // WM_NCDESTROY.
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (measure_) ::DeleteDC(measure_);
    // The context goes before the bitmap, because a bitmap still selected into a context cannot be
    // deleted.
    if (buffer_) ::DeleteDC(buffer_);
    if (bitmap_) ::DeleteObject(bitmap_);
}

LRESULT CALLBACK LogWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ObjectOf<LogWindow>(hwnd, message, lParam);
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // Set at the first message that carries the object, so that handlers running during creation
    // can already use hwnd_.
    if (message == WM_NCCREATE) self->hwnd_ = hwnd;
    if (message == WM_NCDESTROY) {
        self->hwnd_ = nullptr;
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

// --- measuring ------------------------------------------------------------------------------

void LogWindow::SetFont(HFONT font) {
    // The font stays its giver's property: it is kept and handed back by WM_GETFONT but not
    // deleted here. Everything derived from it is worked out again, including the widest line, for
    // which the whole text is measured.
    font_ = font;
    ++fontKey_;
    ::SelectObject(measure_, font);
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(measure_, &tm);
    // At least 1, since rows are found by dividing by it; tabStop_ likewise.
    lineHeight_ = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    ascent_ = tm.tmAscent;
    tabStop_ = std::max<int>(1, 8 * tm.tmAveCharWidth);
    // One width for each UTF-16 unit, filled in by Advance when first needed; -1 means not
    // measured yet.
    advances_.assign(0x10000, -1);
    widest_ = 0;
    for (std::ptrdiff_t n = 0; n < store_.Count(); ++n)
        widest_ = std::max(widest_, LineWidth(store_.Line(n)));
}

int LogWindow::Advance(char16_t c, int x) const {
    // A tab's width depends on where it starts, so it cannot be cached. With tabStop_ 48 and x 50
    // it is 46, which leads to 96.
    if (c == u'\t') return tabStop_ - x % tabStop_;
    int& a = advances_[c];
    if (a < 0) {
        if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            a = 0; // measured as a pair
        } else {
            // Measures the character that Paint will draw in its place, so that caret and drawing
            // agree.
            const wchar_t shown = static_cast<wchar_t>(LogPicture(c));
            SIZE size = {};
            ::GetTextExtentPoint32W(measure_, &shown, 1, &size);
            a = size.cx;
        }
    }
    return a;
}

int LogWindow::PairAdvance(const char16_t* pair) const {
    SIZE size = {};
    ::GetTextExtentPoint32W(measure_, reinterpret_cast<const wchar_t*>(pair), 2, &size);
    return size.cx;
}

template <typename Go>
std::pair<std::size_t, int> LogWindow::Walk(std::u16string_view line, std::size_t i, int x,
                                            Go go) const {
    // Steps through the line from unit i at pixel x, a surrogate pair as one step, and calls go
    // with index, units, position and width. When go returns false, the result is the place of the
    // character it refused; otherwise it is the line's end and full width. To resume in mid-line,
    // a caller must pass the matching x, because tab widths depend on it.
    while (i < line.size()) {
        const std::size_t units =
            IsHighSurrogate(line[i]) && i + 1 < line.size() && IsLowSurrogate(line[i + 1]) ? 2 : 1;
        const int w = units == 2 ? PairAdvance(&line[i]) : Advance(line[i], x);
        if (!go(i, units, x, w)) break;
        x += w;
        i += units;
    }
    return {i, x};
}

int LogWindow::LineWidth(std::u16string_view text) const {
    return Walk(text, 0, 0, [](std::size_t, std::size_t, int, int) { return true; }).second;
}

int LogWindow::ColumnX(std::ptrdiff_t line, std::ptrdiff_t column) const {
    const std::u16string_view text = store_.Line(line);
    return LineWidth(text.substr(0, std::min<std::size_t>(column, text.size())));
}

std::ptrdiff_t LogWindow::ColumnAt(std::ptrdiff_t line, int x) const {
    // A place nearer the character's far edge is behind it.
    const std::size_t column =
        Walk(store_.Line(line), 0, 0, [x](std::size_t, std::size_t, int at, int w) {
            // Going on means the click lies behind this character. For a width of 7 the border is
            // at 4: 3 pixels in gives the place before it, 4 the place after.
            return x >= at + (w + 1) / 2;
        }).first;
    return static_cast<std::ptrdiff_t>(column);
}

LogPos LogWindow::PosAt(int x, int y) const {
    const std::ptrdiff_t line =
        std::clamp<std::ptrdiff_t>(top_ + RowAt(y, lineHeight_), 0, store_.Count() - 1);
    return LogPos{line, ColumnAt(line, x + left_ - kMargin)};
}

// --- view -----------------------------------------------------------------------------------

int LogWindow::Rows() const {
    RECT r = {};
    if (hwnd_) ::GetClientRect(hwnd_, &r);
    return RowsIn(static_cast<int>(r.bottom), lineHeight_);
}

void LogWindow::UpdateScrollBars() {
    if (!hwnd_) return;
    RECT r = {};
    ::GetClientRect(hwnd_, &r);
    SCROLLINFO v = {};
    v.cbSize = sizeof v;
    // Both bars always show, as for an edit control with both; one with nothing to scroll is
    // disabled.
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    v.nMin = 0;
    // With this range and page the bar's furthest position is the limit of ClampedTop: 100 lines
    // and 20 rows give 99 - 20 + 1 = 80.
    v.nMax = static_cast<int>(store_.Count() - 1);
    v.nPage = static_cast<UINT>(Rows());
    v.nPos = static_cast<int>(top_);
    ::SetScrollInfo(hwnd_, SB_VERT, &v, TRUE);
    SCROLLINFO h = v;
    h.nMax = ContentWidth(widest_, kMargin);
    h.nPage = static_cast<UINT>(std::max<LONG>(1, r.right));
    h.nPos = left_;
    ::SetScrollInfo(hwnd_, SB_HORZ, &h, TRUE);
}

std::ptrdiff_t LogWindow::ClampedTop(std::ptrdiff_t top) const {
    // The last line may come up to the bottom row but no higher; a text shorter than the view
    // stays at 0.
    return std::clamp<std::ptrdiff_t>(top, 0, std::max<std::ptrdiff_t>(0, store_.Count() - Rows()));
}

void LogWindow::ScrollTo(std::ptrdiff_t top, int left) {
    RECT r = {};
    ::GetClientRect(hwnd_, &r);
    top = ClampedTop(top);
    left = std::clamp(left, 0,
                      std::max(0, ContentWidth(widest_, kMargin) - static_cast<int>(r.right)));
    // Returns without touching the caret, so a caller that has moved the caret must place it
    // itself.
    if (top == top_ && left == left_) return;
    top_ = top;
    left_ = left;
    UpdateScrollBars();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
    PlaceCaret();
}

void LogWindow::EnsureCaretVisible() {
    RECT r = {};
    ::GetClientRect(hwnd_, &r);
    const std::ptrdiff_t top = TopShowing(top_, caret_.Line, Rows());
    const int x = ColumnX(caret_.Line, caret_.Column);
    // Raises the width first, or ScrollTo would clamp left to the old range and leave the caret
    // outside the view.
    if (x > widest_) {
        widest_ = x;
        UpdateScrollBars();
    }
    int left = left_;
    const int room = std::max(1, static_cast<int>(r.right) - 2 * kMargin - 1);
    // Goes a third of the view further than needed, so that typing along a long line does not
    // scroll at each character. With room 300 and left 0, a caret at x 310 asks for left 110 and
    // then stands 200 into the view.
    if (x < left)
        left = std::max(0, x - room / 3);
    else if (x > left + room)
        left = x - room + room / 3;
    ScrollTo(top, left);
    // Needed although ScrollTo places the caret too: it returns early when the view does not move.
    PlaceCaret();
}

void LogWindow::PlaceCaret() {
    // A thread has one caret and it belongs to the window with the focus; without this test
    // another control's caret would be moved.
    if (!hwnd_ || ::GetFocus() != hwnd_) return;
    const int x = kMargin + ColumnX(caret_.Line, caret_.Column) - left_;
    const auto y = static_cast<int>((caret_.Line - top_) * lineHeight_);
    ::SetCaretPos(x, std::clamp(y, -lineHeight_ * 2, 1 << 20));
}

void LogWindow::SetCaret(LogPos pos, bool keepAnchor) {
    // The clamp lets callers pass a place beyond the text. With keepAnchor the selection runs from
    // the old anchor to the new caret; without it the selection is dropped.
    caret_ = store_.Clamp(pos);
    if (!keepAnchor) anchor_ = caret_;
    EnsureCaretVisible();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// --- what the window does -------------------------------------------------------------------

void LogWindow::Append(std::span<const std::wstring> lines) {
    if (lines.empty()) return;
    // Taken before the lines are added: the view follows the log only if its end was showing. With
    // 100 lines and 20 rows, top_ 80 follows and 79 stays where the operator has scrolled to.
    const bool endInView = top_ + Rows() >= store_.Count();
    const std::ptrdiff_t before = store_.Count();
    const bool wasEmpty = store_.IsEmptyText();
    // Called while the store still holds the old text.
    history_.BeforeAppend();
    std::vector<std::u16string_view> views;
    views.reserve(lines.size());
    for (const std::wstring& line : lines) {
        // The views point into the caller's strings, which outlive the call to the store.
        views.push_back(View(line));
        widest_ = std::max(widest_, LineWidth(views.back()));
    }
    store_.Append(views);
    // Set before the bars are, so that they are set once.
    const std::ptrdiff_t top = endInView ? ClampedTop(store_.Count() - Rows()) : top_;
    const bool scrolled = top != top_;
    top_ = top;
    UpdateScrollBars();
    // A moved view shifts what each row shows, so the whole window is redrawn and the caret moves
    // with its line.
    if (scrolled) {
        ::InvalidateRect(hwnd_, nullptr, FALSE);
        PlaceCaret();
        return;
    }
    // Only what came into view is drawn anew.
    RECT r = {};
    ::GetClientRect(hwnd_, &r);
    const std::ptrdiff_t first = wasEmpty ? 0 : before;
    if (first < top_ + Rows()) {
        r.top = static_cast<LONG>(std::max<std::ptrdiff_t>(0, first - top_) * lineHeight_);
        ::InvalidateRect(hwnd_, &r, FALSE);
    }
}

std::wstring LogWindow::Text() const {
    std::size_t size = 0;
    // Two more per line for CR LF; the last line has none, so this reserves slightly more than is
    // used.
    for (std::ptrdiff_t n = 0; n < store_.Count(); ++n)
        size += store_.Line(n).size() + 2;
    std::wstring out;
    out.reserve(size);
    for (std::ptrdiff_t n = 0; n < store_.Count(); ++n) {
        if (n > 0) out += L"\r\n";
        out += Wide(store_.Line(n));
    }
    return out;
}

std::size_t LogWindow::CopyText(wchar_t* out, std::size_t room) const {
    std::size_t n = 0;
    // Fills at most room units and then writes a null, so out must hold room + 1. Lines "ab" and
    // "cd" with room 3 give "ab\r": the break itself may be cut, and the copy stops there.
    for (std::ptrdiff_t line = 0; line < store_.Count() && n < room; ++line) {
        if (line > 0) {
            out[n++] = L'\r';
            if (n < room) out[n++] = L'\n';
        }
        const std::wstring_view text = Wide(store_.Line(line));
        std::size_t take = std::min(text.size(), room - n);
        // A pair is never cut in two.
        if (take > 0 && take < text.size() &&
            IsHighSurrogate(static_cast<char16_t>(text[take - 1])) &&
            IsLowSurrogate(static_cast<char16_t>(text[take])))
            --take;
        std::copy_n(text.data(), take, out + n);
        n += take;
        if (take < text.size()) break;
    }
    out[n] = 0;
    return n;
}

void LogWindow::SetText(std::wstring_view text) {
    store_.SetText(View(text));
    caret_ = anchor_ = LogPos{};
    top_ = 0;
    left_ = 0;
    // The recorded edits refer to places in the old text and would not fit the new one.
    history_.Clear();
    widest_ = 0;
    for (std::ptrdiff_t n = 0; n < store_.Count(); ++n)
        widest_ = std::max(widest_, LineWidth(store_.Line(n)));
    UpdateScrollBars();
    PlaceCaret();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void LogWindow::SelectAll() {
    anchor_ = LogPos{};
    // The caret goes to the end, so the view scrolls there as well.
    caret_ = store_.End();
    EnsureCaretVisible();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// The store counts one LF between lines; the edit control counts CR LF.
std::size_t LogWindow::OffsetOf(LogPos pos) const {
    pos = store_.Clamp(pos);
    // Each line before this one adds a CR that the store does not count. In "ab", "cd" the place
    // before the "d" is 4 in the store and 5 here.
    return static_cast<std::size_t>(store_.OffsetOf(pos) + pos.Line);
}

LogPos LogWindow::PosOfOffset(std::size_t offset) const {
    // The last line that starts at or before it.
    std::ptrdiff_t low = 0, high = store_.Count() - 1;
    while (low < high) {
        // Rounded up, so that low = mid always moves forward; rounded down, low 0 and high 1 would
        // give mid 0 for ever.
        const std::ptrdiff_t mid = low + (high - low + 1) / 2;
        if (OffsetOf(LogPos{mid, 0}) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    // An offset inside a line break gives a column past the line's end, which Clamp brings back.
    const std::size_t column = offset - OffsetOf(LogPos{low, 0});
    return store_.Clamp(LogPos{low, static_cast<std::ptrdiff_t>(column)});
}

// --- editing --------------------------------------------------------------------------------

void LogWindow::Insert(std::u16string_view text, bool typed) {
    // Replaces the selection, whose ends may come in either order; without one it inserts at the
    // caret. An empty text is how the callers delete a selection.
    Show(history_.Edit(anchor_, caret_, text,
                       typed ? LogHistory::Merge::Typing : LogHistory::Merge::None, Measure()));
}

void LogWindow::Show(const std::optional<LogHistory::Change>& change) {
    // No change means nothing to show. The other path brings the view up to date after an edit,
    // undo or redo, and leaves the caret behind the changed text with nothing selected.
    if (!change) return;
    const LogPos from = change->from, end = change->end;
    // Lines put back whole were measured when they went.
    if (change->measured) widest_ = std::max(widest_, static_cast<int>(change->widest));
    for (std::ptrdiff_t n = from.Line; n <= end.Line; ++n) {
        if (change->measured && n == from.Line + 1) n = std::max(n, end.Line);
        widest_ = std::max(widest_, LineWidth(store_.Line(n)));
    }
    caret_ = anchor_ = end;
    // Forgets the column that Up and Down were keeping.
    wantedX_ = -1;
    UpdateScrollBars();
    EnsureCaretVisible();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// Gives the place one character or word away without moving the caret. A line's end and the next
// line's start are one step apart, for words too, and at either end of the text pos comes back
// unchanged.
LogPos LogWindow::Step(LogPos pos, int step, bool words) const {
    const std::u16string_view line = store_.Line(pos.Line);
    const auto length = static_cast<std::ptrdiff_t>(line.size());
    if (step < 0) {
        if (pos.Column == 0)
            return pos.Line > 0
                       ? LogPos{pos.Line - 1,
                                static_cast<std::ptrdiff_t>(store_.Line(pos.Line - 1).size())}
                       : pos;
        std::ptrdiff_t c = pos.Column - 1;
        // Steps over both halves of a surrogate pair, so that the caret does not stop inside a
        // character.
        if (c > 0 && IsLowSurrogate(line[c]) && IsHighSurrogate(line[c - 1])) --c;
        if (words) {
            // Backwards, blanks go first and then the word before them: in "foo bar" column 7
            // leads to 4, and 4 to 0. Any other character counts as a step by itself.
            c = pos.Column;
            while (c > 0 && IsSpace(line[c - 1]))
                --c;
            if (c > 0 && IsWord(line[c - 1]))
                while (c > 0 && IsWord(line[c - 1]))
                    --c;
            else if (c > 0)
                --c;
        }
        return LogPos{pos.Line, c};
    }
    if (pos.Column >= length) return pos.Line + 1 < store_.Count() ? LogPos{pos.Line + 1, 0} : pos;
    std::ptrdiff_t c = pos.Column + 1;
    if (c < length && IsLowSurrogate(line[c]) && IsHighSurrogate(line[c - 1])) ++c;
    if (words) {
        // Forwards, the word goes first and then the blanks behind it, so column 0 of "foo bar"
        // leads to 4, the start of the next word.
        c = pos.Column;
        if (IsWord(line[c]))
            while (c < length && IsWord(line[c]))
                ++c;
        else if (!IsSpace(line[c]))
            ++c;
        while (c < length && IsSpace(line[c]))
            ++c;
    }
    return LogPos{pos.Line, c};
}

void LogWindow::DeleteOr(int step, bool words) {
    // A selection is deleted as it is, whichever key was pressed.
    if (anchor_ != caret_) return Insert(u"");
    // Characters one after another join one step; words are a step each.
    const auto merge = words      ? LogHistory::Merge::None
                       : step < 0 ? LogHistory::Merge::Backspace
                                  : LogHistory::Merge::Delete;
    Show(history_.Edit(Step(caret_, step, words), caret_, u"", merge, Measure()));
}

void LogWindow::Copy() const {
    if (anchor_ == caret_ || !::OpenClipboard(hwnd_)) return;
    const auto [from, to] = Ordered(anchor_, caret_);
    const std::u16string text = store_.TextOf(from, to);
    std::wstring crlf;
    // Leaves space for about one line break in sixteen characters; more breaks just make the
    // string grow.
    crlf.reserve(text.size() + text.size() / 16);
    for (char16_t c : text) {
        // Other programs expect CR LF between lines, while the store has LF alone.
        if (c == u'\n') crlf += L'\r';
        crlf += static_cast<wchar_t>(c);
    }
    ::EmptyClipboard();
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (crlf.size() + 1) * sizeof(wchar_t))) {
        if (void* p = ::GlobalLock(memory)) {
            std::copy_n(crlf.c_str(), crlf.size() + 1, static_cast<wchar_t*>(p));
            ::GlobalUnlock(memory);
            // Once accepted, the memory belongs to the system; it is freed here only when refused.
            if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

void LogWindow::Cut() {
    if (anchor_ == caret_) return;
    Copy();
    Insert(u"");
}

void LogWindow::Paste() {
    if (!::OpenClipboard(hwnd_)) return;
    std::u16string text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // The view ends at the first null, and the text is copied before the memory is
            // unlocked.
            text = FromClipboardText(std::wstring_view(p));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    // Inserted after the clipboard is closed, so that it is not held during the edit and redraw.
    if (!text.empty()) Insert(text);
}

void LogWindow::SelectWordAt(LogPos pos) {
    const std::u16string_view line = store_.Line(pos.Line);
    if (line.empty()) return SetCaret(pos, false);
    const auto length = static_cast<std::ptrdiff_t>(line.size());
    // A double click behind the line's end takes its last character.
    std::ptrdiff_t from = std::min(pos.Column, length - 1), to = from + 1;
    // Words, blanks and other signs are three kinds, and the selection spreads over neighbours of
    // the same kind: in "a->b", column 1 selects "->".
    const auto kind = [&](std::ptrdiff_t i) {
        return IsWord(line[i]) ? 0 : IsSpace(line[i]) ? 1 : 2;
    };
    const int here = kind(from);
    while (from > 0 && kind(from - 1) == here)
        --from;
    while (to < length && kind(to) == here)
        ++to;
    // The anchor is set first because SetCaret, told to keep it, makes the selection from it.
    anchor_ = LogPos{pos.Line, from};
    SetCaret(LogPos{pos.Line, to}, true);
}

// --- keys and mouse -------------------------------------------------------------------------

void LogWindow::KeyDown(WPARAM key) {
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    // Ctrl with Alt is how AltGr arrives, and it types characters rather than giving commands.
    if (Down(VK_MENU)) return;
    LogPos to = caret_;
    bool vertical = false;
    const int x = wantedX_ >= 0 ? wantedX_ : ColumnX(caret_.Line, caret_.Column);
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
        const int step = key == VK_LEFT ? -1 : +1;
        // A plain arrow key with a selection only drops it and puts the caret at that side's edge.
        if (!shift && !ctrl && anchor_ != caret_)
            to = step < 0 ? Ordered(anchor_, caret_).first : Ordered(anchor_, caret_).second;
        else
            to = Step(caret_, step, ctrl);
        break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        const std::ptrdiff_t page = Rows();
        const std::ptrdiff_t step = key == VK_UP      ? -1
                                    : key == VK_DOWN  ? 1
                                    : key == VK_PRIOR ? -page
                                                      : page;
        // Scrolls the view and leaves the caret and selection where they are.
        if (ctrl && (key == VK_UP || key == VK_DOWN)) return ScrollTo(top_ + step, left_);
        to.Line = std::clamp<std::ptrdiff_t>(caret_.Line + step, 0, store_.Count() - 1);
        to.Column = ColumnAt(to.Line, x);
        // The view moves by the same page before SetCaret runs, so the caret keeps its row while
        // neither end of the text is reached.
        if (key == VK_PRIOR || key == VK_NEXT) ScrollTo(top_ + step, left_);
        vertical = true;
        break;
    }
    case VK_HOME:
        to = ctrl ? LogPos{} : LogPos{caret_.Line, 0};
        break;
    case VK_END:
        to = ctrl ? store_.End()
                  : LogPos{caret_.Line,
                           static_cast<std::ptrdiff_t>(store_.Line(caret_.Line).size())};
        break;
    case VK_DELETE:
        if (shift && !ctrl) return Cut();
        return DeleteOr(+1, ctrl);
    case VK_BACK:
        return DeleteOr(-1, ctrl);
    case VK_INSERT:
        if (ctrl && !shift) return Copy();
        if (shift && !ctrl) return Paste();
        return;
    default:
        if (!ctrl) return;
        if (shift) {
            if (key == 'Z') Show(history_.Redo(Measure()));
            return;
        }
        switch (key) {
        case 'A':
            return SelectAll();
        case 'C':
            return Copy();
        case 'X':
            return Cut();
        case 'V':
            return Paste();
        case 'Z':
            return Show(history_.Undo(Measure()));
        case 'Y':
            return Show(history_.Redo(Measure()));
        default:
            return;
        }
    }
    SetCaret(to, shift);
    // Set last; any move that is not vertical makes the next Up or Down start from the caret's
    // real place.
    wantedX_ = vertical ? x : -1;
}

void LogWindow::Character(wchar_t c) {
    if (Down(VK_CONTROL) && !Down(VK_MENU) && c != L'\t') return; // Ctrl+letter is a command
    if (IsHighSurrogate(static_cast<char16_t>(c))) {
        // The halves come as two messages; the first waits here so that the pair goes in as one
        // edit. A second half without a first is dropped.
        pendingHigh_ = c;
        return;
    }
    if (IsLowSurrogate(static_cast<char16_t>(c))) {
        if (pendingHigh_) {
            const char16_t pair[] = {static_cast<char16_t>(pendingHigh_), static_cast<char16_t>(c)};
            Insert(std::u16string_view(pair, 2), true);
        }
        pendingHigh_ = 0;
        return;
    }
    pendingHigh_ = 0;
    // Enter arrives as CR, but lines are parted by LF in the store.
    if (c == L'\r') return Insert(u"\n");
    // Backspace has already been carried out by KeyDown, and other control characters are not
    // text; the tab is.
    if (c == L'\b' || c == 0x7F || (c < 0x20 && c != L'\t')) return;
    const char16_t unit = static_cast<char16_t>(c);
    Insert(std::u16string_view(&unit, 1), true);
}

void LogWindow::DragTo(int x, int y) {
    RECT r = {};
    ::GetClientRect(hwnd_, &r);
    // Scrolls one line before the caret is set, so that PosAt already works with the new top_.
    if (y < 0)
        ScrollTo(top_ - 1, left_);
    else if (y >= r.bottom)
        ScrollTo(top_ + 1, left_);
    SetCaret(PosAt(x, y), true);
}

void LogWindow::ContextMenu(LPARAM at) {
    // Read as signed, since a monitor left of or above the main one has negative screen
    // coordinates.
    POINT p = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == -1) { // from the keyboard: at the caret
        p = {kMargin + ColumnX(caret_.Line, caret_.Column) - left_,
             static_cast<LONG>((caret_.Line - top_ + 1) * lineHeight_)};
        ::ClientToScreen(hwnd_, &p);
    }
    HMENU menu = ::CreatePopupMenu();
    const bool selected = anchor_ != caret_;
    const auto add = [&](UINT id, const wchar_t* text, bool enabled) {
        ::AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
    };
    add(kUndo, L"&Undo", history_.CanUndo());
    add(kRedo, L"&Redo", history_.CanRedo());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add(kCut, L"Cu&t", selected);
    add(kCopy, L"&Copy", selected);
    add(kPaste, L"&Paste", ::IsClipboardFormatAvailable(CF_UNICODETEXT));
    add(kDelete, L"&Delete", selected);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add(kSelectAll, L"Select &All", !store_.IsEmptyText());
    // TPM_RETURNCMD makes the call return the choice instead of sending WM_COMMAND. Messages are
    // still served while the menu is up, so lines may be appended before the choice is carried
    // out.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, hwnd_, nullptr));
    ::DestroyMenu(menu);
    switch (chosen) {
    case kUndo:
        return Show(history_.Undo(Measure()));
    case kRedo:
        return Show(history_.Redo(Measure()));
    case kCut:
        return Cut();
    case kCopy:
        return Copy();
    case kPaste:
        return Paste();
    case kDelete:
        if (selected) Insert(u"");
        return;
    case kSelectAll:
        return SelectAll();
    default:
        return;
    }
}

// --- drawing --------------------------------------------------------------------------------

void LogWindow::Paint() {
    PAINTSTRUCT ps;
    HDC target = ::BeginPaint(hwnd_, &ps);
    RECT client = {};
    ::GetClientRect(hwnd_, &client);
    const int width = std::max<LONG>(1, client.right), height = std::max<LONG>(1, client.bottom);
    // Drawn off the screen first, so that nothing flickers while lines stream in; the buffer is
    // kept from one paint to the next (making one costs a round trip to the X server under Wine).
    if (!buffer_ || bufferWidth_ != width || bufferHeight_ != height) {
        if (!buffer_) buffer_ = ::CreateCompatibleDC(target);
        HBITMAP fresh = ::CreateCompatibleBitmap(target, width, height);
        ::SelectObject(buffer_, fresh);
        if (bitmap_) ::DeleteObject(bitmap_);
        bitmap_ = fresh;
        bufferWidth_ = width;
        bufferHeight_ = height;
    }
    HDC dc = buffer_;
    ::SelectObject(dc, font_);
    ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_WINDOW));
    const bool focused = ::GetFocus() == hwnd_;
    const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT), ground = ::GetSysColor(COLOR_WINDOW);
    // Without the focus the selection stays visible in a muted colour, which is why gaining or
    // losing the focus redraws the window.
    const COLORREF markText = ::GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    const COLORREF mark = ::GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    const auto [from, to] = Ordered(anchor_, caret_);
    const std::ptrdiff_t first = top_ + ps.rcPaint.top / lineHeight_;
    const std::ptrdiff_t last =
        std::min(store_.Count() - 1, top_ + (ps.rcPaint.bottom - 1) / lineHeight_);
    std::wstring shown;
    std::vector<INT> dx;
    for (std::ptrdiff_t n = first; n <= last; ++n) {
        const int y = static_cast<int>((n - top_) * lineHeight_);
        const std::u16string_view line = store_.Line(n);
        // Only the stretch in view: from the first character reaching into it to the first
        // beyond it.
        const auto [start, startX] = Walk(
            line, 0, 0, [&](std::size_t, std::size_t, int at, int w) { return at + w <= left_; });
        shown.clear();
        dx.clear();
        const auto [i, x] =
            Walk(line, start, startX, [&](std::size_t k, std::size_t units, int at, int w) {
                if (at >= left_ + width) return false;
                if (units == 2) {
                    shown += static_cast<wchar_t>(line[k]);
                    shown += static_cast<wchar_t>(line[k + 1]);
                    dx.push_back(w);
                    // The pair's whole width is on its first unit and 0 on its second. shown and
                    // dx must keep one entry for each unit of the line, since both are indexed by
                    // distance from start below.
                    dx.push_back(0);
                } else {
                    // A tab is drawn as a blank with the tab's own width.
                    shown += line[k] == u'\t' ? L' ' : static_cast<wchar_t>(LogPicture(line[k]));
                    dx.push_back(w);
                }
                return true;
            });
        // Up to three runs: before the selection, in it, after it.
        const bool inSelection = anchor_ != caret_ && from.Line <= n && n <= to.Line;
        const auto selStart =
            static_cast<std::size_t>(inSelection && n == from.Line ? from.Column : 0);
        // On lines before the selection's last one, the selection reaches to the line's end.
        const std::size_t selEnd =
            inSelection ? (n == to.Line ? static_cast<std::size_t>(to.Column) : line.size()) : 0;
        std::size_t at = start;
        int runX = startX;
        while (at < i) {
            const bool marked = inSelection && at >= selStart && at < selEnd;
            std::size_t stop = i;
            if (inSelection) {
                if (at < selStart)
                    stop = std::min(stop, selStart);
                else if (at < selEnd)
                    stop = std::min(stop, selEnd);
            }
            if (stop <= at) stop = at + 1;
            int runWidth = 0;
            for (std::size_t k = at; k < stop; ++k)
                runWidth += dx[k - start];
            ::SetTextColor(dc, marked ? markText : text);
            ::SetBkColor(dc, marked ? mark : ground);
            const RECT box = {kMargin + runX - left_, y, kMargin + runX - left_ + runWidth,
                              y + lineHeight_};
            ::ExtTextOutW(dc, box.left, y, ETO_OPAQUE | ETO_CLIPPED, &box,
                          shown.c_str() + (at - start), static_cast<UINT>(stop - at),
                          dx.data() + (at - start));
            runX += runWidth;
            at = stop;
        }
        // The line break is part of the selection: a small block shows it.
        if (inSelection && n < to.Line && i == line.size()) {
            const RECT box = {kMargin + x - left_, y, kMargin + x - left_ + Advance(u' ', 0),
                              y + lineHeight_};
            ::SetBkColor(dc, mark);
            ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
        }
    }
    ::BitBlt(target, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    ::EndPaint(hwnd_, &ps);
}

// --- messages -------------------------------------------------------------------------------

LRESULT LogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        UpdateScrollBars();
        return 0;
    case WM_SETFONT:
        SetFont(reinterpret_cast<HFONT>(wParam));
        UpdateScrollBars();
        if (LOWORD(lParam)) ::InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_GETDLGCODE:
        // Asks a dialog's keyboard handling to leave keys, Tab and Enter included, to this window;
        // DLGC_HASSETSEL says that it understands EM_SETSEL.
        return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_HASSETSEL;
    case WM_SETFOCUS:
        ::CreateCaret(hwnd_, nullptr, 1, lineHeight_);
        PlaceCaret();
        ::ShowCaret(hwnd_);
        ::InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        ::DestroyCaret();
        ::InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const bool v = message == WM_VSCROLL;
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(hwnd_, v ? SB_VERT : SB_HORZ, &si);
        // Sideways, one step is a quarter tab stop, or two average characters: a width of 6 gives
        // a tab stop of 48 and a step of 12.
        const int line = v ? 1 : std::max(1, tabStop_ / 4);
        const int page = std::max<int>(1, static_cast<int>(si.nPage) - (v ? 0 : line));
        // Wider than int, so that adding a step cannot overflow; ScrollTo does the final clamping.
        long long pos = si.nPos;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Taken from the scroll info because the message itself carries only 16 bits, too few
            // for a long log.
            pos = si.nTrackPos;
            break;
        case SB_TOP:
            pos = 0;
            break;
        case SB_BOTTOM:
            pos = si.nMax;
            break;
        default:
            return 0;
        }
        if (v)
            ScrollTo(static_cast<std::ptrdiff_t>(pos), left_);
        else
            ScrollTo(top_, static_cast<int>(std::clamp<long long>(pos, 0, 1 << 30)));
        return 0;
    }
    case WM_MOUSEWHEEL: {
        UINT lines = 3;
        ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        // Fine wheels send parts of a notch, and the rest is carried over: two turns of 60 scroll
        // nothing, then one notch. Division towards zero makes this work in both directions.
        wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = wheel_ / WHEEL_DELTA;
        wheel_ -= notches * WHEEL_DELTA;
        if (lines == WHEEL_PAGESCROLL) lines = static_cast<UINT>(Rows());
        ScrollTo(top_ - static_cast<std::ptrdiff_t>(notches) * static_cast<std::ptrdiff_t>(lines),
                 left_);
        return 0;
    }
    case WM_KEYDOWN:
        KeyDown(wParam);
        return 0;
    case WM_CHAR:
        Character(static_cast<wchar_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        ::SetFocus(hwnd_);
        ::SetCapture(hwnd_);
        selecting_ = true;
        ::SetTimer(hwnd_, kDragTimer, 50, nullptr);
        SetCaret(PosAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))),
                 (wParam & MK_SHIFT) != 0);
        wantedX_ = -1;
        return 0;
    case WM_LBUTTONDBLCLK:
        ::SetFocus(hwnd_);
        SelectWordAt(PosAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
        return 0;
    case WM_MOUSEMOVE:
        if (selecting_ && (wParam & MK_LBUTTON))
            DragTo(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_TIMER:
        // A drag held beyond an edge goes on scrolling.
        if (wParam == kDragTimer && selecting_) {
            POINT p;
            RECT r;
            ::GetCursorPos(&p);
            ::ScreenToClient(hwnd_, &p);
            ::GetClientRect(hwnd_, &r);
            // A mouse held still sends no WM_MOUSEMOVE, so the timer looks up the pointer itself.
            // Inside the window the moves are enough.
            if (p.y < 0 || p.y >= r.bottom) DragTo(p.x, p.y);
        }
        return 0;
    case WM_LBUTTONUP:
        // Releasing the capture sends WM_CAPTURECHANGED, where the drag ends; the same happens
        // when another window takes the mouse.
        if (selecting_) ::ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        selecting_ = false;
        ::KillTimer(hwnd_, kDragTimer);
        return 0;
    case WM_RBUTTONDOWN:
        ::SetFocus(hwnd_);
        return 0;
    case WM_CONTEXTMENU:
        ContextMenu(lParam);
        return 0;
    // The edit control's messages.
    case WM_GETTEXTLENGTH:
        // Adds one CR for each line break, as OffsetOf does.
        return static_cast<LRESULT>(store_.Characters() + store_.Count() - 1);
    case WM_GETTEXT: {
        // wParam counts the closing null, so 0 has no room even for that and would wrap round in
        // the subtraction below.
        if (wParam == 0 || !lParam) return 0;
        return static_cast<LRESULT>(CopyText(reinterpret_cast<wchar_t*>(lParam), wParam - 1));
    }
    case WM_SETTEXT:
        SetText(lParam ? std::wstring_view(reinterpret_cast<const wchar_t*>(lParam))
                       : std::wstring_view());
        return TRUE;
    case EM_GETSEL: {
        const auto [a, b] = Ordered(anchor_, caret_);
        const std::size_t start = OffsetOf(a), end = OffsetOf(b);
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        // The result has 16 bits for each end, so larger offsets are capped at 65535; the pointers
        // get the full values.
        return static_cast<LRESULT>(
            MAKELONG(std::min<std::size_t>(start, 0xFFFF), std::min<std::size_t>(end, 0xFFFF)));
    }
    case EM_SETSEL: {
        const auto start = static_cast<std::ptrdiff_t>(static_cast<int>(wParam));
        const auto end = static_cast<std::ptrdiff_t>(static_cast<int>(lParam));
        if (start < 0) { // no selection, the caret kept
            anchor_ = caret_;
        } else {
            anchor_ = PosOfOffset(static_cast<std::size_t>(start));
            // An end of -1 means the end of the text, so 0 and -1 select everything. The view does
            // not scroll; EM_SCROLLCARET is there for that.
            caret_ = end < 0 ? store_.End() : PosOfOffset(static_cast<std::size_t>(end));
        }
        PlaceCaret();
        ::InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    }
    case EM_REPLACESEL:
        if (lParam) Insert(View(reinterpret_cast<const wchar_t*>(lParam)));
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(store_.Count());
    case EM_GETFIRSTVISIBLELINE:
        return static_cast<LRESULT>(top_);
    case EM_SCROLLCARET:
        EnsureCaretVisible();
        return TRUE;
    case EM_CANUNDO:
        return history_.CanUndo();
    case EM_UNDO:
    case WM_UNDO:
        Show(history_.Undo(Measure()));
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        history_.Clear();
        return 0;
    case EM_SETLIMITTEXT:
    case EM_SETMODIFY:
        // Accepted without effect: no length limit or modified mark is kept here.
        return 0;
    case WM_COPY:
        Copy();
        return 0;
    case WM_CUT:
        Cut();
        return 0;
    case WM_PASTE:
        Paste();
        return 0;
    case WM_CLEAR:
        if (anchor_ != caret_) Insert(u"");
        return 0;
    case WM_GETOBJECT:
        // Compared as 32 bits, because the object id is a negative LONG inside a wider lParam. The
        // lambda builds the text anew at each call; when no answer can be given, the system's
        // default follows.
        if (static_cast<LONG>(lParam) == OBJID_CLIENT)
            if (const LRESULT r = AnswerAccessibility(hwnd_, wParam, [this] { return Text(); }))
                return r;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

} // namespace poise::win32
