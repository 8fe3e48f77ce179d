#pragma once
// The window's serial-communications control: the host class TMSComm with the control's
// description, over a small device interface that offers the one event and the three reads the
// window uses. Any serial component that offers these four operations can stand in.
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "platform/Variant.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace poise {

// Component-object result codes; negative values are failures. The system's headers define the
// same names as macros, so they are kept out of the way here (the values are the same).
using HRESULT = std::int32_t;
#pragma push_macro("E_FAIL")
#pragma push_macro("E_NOINTERFACE")
#pragma push_macro("DISP_E_MEMBERNOTFOUND")
#pragma push_macro("DISP_E_EXCEPTION")
#pragma push_macro("REGDB_E_CLASSNOTREG")
#undef E_FAIL
#undef E_NOINTERFACE
#undef DISP_E_MEMBERNOTFOUND
#undef DISP_E_EXCEPTION
#undef REGDB_E_CLASSNOTREG
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
#pragma pop_macro("E_FAIL")
#pragma pop_macro("E_NOINTERFACE")
#pragma pop_macro("DISP_E_MEMBERNOTFOUND")
#pragma pop_macro("DISP_E_EXCEPTION")
#pragma pop_macro("REGDB_E_CLASSNOTREG")

// The system's description of a result code as the system writes it (with its closing full
// stop and line break), or the empty text when it has none.
Text SysErrorDescription(HRESULT code);

// A failed component-object call. Without a message of its own the message is the system's
// description of the code without trailing spaces, line breaks and full stops, or
// "OLE error %.8x" when there is none.
class EOleSysError : public Exception {
  public:
    explicit EOleSysError(HRESULT code, const Text& message = {}, int helpContext = 0);
    HRESULT ErrorCode() const noexcept { return code_; }
    int HelpContext() const noexcept { return helpContext_; }

  private:
    HRESULT code_;
    int helpContext_;
};

// An error the control reported itself, with its own description, source and help file.
class EOleException : public EOleSysError {
  public:
    EOleException(const Text& description, HRESULT code, Text source, Text helpFile,
                  int helpContext = 0);
    const Text& Source() const noexcept { return source_; }
    const Text& HelpFile() const noexcept { return helpFile_; }

  private:
    Text source_;
    Text helpFile_;
};

struct TGUID {
    std::uint32_t D1;
    std::uint16_t D2, D3;
    std::array<std::uint8_t, 8> D4;
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", capital hexadecimal digits.
Text GUIDToString(const TGUID& guid);

using TDispID = std::int32_t;

// What the host needs to know of a control to create it and route its events.
struct TControlData {
    TGUID ClassID;
    TGUID EventIID;
    std::uint32_t EventCount;
    // An event's handler is found by the event's position in this table.
    std::span<const TDispID> EventDispIDs;
    // Which of the window's colours, font and enabled state the host passes on; none here.
    std::uint32_t Flags;
    std::uint32_t Version;
    std::span<const TDispID> FontIDs;
    std::span<const TDispID> PictureIDs;
};

enum class TPropType : std::uint8_t { Bool, Int32, Int16, Enum32, WideText, Variant };

struct TPropInfo {
    std::string_view Name;
    TDispID DispID;
    TPropType Type;
    // Published properties; Output and Input are public only.
    bool Published;
};

inline constexpr TDispID DISPID_CommEvent = 27;
inline constexpr TDispID DISPID_InBufferCount = 12;
inline constexpr TDispID DISPID_Input = 26;

// The control's properties: the published ones in their order, then Output and Input.
extern const std::array<TPropInfo, 25> kMSCommProperties;

// The serial component behind the host: its one event and the three reads the window makes.
class ISerialDevice {
  public:
    virtual ~ISerialDevice() = default;
    // Called once for each communications event the device reports.
    virtual void SetOnComm(std::function<void()> onComm) = 0;
    // The code of the event being reported; 2 is the receive event.
    virtual std::int16_t CommEvent() = 0;
    // The number of characters waiting in the receive buffer.
    virtual std::int16_t InBufferCount() = 0;
    // The waiting characters, taken out of the receive buffer.
    virtual Variant Input() = 0;
};

// Creates the device from the control's stored settings. A device that cannot be created throws
// EOleSysError (a control whose class is not registered: REGDB_E_CLASSNOTREG).
using SerialDeviceFactory =
    std::function<std::unique_ptr<ISerialDevice>(std::span<const std::uint8_t> controlData)>;

class TMSComm {
  public:
    // Creates the control and hands it the stored ControlData; a failure leaves as EOleSysError.
    explicit TMSComm(const SerialDeviceFactory& factory);
    ~TMSComm();
    TMSComm(const TMSComm&) = delete;
    TMSComm& operator=(const TMSComm&) = delete;

    // The control description the host works from.
    static const TControlData& InitControlData();
    // The default interface IMSComm.
    static constexpr TGUID DEF_CTL_INTF = {
        0xE6E17E90, 0xDF38, 0x11CF, {0x8E, 0x74, 0x00, 0xA0, 0xC9, 0x0F, 0x26, 0xF8}};

    // Raised for each communications event; the sender is this component.
    std::function<void()> OnComm;

    // Caches the default interface when none is cached yet.
    void CreateControl();
    ISerialDevice& GetDefaultInterface();
    bool HasCachedInterface() const { return static_cast<bool>(FIntf); }

    // A property read through the control by its dispatch identifier.
    Variant GetProperty(TDispID id);

    std::int16_t CommEvent();
    std::int16_t InBufferCount();
    Variant Input();

  private:
    std::shared_ptr<ISerialDevice> control_;
    std::shared_ptr<ISerialDevice> FIntf;
};

// The settings the shipped device takes from the stored ControlData block (little-endian words).
struct StoredCommSettings {
    // Words at offsets 4, 8 and 12; what they mean is the control's own.
    std::array<std::uint32_t, 3> Leading;
    std::uint32_t InBufferSize;  // offset 28
    std::uint32_t OutBufferSize; // offset 32
    std::uint32_t BaudRate;      // offset 36
    char ParityReplace;          // offset 52
    std::uint32_t CommPort;      // offset 56
};

// The shipped device: it starts from the stored settings and keeps its port closed, so it never
// raises an event. A block that is not the control's own (wrong size or signature) is rejected.
class ClosedPortComm final : public ISerialDevice {
  public:
    explicit ClosedPortComm(std::span<const std::uint8_t> controlData);

    const StoredCommSettings& Settings() const { return settings_; }
    bool PortOpen() const { return false; }

    void SetOnComm(std::function<void()>) override {}
    // Nothing happens and nothing is waiting on a closed port.
    std::int16_t CommEvent() override { return 0; }
    std::int16_t InBufferCount() override { return 0; }
    Variant Input() override { return {}; }

  private:
    StoredCommSettings settings_;
};

SerialDeviceFactory ClosedPortDevice();

// A factory for a control that is not available: creating it fails with `code`.
SerialDeviceFactory UnavailableDevice(HRESULT code = REGDB_E_CLASSNOTREG);

} // namespace poise
