/*
 * Stages a shell script as a program on PATH and exchanges data with it only through files in a
 * temporary answers folder. The setters write what a run is to give back, the script leaves its
 * count, text, arguments and delay process id beside them, and the query methods read those. An
 * answer must be in place before the run reaches it. Both classes change PATH for the whole
 * process and later put back the value they saved, so overlapping objects must be destroyed in
 * reverse order.
 */
#include "fake_powershell.h"

#include <QDir>
#include <QFile>

namespace {

// The first matching pattern decides, so a script with both Get-PnpDevice and ConvertTo-Json
// counts as discovery. The run takes its number n before any delay, and pick prefers that run's
// file: a second copy uses copy.2.out if it exists, else copy.out. The sleep runs in the
// background so that its process id can be written down while the shell waits. Files are copied
// before output is printed, so a caller reading the output can already look for them.
const char* const SCRIPT = R"SH(#!/bin/sh
dir='@ANSWERS@'
script="$3"
case "$script" in
  *Get-PnpDevice*) kind=discovery ;;
  *ConvertTo-Json*) kind=listing ;;
  *"Timeout waiting for thumbnail file copy."*) kind=thumbnail ;;
  *"Timeout or error waiting for file copy to complete."*) kind=copy ;;
  *) kind=unknown ;;
esac
mkdir "$dir/$kind.lock" 2>/dev/null || { sleep 0.05; mkdir "$dir/$kind.lock" 2>/dev/null; }
n=$(( $(cat "$dir/$kind.count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/$kind.count"
rmdir "$dir/$kind.lock" 2>/dev/null
printf '%s' "$script" > "$dir/$kind.$n.script"
printf '%s\n' "$#" "$1" "$2" > "$dir/$kind.$n.args"
pick() {
  if [ -e "$dir/$kind.$n.$1" ]; then echo "$dir/$kind.$n.$1"
  elif [ -e "$dir/$kind.$1" ]; then echo "$dir/$kind.$1"; fi
}
f=$(pick delay)
if [ -n "$f" ]; then
  sleep "$(cat "$f")" &
  echo $! > "$dir/$kind.$n.delaypid"
  wait
fi
dest=$(printf '%s\n' "$script" | sed -n 's/^ *\$destination = \$shell\.NameSpace("\(.*\)")$/\1/p' | head -n 1)
f=$(pick files)
if [ -n "$f" ] && [ -n "$dest" ]; then cp -R "$f"/. "$dest"/; fi
f=$(pick err)
if [ -n "$f" ]; then cat "$f" >&2; fi
f=$(pick out)
if [ -n "$f" ]; then
  if grep -q '@DEST@' "$f"; then sed "s|@DEST@|$dest|g" "$f"; else cat "$f"; fi
fi
f=$(pick exit)
if [ -n "$f" ]; then exit "$(cat "$f")"; fi
exit 0
)SH";

// Gives ".out" for call 0 and ".2.out" for call 2. The shell's pick builds the same names, so both
// must change together.
QString suffix(int call, const QString& what)
{
    return (call > 0 ? QLatin1Char('.') + QString::number(call) : QString()) + QLatin1Char('.') + what;
}

} // namespace

FakePowershell::FakePowershell()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("answers"));
    QByteArray text(SCRIPT);
    text.replace("@ANSWERS@", QFile::encodeName(m_dir.path() + QStringLiteral("/answers")));
    const QString program = bin_dir() + QStringLiteral("/powershell");
    write(program, text);
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_previous_path = qgetenv("PATH");
    // Goes in front of the old PATH instead of replacing it, because the script itself needs cat,
    // sed and mkdir from there.
    qputenv("PATH", QFile::encodeName(bin_dir()) + ':' + m_previous_path);
}

FakePowershell::~FakePowershell()
{
    qputenv("PATH", m_previous_path);
}

QString FakePowershell::bin_dir() const
{
    return m_dir.path() + QStringLiteral("/bin");
}

QString FakePowershell::file(const QString& kind, int call, const QString& what) const
{
    return m_dir.path() + QStringLiteral("/answers/") + kind + suffix(call, what);
}

void FakePowershell::write(const QString& path, const QByteArray& bytes) const
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("fake powershell: cannot write %s", qPrintable(path));
    out.write(bytes);
}

void FakePowershell::answer(const QString& kind, const QByteArray& out, int call)
{
    write(file(kind, call, QStringLiteral("out")), out);
}

void FakePowershell::error_text(const QString& kind, const QByteArray& err, int call)
{
    write(file(kind, call, QStringLiteral("err")), err);
}

void FakePowershell::exit_code(const QString& kind, int code, int call)
{
    write(file(kind, call, QStringLiteral("exit")), QByteArray::number(code));
}

void FakePowershell::delay(const QString& kind, int seconds, int call)
{
    write(file(kind, call, QStringLiteral("delay")), QByteArray::number(seconds));
}

void FakePowershell::copied_file(const QString& kind, const QString& name, const QByteArray& content, int call)
{
    // Repeated calls with the same kind and number gather their files in one folder. A folder for
    // a single call is used instead of the kind's folder, not in addition to it.
    const QString folder = file(kind, call, QStringLiteral("files"));
    QDir().mkpath(folder);
    write(folder + QLatin1Char('/') + name, content);
}

int FakePowershell::calls(const QString& kind) const
{
    // The script writes the count before its delay, so this includes runs still in progress. No
    // file means no run yet.
    QFile count(m_dir.path() + QStringLiteral("/answers/") + kind + QStringLiteral(".count"));
    if (!count.open(QIODevice::ReadOnly))
        return 0;
    return count.readAll().trimmed().toInt();
}

QString FakePowershell::script(const QString& kind, int call) const
{
    QFile in(file(kind, call, QStringLiteral("script")));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(in.readAll());
}

// The list begins with the number of arguments, script included, followed by the first two:
// "powershell -A -B script" gives "3", "-A", "-B". Empty arguments are dropped.
QStringList FakePowershell::leading_arguments(const QString& kind, int call) const
{
    QFile in(file(kind, call, QStringLiteral("args")));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Returns 0 until the run has started its delay, so a caller may have to poll.
qint64 FakePowershell::delay_pid(const QString& kind, int call) const
{
    QFile in(file(kind, call, QStringLiteral("delaypid")));
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    return in.readAll().trimmed().toLongLong();
}

EmptyPath::EmptyPath()
{
    m_previous_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.path()));
}

EmptyPath::~EmptyPath()
{
    qputenv("PATH", m_previous_path);
}
