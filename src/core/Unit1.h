#pragma once
// The operator window TForm1: its components, private state, link methods and every handler.
// It reaches the window only through the window model.
#include "Events.h"
#include "Layout.h"
#include "MSCommLib_OCX.h"
#include "WindowModel.h"
#include "link/IdTCPClient.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"

#include <functional>

namespace poise {

class TForm1 {
  public:
    explicit TForm1(IWindowModel& window, const SerialDeviceFactory& serial = ClosedPortDevice());
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Components the window owns besides those the window model shows.
    TIdTCPClient TCPClient;
    TMSComm MSComm;
    // The user's number format for the drive buttons; the window fills it from its locale.
    FormatSettings Format;
    // Called when a connect attempt has brought the link up, before anything goes out on it.
    std::function<void()> OnConnected;
    // The window answers its events while the link waits (a connect attempt); false when the
    // wait should end now. The link's waits call it unless told otherwise.
    bool PumpWindow() { return Window.PumpWhileWaiting(); }
    // Gives the link's waits the window to answer through, as it has when nothing guards it.
    void WaitThroughWindow() {
        TCPClient.SetWaitingHook([this] { return PumpWindow(); });
    }

    // Event handlers.
    void FormCreate();
    void FormClose();
    void MSCommComm(Cid Sender);
    void TimerTimer(Cid Sender);
    void BtnReconnectClick(Cid Sender);
    void EditSendKeyPress(Cid Sender, char& Key);
    void BtnStopClick(Cid Sender);
    void BtnStopKeyPress(Cid Sender, char& Key);
    void PanelMouseMouseDown(Cid Sender, MouseButton Button, ShiftState Shift, int X, int Y);
    void PanelMouseMouseMove(Cid Sender, ShiftState Shift, int X, int Y);
    void PanelMouseMouseUp(Cid Sender, MouseButton Button, ShiftState Shift, int X, int Y);
    void Edit21KeyPress(Cid Sender, char& Key);
    // The pad lost the pointer without its release (a message box, another window): the drag
    // ends as a release would, so no drive command outlives the operator's hold.
    void PanelMouseCaptureLost();

    // Link methods.
    void TryConnect();
    void CloseLink();
    bool IsLinkUp() const;
    // `Kind` lets a drive command be replaced by a newer one and a stop overtake them while they
    // wait for the socket.
    bool SendFrame(Text Message, bool Echo, SendKind Kind = SendKind::Ordered);
    Text ReadFrame();

    // The message code a parameter box sends under ("A1" for Edit21, ...); empty for others.
    static Text ParameterCode(Cid box);

    void RightAlignBox(Cid box);

    // A stop given while the window was held: the drive at rest in the window at once (boxes,
    // pad); the stop itself goes out through SendFrame when the caller has a link for it.
    void RestDrive();

    bool IsDragging() const { return Dragging; }
    const Text& GetCommBuffer() const { return CommBuffer; }

  private:
    IWindowModel& Window;
    bool Dragging = false;
    Text CommBuffer;
    // A line that ended at its own checksum byte, LF, waiting for the LF that ends its frame.
    bool CutShort = false;
    Text CutShortItem;
};

} // namespace poise
