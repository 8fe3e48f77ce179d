// The vehicle model and its firmware, without sockets: it balances on its defaults, falls on bad
// gains and cuts the motors, stands up on a stop, drives, turns, and reports what it does.
#include "Vehicle.h"
#include "link/Codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace poise::sim {
namespace {

// One telemetry round as code -> value text.
std::map<std::string, std::string> Round(const Vehicle& v) {
    // A text has the form "10/123.4": two characters of code, a slash, then the value from index
    // 3. Keying by code loses the order in which the vehicle reports, so tests about order read
    // the texts directly. Of two texts with the same code the later one would win.
    std::map<std::string, std::string> m;
    for (const auto& t : v.TelemetryTexts())
        m[t.substr(0, 2)] = t.substr(3);
    return m;
}

double Value(const Vehicle& v, const std::string& code) {
    // A missing code makes at() throw and a value that does not start with a number makes stod
    // throw, so either ends the calling test as a failure instead of passing for a zero.
    return std::stod(Round(v).at(code));
}

// Runs `seconds` and tells whether the body stayed within `band` degrees of its balance angle.
bool StaysUpright(Vehicle& v, double seconds, double band = 5) {
    // The quotient is rounded, since dividing by a fractional period can land just below a whole
    // number and cutting it off would lose a step.
    for (long i = 0; i < std::lround(seconds / Vehicle::kPeriod); ++i) {
        v.Step();
        // The lean is measured from the balance angle, not from zero, so a vehicle set to balance
        // off the vertical is judged fairly. It returns at the first failure and leaves the
        // vehicle in that state, with the remaining time not run.
        if (v.EmergencyStop() || std::abs(v.Pitch() - v.Params().BalanceAngle) > band) return false;
    }
    return true;
}

TEST(Vehicle, DefaultsKeepItUprightAndInPlace) {
    Vehicle v;
    EXPECT_TRUE(StaysUpright(v, 120, 1));
    EXPECT_LT(std::hypot(v.X(), v.Y()), 0.05);
    EXPECT_LT(std::abs(v.Speed()), 2);
    const auto r = Round(v);
    EXPECT_EQ(r.at("00"), "5");
    EXPECT_EQ(r.at("81"), "0");
}

TEST(Vehicle, TelemetryRoundHasEveryCodeInOrderAndParsesAsNumbers) {
    Vehicle v;
    v.Run(1);
    const char* codes[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09",
                           "10", "11", "12", "13", "14", "15", "16", "17", "81"};
    const auto texts = v.TelemetryTexts();
    // Must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(texts.size(), std::size(codes));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].substr(0, 3), std::string(codes[i]) + "/");
        std::size_t used = 0;
        const std::string value = texts[i].substr(3);
        EXPECT_NO_THROW(std::stod(value, &used)) << texts[i];
        // stod stops quietly at the first character it cannot use, so "1.5x" would convert without
        // throwing. Comparing the characters used with the length catches such a tail.
        EXPECT_EQ(used, value.size()) << texts[i];
    }
    // Standing still: the accelerometer reads gravity, the distance is within the sensor's range.
    EXPECT_NEAR(Value(v, "09"), 9.81, 0.1);
    EXPECT_GE(Value(v, "10"), 2);
    EXPECT_LE(Value(v, "10"), 400);
}

struct BadGain {
    const char* Code;
    const char* Value;
};

// A parameter's value on a fresh vehicle, found under its box code ("B5" -> "35").
std::string DefaultValue(const std::string& code) {
    // Commands and reports name a parameter differently: the letter becomes a digit (B to 3, C to
    // 4, D to 5) and the second character stays. "B5" thus looks for the text starting "35" and
    // returns what follows its slash. Other letters give '?', which begins no reported code, so
    // the result is empty.
    const char row = code[0] == 'B' ? '3' : code[0] == 'C' ? '4' : code[0] == 'D' ? '5' : '?';
    for (const auto& t : Vehicle().ParameterTexts())
        if (t[0] == row && t[1] == code[1]) return t.substr(3);
    return {};
}

// GoogleTest finds this by its name and the argument's type. Without it a failing case would be
// shown as the raw bytes of the struct, not as "B1/-600".
void PrintTo(const BadGain& g, std::ostream* os) {
    *os << g.Code << "/" << g.Value;
}

class VehicleFalls : public ::testing::TestWithParam<BadGain> {};

// Follows one bad gain through the whole cycle: fall, cut motors, repair, stand up. The repair
// comes before the stop because the stop does not restore gains, as the test after this one shows.
TEST_P(VehicleFalls, SetsEmergencyStopCutsTheMotorsAndAStopStandsItUp) {
    Vehicle v;
    ASSERT_EQ(v.Apply(GetParam().Code, GetParam().Value), Vehicle::Outcome::Changed);
    bool fell = false;
    // This is 4000 steps, or 20 s at 200 steps a second. Stepping singly ends the loop right at
    // the fall.
    for (int i = 0; i < 20 * 200 && !fell; ++i) {
        v.Step();
        fell = v.EmergencyStop();
    }
    ASSERT_TRUE(fell) << "still standing after 20 s";
    // The two seconds after the emergency stop show that the body stays down, with its pitch
    // beyond the fall angle, instead of swinging back up.
    v.Run(2);
    EXPECT_GT(std::abs(v.Pitch()), Vehicle::kFallAngle);
    const auto r = Round(v);
    EXPECT_EQ(r.at("81"), "1");
    for (const char* pwm : {"11", "13", "14"})
        EXPECT_EQ(r.at(pwm), "0") << pwm;
    // The motors stay cut: the wheels coast to a stop and the counters settle.
    const auto left = r.at("15");
    // The counter was read after those two seconds of coasting. Its text must be the same five
    // seconds later, so even a slow creep of the wheel fails.
    v.Run(5);
    EXPECT_EQ(Round(v).at("15"), left);

    // Fixed gains and a stop: upright again, and it stays up.
    v.Apply(GetParam().Code, DefaultValue(GetParam().Code));
    ASSERT_EQ(v.Apply("A0", "0"), Vehicle::Outcome::Changed);
    EXPECT_FALSE(v.EmergencyStop());
    EXPECT_TRUE(StaysUpright(v, 30));
    EXPECT_EQ(Round(v).at("81"), "0");
}

INSTANTIATE_TEST_SUITE_P(BadGains, VehicleFalls,
                         ::testing::Values(BadGain{"B1", "0"}, BadGain{"B1", "-600"},
                                           BadGain{"B3", "0"}, BadGain{"C1", "-0.15"},
                                           BadGain{"B5", "0"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ within the suite. "C1" with "-0.15"
                             // becomes "C1_m0m15", while "B1" gives "B1_0" and "B1_m600".
                             std::string n = std::string(info.param.Code) + "_" + info.param.Value;
                             for (char& c : n)
                                 if (c == '-' || c == '.') c = 'm';
                             return n;
                         });

// The stop clears the emergency state even though the cause remains. With B1 still at 0 the
// vehicle must fall and set it again within the next 20 s.
TEST(Vehicle, StopWhileFallenWithBadGainsStandsItUpOnlyToFallAgain) {
    Vehicle v;
    v.Apply("B1", "0");
    v.Run(20);
    ASSERT_TRUE(v.EmergencyStop());
    v.Apply("A0", "0");
    EXPECT_FALSE(v.EmergencyStop());
    v.Run(20);
    EXPECT_TRUE(v.EmergencyStop());
}

TEST(Vehicle, TravelSpeedDrivesItForwardAndBackward) {
    for (const double speed : {50.0, -50.0, 140.0}) {
        SCOPED_TRACE(speed);
        Vehicle v;
        // The distance and both wheel counters are read before the command, so the checks below
        // compare changes and do not depend on starting values.
        const double wall = Value(v, "10");
        const double left = Value(v, "15"), right = Value(v, "16");
        v.Apply("A2", std::to_string(speed));
        // The band is 15 degrees here instead of the usual 5, because a balancing body has to lean
        // to speed up or brake.
        EXPECT_TRUE(StaysUpright(v, 3, 15));
        // The tolerance grows with the speed: 50 may come out between 37.5 and 62.5, and 140
        // between 105 and 175.
        EXPECT_NEAR(v.Speed(), speed, std::abs(speed) * 0.25);
        EXPECT_GT(v.X() * speed, 0); // it went the way it was told, along its heading
        EXPECT_LT(std::abs(v.Heading()), 2);
        // Averaging the two wheels cancels what a slight turn adds to one and takes from the
        // other. The product with the speed is positive when both have the same sign, so one check
        // serves forward and backward.
        const double counted = (Value(v, "15") - left + Value(v, "16") - right) / 2;
        EXPECT_GT(counted * speed, 0);
        // Of the three speeds, 50 alone passes this condition; -50 and 140 skip the distance
        // check.
        if (speed > 0 && std::abs(speed) < 100) {
            EXPECT_LT(Value(v, "10"), wall);
        }
        // A stop brings it back to standing.
        v.Apply("A0", "0");
        EXPECT_TRUE(StaysUpright(v, 5, 15));
        EXPECT_LT(std::abs(v.Speed()), 3);
    }
}

TEST(Vehicle, TurningSpinsItOnTheSpot) {
    Vehicle v;
    v.Apply("A3", "90");
    EXPECT_TRUE(StaysUpright(v, 3));
    EXPECT_NEAR(v.YawRate(), 90, 10);
    // The same rate is checked twice, once from the model and once as telemetry reports it under
    // code 06.
    EXPECT_NEAR(Value(v, "06"), 90, 10);
    EXPECT_LT(std::hypot(v.X(), v.Y()), 0.05);
    // Left turns make the right wheel run ahead of the left.
    EXPECT_GT(Value(v, "14"), Value(v, "13"));
    EXPECT_GT(Value(v, "16"), Value(v, "15"));
}

TEST(Vehicle, PatrolRoamsWithoutHittingAWall) {
    Vehicle v;
    v.Apply("A8", "1");
    // The starting values are extremes, so the first step replaces the nearest distance and any
    // movement raises the farthest.
    double nearest = 1e9, farthest = 0;
    for (int i = 0; i < 120 * 200; ++i) {
        v.Step();
        // Ends the test at the first fall, so the message gives the time of that fall.
        ASSERT_FALSE(v.EmergencyStop()) << "fell at " << i * Vehicle::kPeriod << " s";
        nearest = std::min(nearest, v.Distance());
        farthest = std::max(farthest, std::hypot(v.X(), v.Y()));
    }
    EXPECT_GT(farthest, 2); // it went places
    EXPECT_GT(nearest, 10); // and turned away before the walls
}

TEST(Vehicle, ChargeFallsSlowlyAndScalesWithTheBatteryCount) {
    Vehicle v;
    const double full = Value(v, "17");
    // The default is three batteries, so a full charge reads about 12.6.
    EXPECT_NEAR(full, 3 * 4.2, 0.05);
    v.Apply("A2", "100");
    v.Apply("A3", "120");
    v.Run(600);
    const double later = Value(v, "17");
    EXPECT_LT(later, full);
    EXPECT_GT(later, full * 0.8);
    v.Apply("F3", "6");
    // No time is run between the two readings, so the battery count is all that changed. Going
    // from 3 to 6 doubles the reading, while the charge used so far must carry over.
    EXPECT_NEAR(Value(v, "17"), later * 2, 0.02);
}

TEST(Vehicle, ReportsEveryParameterUnderItsBoxCode) {
    Vehicle v;
    std::vector<std::string> codes;
    for (const auto& t : v.ParameterTexts())
        codes.push_back(t.substr(0, 3));
    const std::vector<std::string> expected = {
        "21/", "22/", "23/", "28/", "29/", "31/", "32/", "33/", "34/", "35/", "36/", "41/", "42/",
        "43/", "44/", "45/", "46/", "51/", "52/", "53/", "54/", "55/", "56/", "91/", "92/", "93/"};
    EXPECT_EQ(codes, expected);
}

// The vehicle keeps its own list of codes; the console's table must name the same ones.
TEST(Vehicle, SpeaksTheCodesOfTheConsolesTable) {
    Vehicle v;
    std::vector<std::string> reported, tableTelemetry, tableParameters;
    for (const auto& t : v.TelemetryTexts())
        reported.push_back(t.substr(0, 2));
    // An entry without a command can only be reported, so it counts as telemetry; one with a
    // command is a parameter. Comparing vectors also ties the vehicle's order to the table's
    // order.
    for (const CodeDef& c : WireCodes())
        (c.Command.empty() ? tableTelemetry : tableParameters).emplace_back(c.Code);
    EXPECT_EQ(reported, tableTelemetry);
    reported.clear();
    for (const auto& t : v.ParameterTexts())
        reported.push_back(t.substr(0, 2));
    EXPECT_EQ(reported, tableParameters);
    for (const CodeDef& c : WireCodes()) {
        if (c.Command.empty()) continue;
        // The value 1 must be acceptable for every parameter in the table, so a new entry whose
        // range excludes 1 would fail here.
        EXPECT_EQ(v.Apply(c.Command, "1"), Vehicle::Outcome::Changed) << c.Command;
    }
}

struct Command {
    const char* Code;
    const char* Value;
    Vehicle::Outcome Outcome;
    const char* Report; // the parameter line afterwards, or nullptr
};

void PrintTo(const Command& c, std::ostream* os) {
    *os << c.Code << "/" << c.Value;
}

class VehicleCommand : public ::testing::TestWithParam<Command> {};

// Takes the parameter texts before and after one command and compares them line by line. A command
// that is rejected or unknown must leave the whole list as it was.
TEST_P(VehicleCommand, TakesTheValueOrLeavesTheParametersAlone) {
    const Command& c = GetParam();
    Vehicle v;
    const auto before = v.ParameterTexts();
    EXPECT_EQ(v.Apply(c.Code, c.Value), c.Outcome);
    const auto after = v.ParameterTexts();
    if (!c.Report) {
        EXPECT_EQ(after, before);
        return;
    }
    const std::string report = c.Report;
    bool found = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Lines are matched by code and slash, such as "22/". The rest must equal their earlier
        // text, which catches a command that also alters a neighbour.
        if (after[i].substr(0, 3) == report.substr(0, 3)) {
            EXPECT_EQ(after[i], report);
            found = true;
        } else {
            EXPECT_EQ(after[i], before[i]) << "changed as well";
        }
    }
    // Without this, an expected code that is missing from the report would go unnoticed.
    EXPECT_TRUE(found);
}

using O = Vehicle::Outcome;
// Finite numbers out of range are mostly limited: "1e9" for A2 becomes 200, and 1 for F2 becomes
// 5. A negative F1, "nan", "inf" and text with a tail are rejected. Codes are case-sensitive, and
// a report code such as "22" is no command.
INSTANTIATE_TEST_SUITE_P(
    Table, VehicleCommand,
    ::testing::Values(
        Command{"A1", "2.5", O::Changed, "21/2.5"}, Command{"A2", "14", O::Changed, "22/14"},
        Command{"A2", "14,5", O::Changed, "22/14.5"}, // a comma locale's fraction
        Command{"A2", "14.1000003814697", O::Changed, "22/14.1000003814697"},
        Command{"A2", " -28 ", O::Changed, "22/-28"}, // blanks around
        Command{"A2", "1e9", O::Changed, "22/200"},   // limited to its range
        Command{"A3", "-30", O::Changed, "23/-30"}, Command{"A8", "1", O::Changed, "28/1"},
        Command{"A9", "0", O::Changed, "29/0"}, Command{"B1", "650", O::Changed, "31/650"},
        Command{"B4", "2", O::Changed, "34/0.95"}, Command{"C2", "0.01", O::Changed, "42/0.01"},
        Command{"C6", "+1.5", O::Changed, "46/1.5"}, Command{"D1", "12", O::Changed, "51/12"},
        Command{"D6", "0.5", O::Changed, "56/0.5"}, Command{"F1", "9600", O::Changed, "91/9600"},
        Command{"F2", "200", O::Changed, "92/200"}, Command{"F2", "1", O::Changed, "92/5"},
        Command{"F3", "4", O::Changed, "93/4"}, Command{"F3", "0", O::Changed, "93/1"},
        Command{"B1", "abc", O::Rejected, nullptr}, Command{"B1", "", O::Rejected, nullptr},
        Command{"A2", "12abc", O::Rejected, nullptr}, Command{"A2", "nan", O::Rejected, nullptr},
        Command{"A2", "inf", O::Rejected, nullptr}, Command{"F1", "-5", O::Rejected, nullptr},
        Command{"A5", "1", O::Unknown, nullptr}, Command{"B7", "1", O::Unknown, nullptr},
        Command{"F4", "1", O::Unknown, nullptr}, Command{"Z1", "1", O::Unknown, nullptr},
        Command{"b1", "1", O::Unknown, nullptr}, Command{"22", "5", O::Unknown, nullptr}));

TEST(Vehicle, StopClearsDrivingAndPatrol) {
    Vehicle v;
    v.Apply("A2", "50");
    v.Apply("A3", "30");
    v.Apply("A8", "1");
    // The stop takes effect whatever its value is, so text that is no number must not get it
    // rejected.
    EXPECT_EQ(v.Apply("A0", "whatever"), Vehicle::Outcome::Changed);
    EXPECT_EQ(v.Params().TravelSpeed, 0);
    EXPECT_EQ(v.Params().Turning, 0);
    EXPECT_EQ(v.Params().Patrol, 0);
}

// Equal seeds must give identical texts, which makes a failing run repeatable. The third vehicle
// shows that the seed really reaches the telemetry.
TEST(Vehicle, SameSeedSameRun) {
    Vehicle a(7), b(7), c(8);
    a.Run(5);
    b.Run(5);
    c.Run(5);
    EXPECT_EQ(a.TelemetryTexts(), b.TelemetryTexts());
    EXPECT_NE(a.TelemetryTexts(), c.TelemetryTexts());
}

} // namespace
} // namespace poise::sim
