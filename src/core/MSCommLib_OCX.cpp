#include "MSCommLib_OCX.h"

#include "Layout.h"

namespace poise {

namespace {
class ClosedPort final : public ISerialDevice {
public:
    void SetOnComm(std::function<void()>) override {}
    std::int16_t CommEvent() override { return 0; }
    std::int16_t InBufferCount() override { return 0; }
    Text Input() override { return {}; }
};
} // namespace

TMSComm::TMSComm(const SerialDeviceFactory& factory)
    : device_(factory(kMSCommControlData)) {
    device_->SetOnComm([this] {
        if (OnComm) OnComm();
    });
}

std::int16_t TMSComm::CommEvent() { return device_->CommEvent(); }
std::int16_t TMSComm::InBufferCount() { return device_->InBufferCount(); }
Text TMSComm::Input() { return device_->Input(); }

SerialDeviceFactory ClosedPortDevice() {
    return [](std::span<const std::uint8_t>) { return std::make_unique<ClosedPort>(); };
}

} // namespace poise
