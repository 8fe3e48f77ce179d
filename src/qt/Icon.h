#pragma once
#include <QIcon>

namespace poise::qt {

// The application icon: one 32 x 32 picture in the 16 standard colours, drawn here rather than
// stored, of the vehicle seen from the front.
QIcon applicationIcon();

} // namespace poise::qt
