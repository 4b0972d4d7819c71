#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>

// Puts a numeric locale that writes a comma before the decimals (German's)
// in force for its lifetime, as a user's environment does through the
// application object. The locale is compiled into a folder of its own, so
// the machine need not have it generated; `active` says whether that
// worked (it needs localedef and the locale sources).
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        if (!m_dir.isValid())
            return;
        const QString source = m_dir.filePath(QStringLiteral("comma.src"));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n");
        file.close();
        // -c: the other categories are left out on purpose, and localedef
        // warns about each of them.
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), source,
                                                      QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                      m_dir.filePath(QStringLiteral("comma.UTF-8"))});
        localedef.waitForFinished(30000);
        m_changed = true;
        m_old_locpath = qgetenv("LOCPATH");
        m_had_locpath = qEnvironmentVariableIsSet("LOCPATH");
        qputenv("LOCPATH", QFile::encodeName(m_dir.path()));
        m_old_numeric = std::setlocale(LC_NUMERIC, nullptr);
        m_active = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale()
    {
        if (!m_changed)
            return;
        std::setlocale(LC_NUMERIC, m_old_numeric.constData());
        if (m_had_locpath)
            qputenv("LOCPATH", m_old_locpath);
        else
            qunsetenv("LOCPATH");
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    QTemporaryDir m_dir;
    QByteArray m_old_locpath;
    bool m_had_locpath = false;
    QByteArray m_old_numeric = "C";
    bool m_changed = false;
    bool m_active = false;
};
