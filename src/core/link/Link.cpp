// TForm1's link methods: the one connection to the vehicle and its framed lines.
#include "Unit1.h"
#include "link/Frame.h"

namespace poise {

bool TForm1::IsLinkUp() const {
    return TCPClient.Connected();
}

void TForm1::TryConnect() {
    if (IsLinkUp()) return;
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
    if (Echo) Window.AppendLog("send: " + Message);
    TCPClient.Write(EncodeFrame(Message), Kind);
    return true;
}

Text TForm1::ReadFrame() {
    if (!IsLinkUp()) return {};
    const std::string_view line = TCPClient.ReadLnInPlace('\n', 5);
    Text item;
    if (TCPClient.ReadLnTimedOut() || !DecodeLineInto(line, item)) return {};
    return item;
}

} // namespace poise
