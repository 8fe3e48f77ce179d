#pragma once
#include <QIcon>

namespace poise::qt {

// The application icon, painted from the core's picture.
QIcon applicationIcon();

} // namespace poise::qt
