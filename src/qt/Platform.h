#pragma once
// What the window takes from the desktop: the application title and the user's number format.
#include <QLocale>
#include <QString>
#include <QStringView>

namespace poise::qt {

// The program file's name after the last path separator, cut before its first ".", with every
// character after the first in lower case: "/opt/bin/POISE.x86" gives "Poise".
QString applicationTitle(QStringView programFilePath);

// The locale's decimal separator as one byte of the code page; "." when it is not one byte.
char decimalSeparator(const QLocale& locale);

} // namespace poise::qt
