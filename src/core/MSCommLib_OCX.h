#pragma once
// The window's serial-communications control: the host class TMSComm over a small device
// interface that offers the one event and the three reads the window uses.
#include "platform/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace poise {

class ISerialDevice {
public:
    virtual ~ISerialDevice() = default;
    // Called once for each communications event the device reports.
    virtual void SetOnComm(std::function<void()> onComm) = 0;
    virtual std::int16_t CommEvent() = 0;
    virtual std::int16_t InBufferCount() = 0;
    // The waiting characters as text (a stand-in until the variant type exists).
    virtual Text Input() = 0;
};

// Creates the device from the stored control data; throws when it cannot.
using SerialDeviceFactory =
    std::function<std::unique_ptr<ISerialDevice>(std::span<const std::uint8_t> controlData)>;

class TMSComm {
public:
    explicit TMSComm(const SerialDeviceFactory& factory);
    std::function<void()> OnComm;
    std::int16_t CommEvent();
    std::int16_t InBufferCount();
    Text Input();

private:
    std::unique_ptr<ISerialDevice> device_;
};

// The shipped device: its port stays closed, so no event ever arrives.
SerialDeviceFactory ClosedPortDevice();

} // namespace poise
