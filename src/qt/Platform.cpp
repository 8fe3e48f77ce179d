#include "qt/Platform.h"

#include "qt/TextCodec.h"

#include <algorithm>

namespace poise::qt {

QString applicationTitle(QStringView programFilePath) {
    qsizetype cut = programFilePath.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    cut = std::max(cut, programFilePath.lastIndexOf(u'\\'));
#endif
    QStringView name = programFilePath.mid(cut + 1);
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) name = name.left(dot);
    if (name.isEmpty()) return {};
    const qsizetype first = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first).toString() + name.mid(first).toString().toLower();
}

char decimalSeparator(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.isEmpty()) return '.';
    const Text bytes = fromDisplay(point.left(1));
    return bytes.size() == 1 ? bytes[0] : '.';
}

} // namespace poise::qt
