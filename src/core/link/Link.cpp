// TForm1's link methods: the one connection to the vehicle and its framed lines.
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

namespace poise {

bool TForm1::IsLinkUp() const {
    return TCPClient.Connected();
}

void TForm1::TryConnect() {
    if (IsLinkUp()) return;
    CutShort = false;
    try {
        TCPClient.Host = Window.GetText(Cid::EditIP);
        TCPClient.Port = StrToInt(Window.GetText(Cid::EditPort));
        TCPClient.Connect();
    } catch (...) {
        // A failed attempt shows only as its log line.
    }
    if (IsLinkUp()) {
        Window.AppendLog("connect success");
        Window.SetTimerEnabled(true);
        if (OnConnected) OnConnected();
    } else {
        Window.AppendLog("connect failure");
        Window.SetTimerEnabled(false);
    }
}

void TForm1::CloseLink() {
    if (IsLinkUp()) TCPClient.Disconnect();
}

void TForm1::BtnReconnectClick(Cid) {
    CloseLink();
    TryConnect();
}

bool TForm1::SendFrame(Text Message, bool Echo, SendKind Kind) {
    if (!IsLinkUp()) return false;
    // A line the vehicle would read cut short or split in two is not sent at all; a refused
    // text is left as it was typed.
    switch (PrepareFrameText(Message, Format.DecimalSeparator)) {
    case FrameFault::None:
        break;
    case FrameFault::LineBreak:
        if (Echo) Window.AppendLog("not sent: " + Message);
        throw ECommandNotSent("The command was not sent: it holds a line break, which would "
                              "reach the vehicle as two broken lines");
    case FrameFault::LineFeedChecksum:
        if (Echo) Window.AppendLog("not sent: " + Message);
        throw ECommandNotSent("'" + Message +
                              "' was not sent: its checksum byte is a line feed, which would end "
                              "the line early on the vehicle's side. Change one character and "
                              "send it again");
    }
    if (Echo) Window.AppendLog("send: " + Message);
    TCPClient.Write(EncodeFrame(Message), Kind);
    return true;
}

Text TForm1::ReadFrame() {
    if (!IsLinkUp()) return {};
    const std::string_view line = TCPClient.ReadLnInPlace('\n', 5);
    if (TCPClient.ReadLnTimedOut()) return {};
    Text item;
    // A frame whose checksum byte is LF reads as a line that ended there, then the empty line
    // its own LF ends: together they are that one frame.
    if (CutShort) {
        CutShort = false;
        if (line.empty()) return std::move(CutShortItem);
    }
    if (DecodeLineInto(line, item)) return item;
    if (!EndsAtItsChecksum(line)) return {};
    const int next = TCPClient.PeekBuffered();
    if (next != '\n' && next != -1) return {}; // an ordinary bad line
    item.assign(line.data(), 2).append(line.substr(3));
    if (next == -1) {
        // Its LF is still on the way; the next read tells.
        CutShortItem = std::move(item);
        CutShort = true;
        return {};
    }
    TCPClient.ReadLnInPlace('\n', 5); // takes the empty line, already buffered
    return item;
}

} // namespace poise
