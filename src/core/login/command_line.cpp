/*
 * Turns command-line arguments into requests on a CommandLineTargets: .eml files to view and a
 * mailto link to open. HandleCommandLine serves the program's own start,
 * ReceiveHandedOverCommandLine the text that another copy passes on. Both test files one argument
 * at a time but search for the link in the joined text, so a link that was split at blanks is
 * whole again.
 */
#include "core/login/command_line.h"

#include "core/base/linefile.h"
#include "core/login/paths.h"
#include "core/state/app_state.h"

#include <QFileInfo>

namespace vexo {

QString AppendCommandLineText(const QString& commandLineText, const QStringList& arguments)
{
    QString text = commandLineText;
    // Index 0 is the program's path. With an empty start text, "prog", "-m", "mailto:x" gives "-m
    // mailto:x".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += arguments.at(i);
    }
    return text;
}

QString ExtractMailtoPart(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1String("mailto"), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : text.mid(at);
}

void HandleCommandLine(AppState& app, const QStringList& arguments, quint64 instanceHandle,
                       CommandLineTargets& targets)
{
    WriteFileAtomic(DataRootFile(app.dataRoot, QStringLiteral("VHandle.dat")),
                    QByteArray::number(instanceHandle));
    // exchange sets the flag and returns its old value in one step, so just one call gets past
    // this point even if two overlap.
    if (app.commandLineHandled.exchange(true))
        return;
    app.commandLineText = AppendCommandLineText(app.commandLineText, arguments);
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isFile() && argument.toLower().endsWith(QLatin1String(".eml")))
            targets.openMailInViewer(info.absoluteFilePath());
    }
    const QString link = ExtractMailtoPart(app.commandLineText);
    if (!link.isEmpty()) {
        app.commandLineText = link;
        targets.openMailtoLink(link);
    }
}

QStringList AbsoluteFileArguments(const QStringList& arguments)
{
    QStringList out;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        // Relative paths resolve against the current folder of this process, so this has to run in
        // the copy that received the arguments.
        out.append(!argument.isEmpty() && info.isRelative() && info.isFile() ? info.absoluteFilePath() : argument);
    }
    return out;
}

void ReceiveHandedOverCommandLine(quint32 argumentCount, const QString& text, CommandLineTargets& targets)
{
    QStringList lines;
    // A single argument stays whole even if it contains a line break.
    if (argumentCount == 1) {
        lines.append(text);
    } else {
        for (const QByteArray& line : SplitLines(text.toUtf8()))
            lines.append(QString::fromUtf8(line));
    }
    QString joined;
    // With one line this loop adds nothing, so no link can come from it, though the line can still
    // open as a mail file below.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (i > 1)
            joined += QLatin1Char(' ');
        joined += lines.at(i);
    }
    for (const QString& line : lines) {
        const QFileInfo info(line);
        if (!line.isEmpty() && info.isFile() && line.toLower().endsWith(QLatin1String(".eml")))
            targets.openMailInViewer(info.absoluteFilePath());
    }
    const QString link = ExtractMailtoPart(joined);
    if (!link.isEmpty())
        targets.openHandedOverMailtoLink(link);
}

}  // namespace vexo
