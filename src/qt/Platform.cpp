/*
 * Bridges Qt strings to code that works on UTF-16 views and code-page bytes: the title goes out as
 * a view and comes back as a QString, while the separator is reduced to a single byte.
 */
#include "qt/Platform.h"

#include "Application.h"
#include "qt/TextCodec.h"

namespace poise::qt {

QString applicationTitle(QStringView programFilePath) {
#ifdef Q_OS_WIN
    constexpr std::u16string_view separators = u"\\/";
#else
    constexpr std::u16string_view separators = u"/";
#endif
    const std::u16string_view path(reinterpret_cast<const char16_t*>(programFilePath.utf16()),
                                   static_cast<std::size_t>(programFilePath.size()));
    const std::u16string title = ApplicationTitle(path, separators, [](std::u16string_view s) {
        const QString lower =
            QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toLower();
        return std::u16string(reinterpret_cast<const char16_t*>(lower.utf16()),
                              static_cast<std::size_t>(lower.size()));
    });
    return QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size()));
}

char decimalSeparator(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.isEmpty()) return '.';
    const Text bytes = fromDisplay(point.left(1));
    // A separator that encodes to more than one byte, such as U+066B with its two bytes in UTF-8,
    // becomes ".", since a char holds only one.
    return bytes.size() == 1 ? bytes[0] : '.';
}

} // namespace poise::qt
