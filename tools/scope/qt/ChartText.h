#pragma once
// How the charts write the numbers on their axes.
#include <QString>

#include <algorithm>
#include <cmath>

namespace poise::scope {

// Digits after the point that tell ticks `step` apart.
inline int DecimalsFor(double step) {
    return step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

inline QString Number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

} // namespace poise::scope
