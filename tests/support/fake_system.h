#pragma once

#include "common/name_text.h"
#include "platform/operating_system.h"
#include "platform/service.h"
#include "platform/system_facts.h"
#include "platform/system_tools.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// Stands in for the machine's tools while it lives: each command line (the
// words joined by blanks) gets the answer the test gave it; any other line
// is a tool that is not installed. Every run is recorded.
class FakeSystemTools final : public platform::SystemTools {
public:
    QList<QStringList> calls;

    void answer(const QString& line, const QString& out, const QString& err = QString(), int exit_code = 0)
    {
        m_answers.insert(line, Answer{platform::ToolOutput{out, err, exit_code}, std::nullopt, QString()});
    }

    void fail(const QString& line, platform::ToolError::Kind kind, const QString& description)
    {
        m_answers.insert(line, Answer{platform::ToolOutput{}, kind, description});
    }

    platform::ToolOutput run(const QStringList& argv) override
    {
        calls.append(argv);
        const auto found = m_answers.constFind(argv.join(QLatin1Char(' ')));
        if (found == m_answers.constEnd())
            throw platform::ToolError(platform::ToolError::Kind::NotFound, argv.value(0) + ": not installed");
        if (found->error)
            throw platform::ToolError(*found->error, found->description);
        return found->output;
    }

private:
    struct Answer {
        platform::ToolOutput output;
        std::optional<platform::ToolError::Kind> error;
        QString description;
    };
    QHash<QString, Answer> m_answers;
    platform::ScopedOverride<platform::SystemTools> m_in_place{*this};
};

// Stands in for the machine's facts and the operating system's name while
// it lives. Facts left unset fail with `error_text`; volumes come from
// `volume` (the real volume when unset).
class FakeSystemFacts final : public platform::SystemFacts {
public:
    QString os = QStringLiteral("Linux");
    std::optional<quint64> milliseconds;
    std::optional<quint32> drive_mask;
    std::function<platform::VolumeSpace(const QString&)> volume;
    std::optional<QString> login;
    QString error_text = QStringLiteral("fake failure");

    quint64 milliseconds_since_boot() const override
    {
        if (!milliseconds)
            throw platform::FactError(error_text);
        return *milliseconds;
    }

    std::optional<quint32> logical_drive_mask() const override { return drive_mask; }

    platform::VolumeSpace volume_space(const QByteArray& path) const override
    {
        return volume ? volume(fsops::decode(path)) : platform::SystemFacts::native().volume_space(path);
    }

    QString login_name() const override
    {
        if (!login)
            throw platform::FactError(error_text);
        return *login;
    }

private:
    class NamedSystem final : public platform::OperatingSystem {
    public:
        explicit NamedSystem(const FakeSystemFacts& facts)
            : m_facts(facts)
        {
        }
        QString name() const override { return m_facts.os; }

    private:
        const FakeSystemFacts& m_facts;
    };

    NamedSystem m_system{*this};
    platform::ScopedOverride<platform::SystemFacts> m_in_place{*this};
    platform::ScopedOverride<platform::OperatingSystem> m_system_in_place{m_system};
};
