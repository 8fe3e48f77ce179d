#include "Vehicle.h"

#include "link/Codes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace poise::sim {

namespace {

constexpr double kG = 9.81;
constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kRad = std::numbers::pi / 180.0;

// The body: its centre of mass stands kHeight above the axle, and over the axle when the body
// leans kMassOffset degrees forward, so that this is where the vehicle balances.
constexpr double kHeight = 0.12;     // m
constexpr double kMassOffset = 1.0;  // degrees
constexpr double kDamping = 0.3;     // 1/s, air and bearings on the body's rotation
constexpr double kDisturbance = 0.5; // rad/s², the floor's bumps and the air's pushes

// Each motor drives its wheel towards kTopSpeed times the PWM share, with the lag kLag of the
// loaded drive; a weaker battery makes the same PWM weaker.
constexpr double kTopSpeed = 3.0; // m/s at full PWM and a full battery
constexpr double kLag = 0.15;     // s
constexpr double kFriction = 0.5; // m/s², the gearbox's drag on a coasting wheel
constexpr double kTrack = 0.16;   // m between the wheels
constexpr int kCells = 3;         // what the battery really has; F3 only tells the firmware

// The arena: a square room, the vehicle starting in its middle facing +x.
constexpr double kHalfRoom = 5.0;        // m
constexpr double kHalfBody = 0.05;       // m from the axle to the bumper
constexpr double kSonarMax = 400;        // cm
constexpr double kSonarMin = 2;          // cm
constexpr double kSonarCone = 15 * kRad; // half the beam's width

// Patrol: drive at this speed and turn left on the spot when a wall comes this close.
constexpr double kPatrolSpeed = 30;  // cm/s
constexpr double kPatrolTurn = 90;   // deg/s
constexpr double kPatrolNear = 40;   // cm
constexpr double kPatrolClear = 150; // cm

constexpr double kSpeedRamp = 100; // cm/s per second
constexpr double kLeanLimit = 12;  // degrees the speed loop may add to the balance angle
constexpr double kSteerPwmLimit = 3000;

// Noise of the inertial sensor's readings.
constexpr double kAngleNoise = 0.03; // degrees
constexpr double kRateNoise = 0.2;   // deg/s

std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 64) return std::nullopt;
    // The console writes fractions with its locale's separator; either one is taken.
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), ',', '.');
    const char* first = copy.data();
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, copy.data() + copy.size(), value);
    if (ec != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string Shortest(double value) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

std::string Fixed(double value, int decimals) {
    const double unit = std::pow(10.0, decimals);
    double rounded = std::round(value * unit) / unit;
    if (rounded == 0) rounded = 0; // never "-0.00"
    char buf[48];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals).ptr;
    return std::string(buf, end);
}

Text Item(std::string_view code, const std::string& value) {
    Text t(code);
    t.push_back('/');
    t.append(value);
    return t;
}

double Clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

double WrapDegrees(double d) {
    d = std::fmod(d + 180.0, 360.0);
    if (d < 0) d += 360.0;
    return d - 180.0;
}

} // namespace

Vehicle::Vehicle(std::uint32_t seed) : rng_(seed) {
    StandUp();
}

void Vehicle::StandUp() {
    theta_ = kMassOffset * kRad;
    omega_ = left_ = right_ = accel_ = 0;
    fallen_ = false;
    rateFiltered_ = speedFiltered_ = yawFiltered_ = 0;
    angleSum_ = speedSum_ = steerSum_ = 0;
    lastSpeedError_ = lastYawError_ = 0;
    patrolTurning_ = false;
    speedSetpoint_ = 0;
    lastLeftCount_ = std::floor(leftCount_);
    lastRightCount_ = std::floor(rightCount_);
    balancePwm_ = steerPwm_ = leftPwm_ = rightPwm_ = 0;
    pitchRead_ = theta_ * kDeg;
    rateRead_ = yawRead_ = 0;
    targetAngle_ = params_.BalanceAngle;
}

double Vehicle::Scale(const Loop& loop) const {
    const bool driving = params_.TravelSpeed != 0 || params_.Turning != 0 || params_.Patrol != 0;
    return driving ? loop.Dynamic : loop.Static;
}

void Vehicle::Step() {
    Control();
    Physics();
}

void Vehicle::Run(double seconds) {
    const long steps = std::lround(seconds / kPeriod);
    for (long i = 0; i < steps; ++i)
        Step();
}

// What the firmware does once a cycle: read the sensors, run the three loops, set the motors.
void Vehicle::Control() {
    pitchRead_ = theta_ * kDeg + kAngleNoise * noise_(rng_);
    rateRead_ = omega_ * kDeg + kRateNoise * noise_(rng_);
    yawRead_ = YawRate() + kRateNoise * noise_(rng_);

    if (!fallen_ && std::abs(pitchRead_) > kFallAngle) fallen_ = true;
    if (fallen_) {
        balancePwm_ = steerPwm_ = leftPwm_ = rightPwm_ = 0;
        return;
    }

    double speedTarget = params_.TravelSpeed;
    double turnTarget = params_.Turning;
    if (params_.Patrol != 0) {
        const double d = Distance();
        if (patrolTurning_ ? d > kPatrolClear : d < kPatrolNear) patrolTurning_ = !patrolTurning_;
        speedTarget = patrolTurning_ ? 0 : (speedTarget != 0 ? speedTarget : kPatrolSpeed);
        turnTarget = patrolTurning_ ? kPatrolTurn : turnTarget;
    }

    // The firmware eases into a new speed rather than asking for it at once.
    const double step = kSpeedRamp * kPeriod;
    speedSetpoint_ = Clamp(speedTarget, speedSetpoint_ - step, speedSetpoint_ + step);

    // Speed loop: from the encoders' counts of this cycle, as the firmware sees them.
    const auto& sp = params_.Speed;
    const double measured = SpeedReading();
    speedFiltered_ = sp.Filter * speedFiltered_ + (1 - sp.Filter) * measured;
    const double speedError = speedSetpoint_ - speedFiltered_;
    speedSum_ += speedError * kPeriod;
    if (sp.I != 0)
        speedSum_ = Clamp(speedSum_, -kLeanLimit / std::abs(sp.I), kLeanLimit / std::abs(sp.I));
    const double speedDerivative = (speedError - lastSpeedError_) / kPeriod;
    lastSpeedError_ = speedError;
    const double lean = Scale(sp) * (sp.P * speedError + sp.I * speedSum_ + sp.D * speedDerivative);
    targetAngle_ = params_.BalanceAngle + Clamp(lean, -kLeanLimit, kLeanLimit);

    // Angle loop: the lean error to the drive PWM, damped by the filtered rate.
    const auto& an = params_.Angle;
    const double angleError = pitchRead_ - targetAngle_;
    rateFiltered_ = an.Filter * rateFiltered_ + (1 - an.Filter) * rateRead_;
    angleSum_ += angleError * kPeriod;
    if (an.I != 0)
        angleSum_ = Clamp(angleSum_, -kPwmMax / std::abs(an.I), kPwmMax / std::abs(an.I));
    const double balance =
        Scale(an) * (an.P * angleError + an.I * angleSum_ + an.D * rateFiltered_);

    // Steering loop: the yaw rate error to a PWM difference between the wheels.
    const auto& st = params_.Steering;
    yawFiltered_ = st.Filter * yawFiltered_ + (1 - st.Filter) * yawRead_;
    const double yawError = turnTarget - yawFiltered_;
    steerSum_ += yawError * kPeriod;
    if (st.I != 0)
        steerSum_ =
            Clamp(steerSum_, -kSteerPwmLimit / std::abs(st.I), kSteerPwmLimit / std::abs(st.I));
    const double yawDerivative = (yawError - lastYawError_) / kPeriod;
    lastYawError_ = yawError;
    const double steer =
        Clamp(Scale(st) * (st.P * yawError + st.I * steerSum_ + st.D * yawDerivative),
              -kSteerPwmLimit, kSteerPwmLimit);

    balancePwm_ = static_cast<int>(Clamp(balance, -kPwmMax, kPwmMax));
    steerPwm_ = static_cast<int>(steer);
    leftPwm_ = static_cast<int>(Clamp(balance - steer, -kPwmMax, kPwmMax));
    rightPwm_ = static_cast<int>(Clamp(balance + steer, -kPwmMax, kPwmMax));
}

double Vehicle::SpeedReading() {
    const double left = std::floor(leftCount_), right = std::floor(rightCount_);
    const double counts = (left - lastLeftCount_) + (right - lastRightCount_);
    lastLeftCount_ = left;
    lastRightCount_ = right;
    return counts / 2 / kWheelCountsPerMetre / kPeriod * 100;
}

void Vehicle::Physics() {
    const double strength = (3.4 + 0.8 * charge_) / 4.2;
    auto drive = [&](int pwm, double v) {
        return (kTopSpeed * strength * pwm / kPwmMax - v) / kLag;
    };
    // With the motors cut the wheels coast until the gearbox's friction holds them.
    auto coast = [](double v) {
        const double slowed = std::abs(v) / (4 * kLag) + kFriction;
        return std::abs(v) <= slowed * kPeriod ? -v / kPeriod : -std::copysign(slowed, v);
    };
    const double aLeft = fallen_ ? coast(left_) : drive(leftPwm_, left_);
    const double aRight = fallen_ ? coast(right_) : drive(rightPwm_, right_);
    accel_ = (aLeft + aRight) / 2;

    // The pendulum on an accelerating axle.
    const double lean = theta_ - kMassOffset * kRad;
    const double alpha = (kG * std::sin(lean) - accel_ * std::cos(lean)) / kHeight -
                         kDamping * omega_ + kDisturbance * noise_(rng_);
    omega_ += alpha * kPeriod;
    theta_ += omega_ * kPeriod;
    const double flat = std::numbers::pi / 2; // lying on the bumper
    if (std::abs(theta_) >= flat) {
        theta_ = std::copysign(flat, theta_);
        omega_ = 0;
    }

    left_ += aLeft * kPeriod;
    right_ += aRight * kPeriod;
    leftCount_ += left_ * kPeriod * kWheelCountsPerMetre;
    rightCount_ += right_ * kPeriod * kWheelCountsPerMetre;

    const double v = (left_ + right_) / 2;
    heading_ += (right_ - left_) / kTrack * kPeriod;
    heading_ = std::remainder(heading_, 2 * std::numbers::pi);
    const double limit = kHalfRoom - kHalfBody;
    const double nx = x_ + v * std::cos(heading_) * kPeriod;
    const double ny = y_ + v * std::sin(heading_) * kPeriod;
    x_ = Clamp(nx, -limit, limit);
    y_ = Clamp(ny, -limit, limit);
    if (x_ != nx || y_ != ny) {
        // Into a wall: the wheels lose the speed they had towards it, the more the straighter
        // they met it, and the body pitches on over them by as much.
        const double square =
            x_ != nx ? std::abs(std::cos(heading_)) : std::abs(std::sin(heading_));
        const double lost = v * square;
        omega_ += lost * std::cos(theta_ - kMassOffset * kRad) / kHeight;
        left_ -= lost;
        right_ -= lost;
    }

    // About an hour of driving on a charge; standing costs a fifth of that.
    const double load = (std::abs(leftPwm_) + std::abs(rightPwm_)) / (2.0 * kPwmMax);
    charge_ = std::max(0.0, charge_ - (0.2 + 0.8 * load) * kPeriod / 3600);
}

Vehicle::Outcome Vehicle::Apply(std::string_view code, std::string_view value) {
    if (code.size() != 2) return Outcome::Unknown;
    const char group = code[0];
    const int index = code[1] - '0';

    if (group == 'A' && index == 0) {
        // Stop: no more driving, and a vehicle that has fallen is stood up again.
        params_.TravelSpeed = params_.Turning = 0;
        params_.Patrol = 0;
        if (fallen_) StandUp();
        return Outcome::Changed;
    }

    Loop* loop = group == 'B'   ? &params_.Angle
                 : group == 'C' ? &params_.Speed
                 : group == 'D' ? &params_.Steering
                                : nullptr;
    const bool known =
        (loop && index >= 1 && index <= 6) ||
        (group == 'A' && (index == 1 || index == 2 || index == 3 || index == 8 || index == 9)) ||
        (group == 'F' && index >= 1 && index <= 3);
    if (!known) return Outcome::Unknown;
    const auto parsed = ParseNumber(value);
    if (!parsed) return Outcome::Rejected;
    const double v = *parsed;
    constexpr double kBig = 1e6;

    if (loop) {
        double* fields[] = {&loop->P,      &loop->I,      &loop->D,
                            &loop->Filter, &loop->Static, &loop->Dynamic};
        *fields[index - 1] = index == 4 ? Clamp(v, 0, 0.95) : Clamp(v, -kBig, kBig);
        return Outcome::Changed;
    }
    if (group == 'A') {
        switch (index) {
        case 1:
            params_.BalanceAngle = Clamp(v, -30, 30);
            break;
        case 2:
            params_.TravelSpeed = Clamp(v, -200, 200);
            break;
        case 3:
            params_.Turning = Clamp(v, -360, 360);
            break;
        case 8:
            params_.Patrol = v != 0;
            break;
        case 9:
            params_.Feedback = v != 0;
            break;
        }
        return Outcome::Changed;
    }
    switch (index) {
    case 1:
        if (v < 1) return Outcome::Rejected;
        params_.Baud = std::lround(Clamp(v, 1, 1e8));
        break;
    case 2:
        params_.FeedbackInterval = static_cast<int>(std::lround(Clamp(v, 5, 10000)));
        break;
    case 3:
        params_.Batteries = static_cast<int>(std::lround(Clamp(v, 1, 12)));
        break;
    }
    return Outcome::Changed;
}

double Vehicle::Pitch() const {
    return theta_ * kDeg;
}
double Vehicle::Speed() const {
    return (left_ + right_) / 2 * 100;
}
double Vehicle::Heading() const {
    return WrapDegrees(heading_ * kDeg);
}
double Vehicle::YawRate() const {
    return (right_ - left_) / kTrack * kDeg;
}
double Vehicle::Voltage() const {
    return params_.Batteries * (3.4 + 0.8 * charge_);
}

double Vehicle::Distance() const {
    // The sensor's beam spreads, so it hears the nearest wall within its cone.
    double nearest = kSonarMax / 100;
    for (const double off : {-kSonarCone, 0.0, kSonarCone}) {
        const double c = std::cos(heading_ + off), s = std::sin(heading_ + off);
        if (c > 1e-9) nearest = std::min(nearest, (kHalfRoom - x_) / c);
        if (c < -1e-9) nearest = std::min(nearest, (-kHalfRoom - x_) / c);
        if (s > 1e-9) nearest = std::min(nearest, (kHalfRoom - y_) / s);
        if (s < -1e-9) nearest = std::min(nearest, (-kHalfRoom - y_) / s);
    }
    return Clamp((nearest - kHalfBody) * 100, kSonarMin, kSonarMax);
}

std::vector<Text> Vehicle::TelemetryTexts() const {
    // The inertial sensor: X along the axle (so the body's lean turns about it), Y forward,
    // Z up; the accelerometer reads the axle's acceleration less gravity, in the body's axes.
    const double pitch = theta_;
    const double lateral = Speed() / 100 * YawRate() * kRad;
    const double forward = accel_ * std::cos(pitch) + kG * std::sin(pitch);
    const double up = kG * std::cos(pitch) - accel_ * std::sin(pitch);
    const double roll = fallen_ ? 0 : 0.1 * std::sin(heading_ * 3);
    return {
        Item("00", std::to_string(kPeriodMs)),
        Item("01", Fixed(pitchRead_, 2)),
        Item("02", Fixed(roll, 2)),
        Item("03", Fixed(Heading(), 2)),
        Item("04", Fixed(rateRead_, 2)),
        Item("05", Fixed(0.0, 2)),
        Item("06", Fixed(yawRead_, 2)),
        Item("07", Fixed(lateral, 2)),
        Item("08", Fixed(forward, 2)),
        Item("09", Fixed(up, 2)),
        Item("10", Fixed(Distance(), 1)),
        Item("11", std::to_string(balancePwm_)),
        Item("12", std::to_string(steerPwm_)),
        Item("13", std::to_string(leftPwm_)),
        Item("14", std::to_string(rightPwm_)),
        Item("15", std::to_string(static_cast<long long>(std::floor(leftCount_)))),
        Item("16", std::to_string(static_cast<long long>(std::floor(rightCount_)))),
        Item("17", Fixed(Voltage(), 2)),
        Item("81", fallen_ ? "1" : "0"),
    };
}

std::vector<Text> Vehicle::ParameterTexts() const {
    const auto& p = params_;
    std::vector<Text> out = {
        Item("21", Shortest(p.BalanceAngle)),   Item("22", Shortest(p.TravelSpeed)),
        Item("23", Shortest(p.Turning)),        Item("28", std::to_string(p.Patrol)),
        Item("29", std::to_string(p.Feedback)),
    };
    const Loop* loops[] = {&p.Angle, &p.Speed, &p.Steering};
    for (int row = 0; row < 3; ++row) {
        const Loop& l = *loops[row];
        const double fields[] = {l.P, l.I, l.D, l.Filter, l.Static, l.Dynamic};
        for (int col = 0; col < 6; ++col) {
            const char code[] = {static_cast<char>('3' + row), static_cast<char>('1' + col)};
            out.push_back(Item(std::string_view(code, 2), Shortest(fields[col])));
        }
    }
    out.push_back(Item("91", std::to_string(p.Baud)));
    out.push_back(Item("92", std::to_string(p.FeedbackInterval)));
    out.push_back(Item("93", std::to_string(p.Batteries)));
    return out;
}

} // namespace poise::sim
