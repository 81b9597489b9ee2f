#pragma once
// Network state, system error texts, link canonicalisation and the check log.

#include <QByteArray>
#include <QString>

namespace vexo {

struct AppState;

// False only when the system reports that no network is reachable; when the state is unknown
// (no backend, no application object, a worker thread before the state was known) it answers
// true. Never throws.
bool IsInternetConnected();

// The system's message text for an error number (errno by default); empty for 0.
QString GetLastErrorText(int error);
QString GetLastErrorText();

// Every valid "%XX" decoded once; nothing else changed and nothing encoded; the result ends at
// the first NUL (a decoded "%00" too).
QByteArray DecodeUrl(const QByteArray& url);

// The link with unsafe characters escaped as "%XX" (control characters, blank, '"', '<', '>',
// '\\', '^', '`', '{', '|', '}', DEL and every byte above 127); existing escapes stay as they
// are; the result ends at the first NUL.
QByteArray CanonicalizeLinkUrl(const QByteArray& url);

// Appends "time: text" as one UTF-8 line to the check log and hands the bare text to the status
// bar (AppState::onLogText). Any thread may call it.
void AddLog(const QString& text);
void AddLog(AppState& app, const QString& text);

}  // namespace vexo
