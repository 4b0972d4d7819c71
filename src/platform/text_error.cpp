#include "platform/text_error.h"

#include "common/name_text.h"

TextError::TextError(const QString& message)
    : std::runtime_error(fsops::encode_text(message).toStdString())
    , m_message(message)
{
}

QString TextError::message_of(const std::exception& error)
{
    if (const auto* text_error = dynamic_cast<const TextError*>(&error))
        return text_error->message();
    return fsops::decode(QByteArray(error.what()));
}
