#pragma once
// What the benchmarks of the windows share: the offscreen application, CPU clocks and
// percentiles.
#include "Figures.h"

#include <QApplication>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace poise::bench {

// The one application of the process, on Qt's offscreen platform; `name` is its argv[0].
inline QApplication& App(const char* name) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline double CpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace poise::bench
