#pragma once
// The ground every mail browser of the program stands on (reading pane, viewers, editor, feed
// page, print page): one off-the-record WebEngine profile with the `vexo-mail:` scheme of our own
// pages, and what must happen before the QApplication is made.

class QWebEngineProfile;

namespace vexo {

class MailPageScheme;

// Call once before the QApplication exists (the program block, the test main): registers the
// `vexo-mail:` scheme with the engine and, when running as root, turns off the engine's sandbox
// (which refuses to start as root).
void PrepareMailBrowsers();

// The profile of every mail browser: off the record (nothing is written to the disk: no cache,
// no cookies, no history), no downloads, the `vexo-mail:` handler installed. Made at first use;
// it lives as long as the application.
QWebEngineProfile* MailBrowserProfile();
// The handler of the `vexo-mail:` scheme in that profile.
MailPageScheme& MailPages();

}  // namespace vexo
