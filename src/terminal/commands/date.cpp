/*
 * Prints the current time in a default layout or in the strftime format given after a plus sign.
 * execute reads the clock, breaks the time down as UTC or local time, and hands it to format_time.
 * That method fills in the microseconds itself and leaves the remaining directives to the C
 * library under the C locale.
 */
#include "terminal/commands/date.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <QByteArray>

#include <clocale>
#include <locale.h>
#include <sys/time.h>
#include <time.h>

namespace {

const QString COMMAND_NAME = QStringLiteral("date");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Print or set the system date and time");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [+FORMAT]"), DESCRIPTION, {
        QStringLiteral("  -u, --utc, --universal  print or set Coordinated Universal Time (UTC)"),
        QStringLiteral("  --version               output version information and exit"),
        QStringLiteral("  --help                  display this help and exit"),
    });
}

// The C locale, so names of days and months do not follow the user's
// language (the application sets the locale from the environment).
locale_t c_locale()
{
    // Created on the first call and kept for the life of the process, so repeated formatting does
    // not allocate a locale each time.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// "%f" (microseconds, six digits) put in before the C library sees the
// format; "%%" stays as it is so "%%f" remains a literal "%f".
QString with_microseconds(const QString& format, long microseconds)
{
    QString result;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A percent sign is handled together with the character after it, which keeps the pairs in
        // step. One at the very end of the format has no partner and is copied as it is.
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('f')) {
                // Padding keeps the fraction's place value: 1234 microseconds become "001234". The
                // digits hold no percent sign, so strftime leaves them alone.
                result += QString::number(microseconds).rightJustified(6, QLatin1Char('0'));
                ++i;
                continue;
            }
            result += c;
            result += next;
            ++i;
            continue;
        }
        result += c;
    }
    return result;
}

} // namespace

DateCommand::DateCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

QString DateCommand::format_time(const std::tm& when, long microseconds, const QString& format)
{
    // The pattern goes to strftime as a C string, which would end at the first null character and
    // silently lose the rest.
    if (format.contains(QChar(u'\0')))
        throw CommandError(QStringLiteral("embedded null character"));
    const QByteArray pattern = with_microseconds(format, microseconds).toUtf8();
    if (pattern.isEmpty())
        return QString();
    // A result of 0 characters means either an empty text or a buffer too
    // small; grow it a few times before taking the result as empty.
    QByteArray buffer(256 + pattern.size() * 4, Qt::Uninitialized);
    // Each round makes the buffer four times larger. A two-byte pattern starts with 264 bytes and
    // has 270336 on the sixth and last try; after that the result is taken as empty.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const size_t length =
            ::strftime_l(buffer.data(), size_t(buffer.size()), pattern.constData(), &when, c_locale());
        if (length > 0)
            return QString::fromUtf8(buffer.constData(), qsizetype(length));
        buffer.resize(buffer.size() * 4);
    }
    return QString();
}

void DateCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    const bool use_utc = args.contains(QStringLiteral("-u")) || args.contains(QStringLiteral("--utc"))
        || args.contains(QStringLiteral("--universal"));
    QString format_str;
    for (const QString& word : args) {
        if (word.startsWith(QLatin1Char('+'))) {
            // The first word with a plus sign supplies the format and later ones are ignored. A
            // lone "+" leaves it empty, which selects the default layout.
            format_str = word.mid(1);
            break;
        }
    }

    // The clock is read once.
    timeval clock {};
    ::gettimeofday(&clock, nullptr);
    const time_t seconds = clock.tv_sec;
    std::tm now {};
    // tzset runs before the conversion because POSIX does not require localtime_r to load the time
    // zone, and the tzname and daylight globals read below depend on it.
    QString tz_name;
    ::tzset();
    if (use_utc) {
        ::gmtime_r(&seconds, &now);
        // Makes %Z in a user's format print "UTC", matching the default layout, where the C
        // library may have set "GMT".
        now.tm_zone = "UTC";
        tz_name = QStringLiteral("UTC");
    } else {
        ::localtime_r(&seconds, &now);
        // tzname holds the standard name at 0 and the daylight saving name at 1. tm_isdst is
        // negative when unknown, so just a positive value selects the second.
        const bool in_daylight_saving = ::daylight != 0 && now.tm_isdst > 0;
        tz_name = QString::fromLocal8Bit(::tzname[in_daylight_saving ? 1 : 0]);
    }

    if (!format_str.isEmpty()) {
        try {
            session.print_line(format_time(now, long(clock.tv_usec), format_str));
        } catch (const CommandError& error) {
            session.print_line(QStringLiteral("date: invalid format: ") + error.text());
        }
        return;
    }
    // The zone name stands between the time and the year. It is joined on outside the format, so
    // its characters are not read as directives.
    session.print_line(format_time(now, 0, QStringLiteral("%a %b %d %H:%M:%S")) + QLatin1Char(' ') + tz_name
                       + QLatin1Char(' ') + format_time(now, 0, QStringLiteral("%Y")));
}
