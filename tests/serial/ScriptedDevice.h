#pragma once
// A serial device driven by the test: it raises OnComm on demand, answers the reads of that
// event from a script, records which reads were made, and can fail any one of them.
#include "MSCommLib_OCX.h"

#include <optional>
#include <vector>

namespace poise::test {

enum class Read { CommEvent, InBufferCount, Input };

// One communications event as the device reports it.
struct CommStep {
    std::int16_t Code = 2;
    std::int16_t Count = 1;
    Variant Input;
    // The read that fails with the device's own error, if any.
    std::optional<Read> Fails;
};

// What the device saw; it lives outside the device so the test can read it after the device is
// gone.
struct DeviceLog {
    std::vector<std::uint8_t> ControlData;
    std::vector<Read> Reads;
    bool Subscribed = false;
    bool Destroyed = false;
};

class ScriptedDevice final : public ISerialDevice {
  public:
    ScriptedDevice(DeviceLog& log, std::span<const std::uint8_t> controlData) : log_(log) {
        log_.ControlData.assign(controlData.begin(), controlData.end());
    }
    ~ScriptedDevice() override { log_.Destroyed = true; }

    // Reports one event; an exception leaving the handler comes out here, as it would reach
    // the event loop.
    void Fire(const CommStep& step) {
        step_ = step;
        onComm_();
    }

    void SetOnComm(std::function<void()> onComm) override {
        onComm_ = std::move(onComm);
        log_.Subscribed = static_cast<bool>(onComm_);
    }
    std::int16_t CommEvent() override {
        Answer(Read::CommEvent);
        return step_.Code;
    }
    std::int16_t InBufferCount() override {
        Answer(Read::InBufferCount);
        return step_.Count;
    }
    Variant Input() override {
        Answer(Read::Input);
        return step_.Input;
    }

  private:
    void Answer(Read read) {
        log_.Reads.push_back(read);
        if (step_.Fails == read)
            throw EOleException("Receive error on the port", DISP_E_EXCEPTION, "MSComm", "");
    }

    DeviceLog& log_;
    std::function<void()> onComm_;
    CommStep step_;
};

// A factory that makes a scripted device over `log` and tells the test where it is.
inline SerialDeviceFactory Scripted(DeviceLog& log, ScriptedDevice*& device) {
    return [&log, &device](std::span<const std::uint8_t> controlData) {
        auto d = std::make_unique<ScriptedDevice>(log, controlData);
        device = d.get();
        return d;
    };
}

} // namespace poise::test
