#pragma once
#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace poise::qt {

// The application icon, painted from the core's picture.
QIcon applicationIcon();

// The same picture at size x size pixels (an even size keeps it symmetric). Each block's edges
// are scaled and rounded to whole pixels, so every size keeps sharp edges and the 16 colours.
QImage applicationIconImage(int size);

// The same picture as an SVG document on a 32 x 32 grid, for the desktop's scalable icon.
QByteArray applicationIconSvg();

} // namespace poise::qt
