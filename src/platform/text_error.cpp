/*
 * Keeps an error's text beside the encoded bytes given to std::runtime_error, and turns a caught
 * exception back into text by its type, so a TextError loses nothing.
 */
#include "platform/text_error.h"

#include "common/name_text.h"

#include <new>

const QString TextError::OUT_OF_MEMORY = QStringLiteral("Out of memory");

TextError::TextError(const QString& message)
    : std::runtime_error(fsops::encode_text(message).toStdString())
    , m_message(message)
{
}

QString TextError::message_of(const std::exception& error)
{
    if (const auto* text_error = dynamic_cast<const TextError*>(&error))
        return text_error->message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return OUT_OF_MEMORY;
    return fsops::decode(QByteArray(error.what()));
}
