#pragma once
// What the charts share: the colours they draw in and how they write the numbers on their axes.
#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace poise::scope {

// The colours lines are given in turn (a strip's channels, the overlay's runs).
inline QColor LineColour(std::size_t i) {
    static const QColor palette[] = {
        QColor(31, 119, 180), QColor(214, 39, 40),   QColor(44, 160, 44),   QColor(148, 103, 189),
        QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34)};
    return palette[i % std::size(palette)];
}

// A console command's marker, on the strips and at the overlay's time 0.
inline QColor MarkerColour() {
    return QColor(230, 120, 0);
}

// Digits after the point that tell ticks `step` apart.
inline int DecimalsFor(double step) {
    return step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

inline QString Number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

} // namespace poise::scope
