#pragma once
// A two-wheeled self-balancing vehicle and its firmware, without any I/O: a wheeled inverted
// pendulum stepped at the control period, balanced by a cascade of three loops (speed sets the
// lean, lean sets the drive PWM, steering adds a PWM difference), and the commands and reports
// that the firmware exchanges with the console.
#include "platform/Text.h"

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace poise::sim {

// One loop's six coefficients, in the console's column order.
struct Loop {
    double P = 0, I = 0, D = 0;
    double Filter = 0;  // low-pass weight of the previous input, 0 (none) to 0.95
    double Static = 1;  // output scale while the vehicle is told to stand
    double Dynamic = 1; // output scale while it is told to drive or turn
};

struct Parameters {
    double BalanceAngle = 1.0;            // A1, degrees: the lean at which the body stands still
    double TravelSpeed = 0;               // A2, cm/s
    double Turning = 0;                   // A3, deg/s, positive turns left
    int Patrol = 0;                       // A8: 1 drives on its own and turns away from walls
    int Feedback = 1;                     // A9: 1 sends telemetry
    Loop Angle{600, 1000, 25, 0.3, 1, 1}; // B1..B6: lean error (deg) to PWM
    Loop Speed{0.15, 0.05, 0, 0.7, 1, 1}; // C1..C6: speed error (cm/s) to lean (deg)
    Loop Steering{30, 300, 0, 0.5, 1, 1}; // D1..D6: yaw rate error (deg/s) to PWM
    long Baud = 115200;                   // F1, stored and reported only
    int FeedbackInterval = 50;            // F2, ms between telemetry rounds
    int Batteries = 3;                    // F3, cells in series, scales the reported charge
};

class Vehicle {
  public:
    static constexpr double kPeriod = 0.005; // s, one control cycle
    static constexpr int kPeriodMs = 5;
    static constexpr int kPwmMax = 7200;
    static constexpr double kFallAngle = 40; // degrees past which the firmware cuts the motors

    explicit Vehicle(std::uint32_t seed = 1);

    void Step();
    void Run(double seconds);

    enum class Outcome {
        Changed,  // a parameter took the value (perhaps limited to its range)
        Rejected, // a known code whose value is not a number; nothing changed
        Unknown,  // not a command of this firmware
    };
    // One received command: the code and the value text.
    Outcome Apply(std::string_view code, std::string_view value);

    // One round of telemetry: "00/5", "01/<pitch>", ... "17/<charge>", "81/<0 or 1>".
    std::vector<Text> TelemetryTexts() const;
    // The parameters under their box codes: "21/<A1>", "22/<A2>", ... "93/<F3>".
    std::vector<Text> ParameterTexts() const;

    const Parameters& Params() const { return params_; }

    // The body's state, in the units the telemetry uses.
    double Pitch() const;           // degrees, positive leaning forward
    double Speed() const;           // cm/s of the axle's middle
    double Heading() const;         // degrees, -180 to 180, positive to the left
    double YawRate() const;         // deg/s
    double Distance() const;        // cm to the wall ahead, as the ultrasonic sensor reads it
    double X() const { return x_; } // m, in the arena
    double Y() const { return y_; }
    bool EmergencyStop() const { return fallen_; }
    int LeftPwm() const { return leftPwm_; }
    int RightPwm() const { return rightPwm_; }
    double Voltage() const;

  private:
    void StandUp();
    void Control();
    void Physics();
    double Scale(const Loop& loop) const;
    double SpeedReading();

    Parameters params_;
    std::mt19937 rng_;
    std::normal_distribution<double> noise_{0.0, 1.0};

    // Body: pitch and rate (rad), wheel ground speeds (m/s), heading (rad), position (m).
    double theta_ = 0, omega_ = 0, left_ = 0, right_ = 0, accel_ = 0;
    double heading_ = 0, x_ = 0, y_ = 0;
    double leftCount_ = 0, rightCount_ = 0; // encoder counts
    double lastLeftCount_ = 0, lastRightCount_ = 0;
    double charge_ = 1.0; // state of charge, 0 to 1
    bool fallen_ = false;

    // Firmware: the sensor readings of this cycle and the loops' memories.
    double pitchRead_ = 0, rateRead_ = 0, yawRead_ = 0;
    double rateFiltered_ = 0, speedFiltered_ = 0, yawFiltered_ = 0;
    double angleSum_ = 0, speedSum_ = 0, steerSum_ = 0;
    double lastSpeedError_ = 0, lastYawError_ = 0;
    double targetAngle_ = 0;
    double speedSetpoint_ = 0; // the speed target on its way to the commanded speed
    bool patrolTurning_ = false;
    int balancePwm_ = 0, steerPwm_ = 0, leftPwm_ = 0, rightPwm_ = 0;
};

} // namespace poise::sim
