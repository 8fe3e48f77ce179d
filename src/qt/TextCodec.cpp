#include "qt/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace poise::qt {

QString toDisplay(const Text& bytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text fromDisplay(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace poise::qt
