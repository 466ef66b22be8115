/*
 * Decodes strictly as UTF-8 first and falls back to Latin-1 on an error; the stateless decoder
 * also counts a cut-off last character as one.
 */
#include "midi_text.hpp"

#include <QStringDecoder>

namespace tf::app {

QString decodeMidiText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

} // namespace tf::app
