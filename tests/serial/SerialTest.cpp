/*
 * Runs the main form's serial path against a scripted device and checks how its text buffer grows,
 * which properties it reads and which errors come out. ScriptedConsole wires log, device, window
 * and form together; a test fires events through the device and then compares the buffer and the
 * log. Outcome turns an exception into a string, so successes and failures fit the same tables.
 * Further tests cover the default closed-port device, the control's stored settings and property
 * table, the OLE error texts, and a form whose control cannot be created.
 */
#include "MemoryWindow.h"
#include "ScriptedDevice.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace poise::test {
namespace {

using namespace std::literals;

// The outcome of one event as the default exception display would see it: empty when the
// handler ran to its end, else the exception's class and message.
template <class Fn> std::string Outcome(Fn&& fn) {
    // C++ takes the first handler that matches, so the three named exception types stand ahead of
    // the std::exception fallback. An exception of a type not listed passes through and fails the
    // test.
    try {
        fn();
        return {};
    } catch (const EVariantTypeCastError& e) {
        return "EVariantTypeCastError: " + e.Message();
    } catch (const EOleException& e) {
        return "EOleException: " + e.Message();
    } catch (const EOleSysError& e) {
        return "EOleSysError: " + e.Message();
    } catch (const std::exception& e) {
        return "other: "s + e.what();
    }
}

// The window over a scripted device, created as at start-up.
struct ScriptedConsole {
    // Declaration order matters here. The form's factory holds references to log and device and
    // writes the device pointer while the form is built, so both must be initialised first; a
    // later nullptr initialiser would wipe that pointer. Destruction runs in reverse, so the
    // device can still set log.Destroyed when the form goes.
    DeviceLog log;
    ScriptedDevice* device = nullptr;
    MemoryWindow window;
    TForm1 form{window, Scripted(log, device)};

    // The create event is raised after construction, once the members the form depends on are in
    // place.
    ScriptedConsole() { RaiseCreate(form); }
};

struct HandlerCase {
    // The name becomes part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* Name;
    // BufferAfter and Errors run parallel to this list with one entry per event. Reads is one flat
    // list, because an event may cause one, two or three reads.
    std::vector<CommStep> Events;
    // Every read the device saw, over all the events.
    std::vector<Read> Reads;
    // Per event: CommBuffer afterwards and the outcome.
    std::vector<std::string> BufferAfter;
    std::vector<std::string> Errors;
};

constexpr auto kEvent = Read::CommEvent;
constexpr auto kCount = Read::InBufferCount;
constexpr auto kInput = Read::Input;

// Overrides the default code of 2, the one on which the handler goes on to read the count. With
// another code it stops after CommEvent.
CommStep Code(std::int16_t code) {
    CommStep s;
    s.Code = code;
    return s;
}
// Keeps code 2, so the handler gets as far as the count; at zero or below it leaves Input unread.
CommStep Waiting(std::int16_t count) {
    CommStep s;
    s.Count = count;
    return s;
}
// The count defaults to 1 whatever the length of the input, since the handler tests it for being
// positive and does not use it to cut the text.
CommStep Receive(Variant input, std::int16_t count = 1) {
    CommStep s;
    s.Count = count;
    s.Input = std::move(input);
    return s;
}
CommStep Receive(std::u16string text) {
    return Receive(Variant::OleStr(std::move(text)));
}
// The event carries real text, so a handler that appended something in spite of the failed read
// would show "lost" in the buffer.
CommStep Failing(Read read, std::u16string text = u"lost") {
    CommStep s = Receive(std::move(text));
    s.Fails = read;
    return s;
}

// Every case starts from CommBuffer "#", so a handler that loses what was there shows.
const std::vector<HandlerCase> kHandlerCases = {
    {"OtherEventCodesReadNothingMore",
     {Code(1), Code(3), Code(-1)},
     {kEvent, kEvent, kEvent},
     {"#", "#", "#"},
     {"", "", ""}},
    {"NothingWaitingLeavesInputUnread",
     {Waiting(0), Waiting(-5)},
     {kEvent, kCount, kEvent, kCount},
     {"#", "#"},
     {"", ""}},
    {"EmptyInputAppendsNothing",
     {Receive(Variant()), Receive(u"")},
     {kEvent, kCount, kInput, kEvent, kCount, kInput},
     {"#", "#"},
     {"", ""}},
    {"ZeroCharacterEndsTheText",
     {Receive(u"ab\0cd"s), Receive(u"\0x"s)},
     {kEvent, kCount, kInput, kEvent, kCount, kInput},
     {"#ab", "#ab"},
     {"", ""}},
    {"EventsAppendBackToBackLineBreaksIncluded",
     {Receive(u"AB\r\n"), Receive(u"\nCD")},
     {kEvent, kCount, kInput, kEvent, kCount, kInput},
     {"#AB\r\n", "#AB\r\n\nCD"},
     {"", ""}},
    {"CountIsNotALimitOnWhatIsTaken",
     {Receive(Variant::OleStr(u"long text"), 1)},
     {kEvent, kCount, kInput},
     {"#long text"},
     {""}},
    {"NumbersAppendTheirText",
     {Receive(Variant::Smallint(-12)), Receive(Variant::Double(2.5))},
     {kEvent, kCount, kInput, kEvent, kCount, kInput},
     {"#-12", "#-122.5"},
     {"", ""}},
    {"NullOrArrayFailsAndLeavesTheBuffer",
     {Receive(Variant::Null()), Receive(Variant::ByteArray({'h', 'i'})), Receive(u"ok")},
     {kEvent, kCount, kInput, kEvent, kCount, kInput, kEvent, kCount, kInput},
     {"#", "#", "#ok"},
     {"EVariantTypeCastError: Could not convert variant of type (Null) into type (String)",
      "EVariantTypeCastError: Could not convert variant of type (Array Byte) into type (String)",
      ""}},
    {"FailedReadLeavesTheBufferAndTheNextEventAppends",
     {Failing(kInput), Receive(u"A"), Failing(kCount), Failing(kEvent), Receive(u"B")},
     {kEvent, kCount, kInput, kEvent, kCount, kInput, kEvent, kCount, kEvent, kEvent, kCount,
      kInput},
     {"#", "#A", "#A", "#A", "#AB"},
     {"EOleException: Receive error on the port", "", "EOleException: Receive error on the port",
      "EOleException: Receive error on the port", ""}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const HandlerCase& c, std::ostream* os) {
    *os << c.Name;
}

class CommHandler : public ::testing::TestWithParam<HandlerCase> {};

// Events go the whole way: device -> TMSComm::OnComm -> the layout's binding -> MSCommComm.
TEST_P(CommHandler, ScriptedEvents) {
    const HandlerCase& c = GetParam();
    // The loop below indexes all three lists with the same i, so a table row of uneven length must
    // stop here.
    ASSERT_EQ(c.BufferAfter.size(), c.Events.size());
    ASSERT_EQ(c.Errors.size(), c.Events.size());
    ScriptedConsole console;
    ASSERT_NE(console.device, nullptr);
    ASSERT_EQ(console.form.GetCommBuffer(), "");
    // The seed goes in through a normal receive event, which costs three reads; the log is cleared
    // afterwards so that they do not count against the case.
    console.device->Fire(Receive(u"#"));
    ASSERT_EQ(console.form.GetCommBuffer(), "#");
    console.log.Reads.clear();

    // One console serves all events of a case, so the buffer carries over. In the failed-read case
    // the five events make 3, 3, 2, 1 and 3 reads, 12 in all: the device logs a read before it
    // throws, so the failing one is included. The buffer goes "#", "#A", "#A", "#A", "#AB".
    for (std::size_t i = 0; i < c.Events.size(); ++i) {
        EXPECT_EQ(Outcome([&] { console.device->Fire(c.Events[i]); }), c.Errors[i])
            << "event " << i;
        EXPECT_EQ(console.form.GetCommBuffer(), c.BufferAfter[i]) << "event " << i;
    }
    EXPECT_EQ(console.log.Reads, c.Reads);
}

INSTANTIATE_TEST_SUITE_P(Serial, CommHandler, ::testing::ValuesIn(kHandlerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SerialControl, StoredControlDataReachesTheDevice) {
    const std::vector<std::uint8_t> expected = {
        0x21, 0x43, 0x34, 0x12, 0x08, 0x00, 0x00, 0x00, 0xed, 0x03, 0x00, 0x00, 0xed, 0x03, 0x00,
        0x00, 0x01, 0x56, 0x8a, 0x64, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    ScriptedConsole console;
    // The device copied the block in its constructor, and the comparison covers its length as well
    // as its bytes.
    EXPECT_EQ(console.log.ControlData, expected);
}

TEST(SerialControl, ShippedDeviceStartsFromTheStoredSettings) {
    MemoryWindow window;
    TForm1 form{window};
    // Without a factory argument the form makes its default device. The cast is on a pointer, so a
    // different type gives null and stops the test at the next line instead of throwing.
    auto* device = dynamic_cast<ClosedPortComm*>(&form.MSComm.GetDefaultInterface());
    ASSERT_NE(device, nullptr);
    const StoredCommSettings& s = device->Settings();
    EXPECT_EQ(s.Leading, (std::array<std::uint32_t, 3>{8, 1005, 1005}));
    EXPECT_EQ(s.InBufferSize, 1024u);
    EXPECT_EQ(s.OutBufferSize, 512u);
    EXPECT_EQ(s.BaudRate, 9600u);
    EXPECT_EQ(s.ParityReplace, '?');
    EXPECT_EQ(s.CommPort, 1u);
    EXPECT_FALSE(device->PortOpen());
}

TEST(SerialControl, ShippedDeviceRejectsABlockThatIsNotItsOwn) {
    std::vector<std::uint8_t> block(kMSCommControlData.begin(), kMSCommControlData.end());
    // The four blocks are empty, one byte short, of the right length with one byte changed, and
    // one byte too long. Both the length and the content must therefore be checked.
    std::vector<std::vector<std::uint8_t>> foreign = {
        {}, {block.begin(), block.end() - 1}, block, block};
    foreign[2][3] = 0x13;
    foreign[3].push_back(0);
    for (const auto& b : foreign)
        EXPECT_EQ(Outcome([&] { ClosedPortComm device(b); }), "EOleSysError: Unspecified error")
            << b.size() << " bytes";
}

// Nothing ever fires on a closed port; and even a stray handler run would find no receive
// event, so CommBuffer stays empty for the whole run.
TEST(SerialControl, ShippedDeviceNeverDeliversText) {
    MemoryWindow window;
    TForm1 form{window};
    RaiseCreate(form);
    EXPECT_EQ(form.MSComm.CommEvent(), 0);
    EXPECT_EQ(form.MSComm.InBufferCount(), 0);
    EXPECT_EQ(form.MSComm.Input().VarType(), varEmpty);
    // This runs the form's handler directly, with no event from the device. CommEvent answers 0,
    // not 2, so the handler ends before it reads the count or the input.
    RaiseComm(form, Cid::MSComm);
    EXPECT_EQ(form.GetCommBuffer(), "");
}

TEST(SerialControl, InterfaceCachedOnFirstUseAndReleasedWithTheWindow) {
    DeviceLog log;
    ScriptedDevice* device = nullptr;
    MemoryWindow window;
    // The form lives on the heap so that the test can destroy it midway and still look at the log,
    // which outlives it.
    auto form = std::make_unique<TForm1>(window, Scripted(log, device));
    TMSComm& comm = form->MSComm;
    EXPECT_TRUE(log.Subscribed);
    EXPECT_FALSE(comm.HasCachedInterface());
    // Subscribing alone does not cache the interface. Code 1 makes the handler read CommEvent and
    // nothing more, and that single read is enough to fill the cache.
    device->Fire(Code(1));
    EXPECT_TRUE(comm.HasCachedInterface());
    EXPECT_EQ(&comm.GetDefaultInterface(), device);
    EXPECT_FALSE(log.Destroyed);
    // From here on comm and device dangle; the log is what remains to be checked.
    form.reset();
    EXPECT_TRUE(log.Destroyed);
}

TEST(SerialControl, ControlDescription) {
    const TControlData& d = TMSComm::InitControlData();
    EXPECT_EQ(GUIDToString(d.ClassID), "{648A5600-2C6E-101B-82B6-000000000014}");
    EXPECT_EQ(GUIDToString(d.EventIID), "{648A5602-2C6E-101B-82B6-000000000014}");
    EXPECT_EQ(d.EventCount, 1u);
    // The size is asserted before element 0 is read, and it has to agree with EventCount.
    ASSERT_EQ(d.EventDispIDs.size(), 1u);
    EXPECT_EQ(d.EventDispIDs[0], 1);
    EXPECT_EQ(d.Flags, 0u);
    EXPECT_EQ(d.Version, 300u);
    EXPECT_TRUE(d.FontIDs.empty());
    EXPECT_TRUE(d.PictureIDs.empty());
    EXPECT_EQ(GUIDToString(TMSComm::DEF_CTL_INTF), "{E6E17E90-DF38-11CF-8E74-00A0C90F26F8}");
}

TEST(SerialControl, PropertyTable) {
    struct Row {
        std::string_view Name;
        TDispID Id;
        TPropType Type;
    };
    using T = TPropType;
    const std::vector<Row> published = {
        {"CDHolding", 1, T::Bool},          {"CommID", 3, T::Int32},
        {"CommPort", 4, T::Int16},          {"CTSHolding", 5, T::Bool},
        {"DSRHolding", 7, T::Bool},         {"DTREnable", 9, T::Bool},
        {"Handshaking", 10, T::Enum32},     {"InBufferSize", 11, T::Int16},
        {"InBufferCount", 12, T::Int16},    {"Break", 13, T::Bool},
        {"InputLen", 14, T::Int16},         {"NullDiscard", 16, T::Bool},
        {"OutBufferSize", 17, T::Int16},    {"OutBufferCount", 18, T::Int16},
        {"ParityReplace", 19, T::WideText}, {"PortOpen", 20, T::Bool},
        {"RThreshold", 21, T::Int16},       {"RTSEnable", 22, T::Bool},
        {"Settings", 23, T::WideText},      {"SThreshold", 24, T::Int16},
        {"CommEvent", 27, T::Int16},        {"EOFEnable", 28, T::Bool},
        {"InputMode", 29, T::Enum32},
    };
    const std::vector<Row> unpublished = {{"Output", 25, T::Variant}, {"Input", 26, T::Variant}};
    // Splitting on the Published flag keeps the table's order, so the comparison below also fails
    // when entries are reordered, added or dropped.
    std::vector<Row> pub, unpub;
    for (const auto& p : kMSCommProperties)
        (p.Published ? pub : unpub).push_back({p.Name, p.DispID, p.Type});
    auto same = [](const std::vector<Row>& a, const std::vector<Row>& b) {
        // Sizes are compared first because the loop indexes b by a's length.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].Name != b[i].Name || a[i].Id != b[i].Id || a[i].Type != b[i].Type)
                return false;
        return true;
    };
    EXPECT_TRUE(same(pub, published));
    EXPECT_TRUE(same(unpub, unpublished));
}

// Only the three reads the window makes reach the device; any other property is not offered.
TEST(SerialControl, OtherPropertiesAreNotOffered) {
    ScriptedConsole console;
    // These ids belong to CDHolding, PortOpen and Output, so being in the property table does not
    // make a property readable here. The error must come before the device is asked, which the
    // empty log confirms.
    for (TDispID id : {1, 20, 25})
        EXPECT_EQ(Outcome([&] { console.form.MSComm.GetProperty(id); }),
                  "EOleSysError: Member not found")
            << id;
    EXPECT_TRUE(console.log.Reads.empty());
}

TEST(SerialControl, OleSysErrorMessages) {
    struct Row {
        HRESULT Code;
        Text Message;
        Text Expected;
    };
    // A message given by the caller wins over the code. With an empty one, a known code gives its
    // text and an unknown code gives eight lower-case hex digits, padded with zeros: 0x2A becomes
    // "0000002a".
    const std::vector<Row> rows = {
        {REGDB_E_CLASSNOTREG, "", "Class not registered"},
        {DISP_E_MEMBERNOTFOUND, "", "Member not found"},
        {E_NOINTERFACE, "", "No such interface supported"},
        {static_cast<HRESULT>(0x80041234), "", "OLE error 80041234"},
        {0x2A, "", "OLE error 0000002a"},
        {REGDB_E_CLASSNOTREG, "Own text.", "Own text."},
    };
    for (const auto& r : rows) {
        EOleSysError e(r.Code, r.Message);
        EXPECT_EQ(e.Message(), r.Expected);
        EXPECT_EQ(e.ErrorCode(), r.Code);
    }
}

// A control that cannot be created fails the window's construction; the start-up code shows
// the message and ends.
TEST(SerialControl, StartUpFailsWhenTheControlCannotBeCreated) {
    struct Row {
        SerialDeviceFactory Factory;
        std::string Expected;
    };
    // The first two factories fail with an OLE code, the default one and one with no text of its
    // own. The third returns a null pointer without throwing, and the form must turn that into an
    // error as well.
    const std::vector<Row> rows = {
        {UnavailableDevice(), "EOleSysError: Class not registered"},
        {UnavailableDevice(static_cast<HRESULT>(0x8004D00A)), "EOleSysError: OLE error 8004d00a"},
        {[](std::span<const std::uint8_t>) { return std::unique_ptr<ISerialDevice>(); },
         "EOleSysError: No such interface supported"},
    };
    for (const auto& r : rows) {
        MemoryWindow window;
        EXPECT_EQ(Outcome([&] { TForm1 form(window, r.Factory); }), r.Expected);
    }
    // Outcome keeps just the class and the message, so the error code needs a catch of its own.
    // DisplayMessage adds the closing full stop that the exception's message lacks.
    try {
        MemoryWindow window;
        TForm1 form(window, UnavailableDevice());
        FAIL() << "the window was built";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(DisplayMessage(e.Message()), "Class not registered.");
    }
}

} // namespace
} // namespace poise::test
