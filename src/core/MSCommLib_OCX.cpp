/*
 * Hosts a serial device behind TMSComm and reads it by dispatch identifier. A factory takes the
 * stored control block and returns the device, which the constructor keeps and connects to OnComm;
 * typed reads then pass through GetProperty, which goes to the device over the cached interface.
 * Failures raised here are EOleSysError, with a message looked up by result code. Of the two
 * factories at the end, one builds a device that parses the block and the other fails with a
 * chosen code.
 */
#include "MSCommLib_OCX.h"

#include "Layout.h"

#include <algorithm>
#include <cstdio>

namespace poise {

namespace {
constexpr std::array<TDispID, 1> kEventDispIDs = {1};

constexpr TControlData kControlData = {
    .ClassID = {0x648A5600, 0x2C6E, 0x101B, {0x82, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}},
    .EventIID = {0x648A5602, 0x2C6E, 0x101B, {0x82, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}},
    .EventCount = 1,
    .EventDispIDs = kEventDispIDs,
    .Flags = 0,
    .Version = 300,
    .FontIDs = {},
    .PictureIDs = {},
};

struct Description {
    HRESULT Code;
    const char* Text;
};

// The descriptions this system has for the codes the host can meet, as the system writes them.
constexpr Description kDescriptions[] = {
    {E_FAIL, "Unspecified error\r\n"},
    {E_NOINTERFACE, "No such interface supported\r\n"},
    {DISP_E_MEMBERNOTFOUND, "Member not found.\r\n"},
    {DISP_E_EXCEPTION, "Exception occurred.\r\n"},
    {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
};

// Trailing marks go one at a time: "Member not found.\r\n" loses the line feed, the carriage
// return and then the full stop. A code without a description falls through to the hexadecimal
// form, so the result is never empty.
Text OleErrorMessage(HRESULT code) {
    Text text = SysErrorDescription(code);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    if (!text.empty()) return text;
    char buf[32];
    std::snprintf(buf, sizeof buf, "OLE error %.8x", static_cast<std::uint32_t>(code));
    return buf;
}

// Assembles the word lowest byte first, whatever the host's byte order: bytes 01 02 00 00 give
// 0x201, or 513. Nothing checks bounds, so offset + 3 has to lie inside the block.
std::uint32_t Word(std::span<const std::uint8_t> block, std::size_t offset) {
    return static_cast<std::uint32_t>(block[offset]) |
           static_cast<std::uint32_t>(block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(block[offset + 2]) << 16 |
           static_cast<std::uint32_t>(block[offset + 3]) << 24;
}
} // namespace

// Rows are not sorted by identifier (Input, 26, comes after InputMode, 29), so finding one by
// identifier takes a search, not an index.
const std::array<TPropInfo, 25> kMSCommProperties = {{
    {"CDHolding", 1, TPropType::Bool, true},
    {"CommID", 3, TPropType::Int32, true},
    {"CommPort", 4, TPropType::Int16, true},
    {"CTSHolding", 5, TPropType::Bool, true},
    {"DSRHolding", 7, TPropType::Bool, true},
    {"DTREnable", 9, TPropType::Bool, true},
    {"Handshaking", 10, TPropType::Enum32, true},
    {"InBufferSize", 11, TPropType::Int16, true},
    {"InBufferCount", DISPID_InBufferCount, TPropType::Int16, true},
    {"Break", 13, TPropType::Bool, true},
    {"InputLen", 14, TPropType::Int16, true},
    {"NullDiscard", 16, TPropType::Bool, true},
    {"OutBufferSize", 17, TPropType::Int16, true},
    {"OutBufferCount", 18, TPropType::Int16, true},
    {"ParityReplace", 19, TPropType::WideText, true},
    {"PortOpen", 20, TPropType::Bool, true},
    {"RThreshold", 21, TPropType::Int16, true},
    {"RTSEnable", 22, TPropType::Bool, true},
    {"Settings", 23, TPropType::WideText, true},
    {"SThreshold", 24, TPropType::Int16, true},
    {"CommEvent", DISPID_CommEvent, TPropType::Int16, true},
    {"EOFEnable", 28, TPropType::Bool, true},
    {"InputMode", 29, TPropType::Enum32, true},
    {"Output", 25, TPropType::Variant, false},
    {"Input", DISPID_Input, TPropType::Variant, false},
}};

Text SysErrorDescription(HRESULT code) {
    for (const auto& d : kDescriptions)
        if (d.Code == code) return d.Text;
    return {};
}

EOleSysError::EOleSysError(HRESULT code, const Text& message, int helpContext)
    : Exception(message.empty() ? OleErrorMessage(code) : message), code_(code),
      helpContext_(helpContext) {}

EOleException::EOleException(const Text& description, HRESULT code, Text source, Text helpFile,
                             int helpContext)
    : EOleSysError(code, description, helpContext), source_(std::move(source)),
      helpFile_(std::move(helpFile)) {}

Text GUIDToString(const TGUID& g) {
    // The text is 38 characters, so with its terminator it fits in 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}",
                  static_cast<unsigned>(g.D1), g.D2, g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3],
                  g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

TMSComm::TMSComm(const SerialDeviceFactory& factory) {
    std::unique_ptr<ISerialDevice> device = factory(kMSCommControlData);
    if (!device) throw EOleSysError(E_NOINTERFACE);
    control_ = std::move(device);
    // OnComm is tested at each event, so a handler may be assigned or cleared after construction.
    // The lambda keeps a raw this pointer, which stays valid because the class cannot be copied or
    // moved.
    control_->SetOnComm([this] {
        if (OnComm) OnComm();
    });
}

// The control goes while OnComm still exists, so it can never call into a handler that is gone.
TMSComm::~TMSComm() {
    // Once CreateControl has run, both pointers own the device, so it is destroyed only when the
    // second one is reset.
    FIntf.reset();
    control_.reset();
}

const TControlData& TMSComm::InitControlData() {
    return kControlData;
}

void TMSComm::CreateControl() {
    if (!FIntf) FIntf = control_;
}

ISerialDevice& TMSComm::GetDefaultInterface() {
    CreateControl();
    return *FIntf;
}

// Serves three identifiers; another one, such as 4 for CommPort, throws even though
// kMSCommProperties lists it.
Variant TMSComm::GetProperty(TDispID id) {
    ISerialDevice& intf = GetDefaultInterface();
    switch (id) {
    case DISPID_CommEvent:
        return Variant::Smallint(intf.CommEvent());
    case DISPID_InBufferCount:
        return Variant::Smallint(intf.InBufferCount());
    case DISPID_Input:
        return intf.Input();
    default:
        throw EOleSysError(DISP_E_MEMBERNOTFOUND);
    }
}

std::int16_t TMSComm::CommEvent() {
    return GetProperty(DISPID_CommEvent).AsSmallint();
}
std::int16_t TMSComm::InBufferCount() {
    return GetProperty(DISPID_InBufferCount).AsSmallint();
}
Variant TMSComm::Input() {
    return GetProperty(DISPID_Input);
}

ClosedPortComm::ClosedPortComm(std::span<const std::uint8_t> block) {
    static constexpr std::uint8_t kSignature[] = {0x21, 0x43, 0x34, 0x12};
    // The size test comes first: it makes the four-byte signature comparison valid and keeps the
    // furthest read below, bytes 56 to 59, inside the 60-byte block.
    if (block.size() != kMSCommControlData.size() ||
        !std::equal(std::begin(kSignature), std::end(kSignature), block.begin()))
        throw EOleSysError(E_FAIL);
    settings_.Leading = {Word(block, 4), Word(block, 8), Word(block, 12)};
    settings_.InBufferSize = Word(block, 28);
    settings_.OutBufferSize = Word(block, 32);
    settings_.BaudRate = Word(block, 36);
    settings_.ParityReplace = static_cast<char>(block[52]);
    settings_.CommPort = Word(block, 56);
}

SerialDeviceFactory ClosedPortDevice() {
    return [](std::span<const std::uint8_t> controlData) {
        return std::make_unique<ClosedPortComm>(controlData);
    };
}

SerialDeviceFactory UnavailableDevice(HRESULT code) {
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not convert to a device pointer.
    return [code](std::span<const std::uint8_t>) -> std::unique_ptr<ISerialDevice> {
        throw EOleSysError(code);
    };
}

} // namespace poise
