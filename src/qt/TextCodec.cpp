#include "qt/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace poise::qt {

// Stateless: a text ends where it ends, so an incomplete sequence at its end shows as what it
// is rather than waiting, unseen, for bytes that never come.
constexpr auto kWhole = QStringConverter::Flag::Stateless;

QString toDisplay(const Text& bytes) {
    QStringDecoder decoder(QStringConverter::System, kWhole);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text fromDisplay(const QString& text) {
    QStringEncoder encoder(QStringConverter::System, kWhole);
    const QByteArray bytes = encoder.encode(text);
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace poise::qt
