/*
 * Moves mail account settings between the stored TMailAccount and the text boxes and switches of
 * AccountForm. FillAccountForm loads the form, the Set functions adjust fields that depend on one
 * another, and ControlStatesFor derives which controls are usable. ValidateAccountForm should run
 * before ReadAccountForm, which writes the account back and silently keeps old numbers where a
 * text does not parse. The account name, folders and signature are stored as UTF-8, the other
 * texts in the single-byte code page.
 */
#include "transport/account/account_form.h"

#include "core/charset/charset.h"
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/texts/language_texts.h"

#include <optional>

namespace vexo {

namespace {

const QChar kBackslash = QLatin1Char('\\');

// Spaces around the number are ignored; the result is empty when ParseDecimal32 does not accept
// the text.
std::optional<int> WholeNumber(const QString& text)
{
    return ParseDecimal32(text.trimmed().toLatin1());
}

// The text can be stored in the single-byte code page without loss: it reads back as typed (the
// encoder puts a substitute for a character it lacks without telling).
bool RepresentableInAnsi(const QString& text)
{
    return AnsiToUnicode(UnicodeToAnsi(text)) == text;
}

// Drops one leading backslash: "\Inbox\" becomes "Inbox\". A lone "\" stays, so the result is
// never empty unless the text was.
QString ShownFolder(const QString& text)
{
    return text.size() > 1 && text.startsWith(kBackslash) ? text.mid(1) : text;
}

}  // namespace

QStringList SslModeTexts()
{
    return {QStringLiteral("No SSL"), QStringLiteral("SSL v2.0"), QStringLiteral("SSL v2.3"),
            QStringLiteral("SSL v3.0"), QStringLiteral("TSL v1.0")};
}

QStringList ProtocolTexts()
{
    return {QStringLiteral("POP3"), QStringLiteral("IMAP"), QStringLiteral("WebDav")};
}

// The order must match DefaultFolderNames(), since both lists are walked with the same index. The
// pointers lead into this form and must not outlive it.
QList<QString*> AccountForm::folderBoxes()
{
    return {&incomingFolder, &sentFolder, &deletedFolder, &toSendFolder, &tempFolder, &spamFolder};
}

AccountForm NewAccountForm()
{
    return AccountForm{};
}

// Adds the closing backslash before removing a leading one: "\Mail" becomes "\Mail\" and then
// "Mail\". An empty text stays empty.
QString StoredFolderPath(const QString& text)
{
    QString path = text;
    if (!path.isEmpty() && !path.endsWith(kBackslash))
        path += kBackslash;
    return ShownFolder(path);
}

// Overwrites the form's fields except rootFolder, which the account does not hold.
void FillAccountForm(const TMailAccount& a, AccountForm& f)
{
    f.accountName = QString::fromUtf8(a.AccountName);
    f.displayName = AnsiToUnicode(a.DisplayName);
    f.mailAddress = AnsiToUnicode(a.MailAddress);
    f.autoCheck = a.AutoCheck;
    f.previewHeader = a.PreviewHeader;
    f.leaveOnServer = a.LeaveOnServer;
    f.deleteWhenDeleted = a.DeleteWhenDeleted;
    // -1 in the account means that mails are not deleted by age. The box then shows "-1", but
    // ControlStatesFor() disables it while the switch is off.
    f.deleteAfterDaysOn = a.DeleteAfterDays != -1;
    f.deleteAfterDays = QString::number(a.DeleteAfterDays);
    f.login = AnsiToUnicode(a.Login);
    f.password = AnsiToUnicode(a.Password);
    f.apop = a.Apop;
    f.savePassword = a.SavePassword;
    f.smtpAuth = a.SmtpAuth;
    f.smtpLogin = AnsiToUnicode(a.SmtpLogin);
    f.smtpPassword = AnsiToUnicode(a.SmtpPassword);
    f.protocol = a.Protocol;
    f.incomingHost = AnsiToUnicode(a.IncomingHost);
    // The account has one host field for all protocols, so both boxes start with it;
    // ReadAccountForm() stores the box that fits the protocol.
    f.webDavHost = f.incomingHost;
    f.incomingPort = QString::number(a.IncomingPort);
    // A stored mode out of range leaves the form's present mode, so the form never takes an index
    // without an entry.
    if (a.IncomingSsl >= 0 && a.IncomingSsl < kSslModeCount)
        f.incomingSsl = a.IncomingSsl;
    f.smtpHost = AnsiToUnicode(a.SmtpHost);
    f.smtpPort = QString::number(a.SmtpPort);
    if (a.SmtpSsl >= 0 && a.SmtpSsl < kSslModeCount)
        f.smtpSsl = a.SmtpSsl;
    f.timeOut = QString::number(a.TimeOut);
    f.incomingFolder = QString::fromUtf8(a.IncomingFolder);
    f.sentFolder = QString::fromUtf8(a.SentFolder);
    f.deletedFolder = QString::fromUtf8(a.DeletedFolder);
    f.toSendFolder = QString::fromUtf8(a.ToSendFolder);
    f.tempFolder = QString::fromUtf8(a.TempFolder);
    f.spamFolder = QString::fromUtf8(a.SpamFolder);
    QStringList lines;
    for (const QByteArray& line : a.Signature)
        lines << QString::fromUtf8(line);
    f.signature = lines.join(QLatin1Char('\n'));
}

// Any protocol other than IMAP gets the POP3 ports, and any mode other than 0 counts as SSL: IMAP
// with mode 2 gives 993, POP3 with mode 0 gives 110.
QString DefaultIncomingPort(int protocol, int incomingSsl)
{
    const bool ssl = incomingSsl != 0;
    if (protocol == kProtocolImap)
        return ssl ? QStringLiteral("993") : QStringLiteral("143");
    return ssl ? QStringLiteral("995") : QStringLiteral("110");
}

QString DefaultSmtpPort(int smtpSsl)
{
    return smtpSsl != 0 ? QStringLiteral("465") : QStringLiteral("25");
}

// Replaces the port, even a typed one, when changing to POP3 or IMAP; WebDav leaves it as it is.
void SetAccountProtocol(AccountForm& form, int protocol)
{
    form.protocol = protocol;
    if (protocol == kProtocolPop3 || protocol == kProtocolImap)
        form.incomingPort = DefaultIncomingPort(protocol, form.incomingSsl);
}

// The port follows the mode each time, so a port of the user's own must be entered after the mode
// is chosen.
void SetIncomingSsl(AccountForm& form, int mode)
{
    form.incomingSsl = mode;
    form.incomingPort = DefaultIncomingPort(form.protocol, mode);
}

void SetSmtpSsl(AccountForm& form, int mode)
{
    form.smtpSsl = mode;
    form.smtpPort = DefaultSmtpPort(mode);
}

// Depends on the form alone, so it can be called again after each change. The day count needs both
// its switch and leaveOnServer, and the SMTP password needs both savePassword and smtpAuth. WebDav
// shows its own host box in place of the mail server controls.
AccountControlStates ControlStatesFor(const AccountForm& f)
{
    AccountControlStates s;
    s.deleteWhenDeletedEnabled = f.leaveOnServer;
    s.deleteAfterDaysSwitchEnabled = f.leaveOnServer;
    s.deleteAfterDaysEnabled = f.leaveOnServer && f.deleteAfterDaysOn;
    s.passwordEnabled = f.savePassword;
    s.smtpLoginEnabled = f.smtpAuth;
    s.smtpPasswordEnabled = f.savePassword && f.smtpAuth;
    const bool web = f.protocol == kProtocolWebDav;
    s.apopEnabled = !web;
    s.smtpAuthEnabled = !web;
    s.previewHeaderEnabled = !web;
    s.webDavHostShown = web;
    s.mailServerControlsShown = !web;
    return s;
}

QStringList DefaultFolderNames(const AppState& app)
{
    QStringList names;
    // Five names come from the language texts and the sixth is fixed, which makes one for each
    // folder box.
    for (int line = 604; line <= 608; ++line) {
        // A language file that leaves the line empty keeps the English name.
        const QString text = LanguageText(app, line);
        names << (text.isEmpty() ? BuiltInEnglishLine(line) : text);
    }
    names << QStringLiteral("Spam\\");
    return names;
}

void SetRootFolder(AccountForm& form, const QString& root, const AppState& app)
{
    form.rootFolder = root;
    // Avoids a doubled or a leading backslash: root "Mail" gives "Mail\Spam\", "Mail\" gives the
    // same, and an empty root gives "Spam\".
    const QString separator = root.isEmpty() || root.endsWith(kBackslash) ? QString() : QString(kBackslash);
    const QStringList names = DefaultFolderNames(app);
    const QList<QString*> boxes = form.folderBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        *boxes[i] = root + separator + names[i];
}

// Fills only the boxes that are empty and leaves typed paths alone, unlike SetRootFolder(), which
// overwrites all six.
void FillEmptyFolderBoxes(AccountForm& form, const AppState& app)
{
    const QStringList names = DefaultFolderNames(app);
    const QList<QString*> boxes = form.folderBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isEmpty())
            *boxes[i] = names[i];
}

// The comparison is exact, and an empty name passes; ReadAccountForm() is what refuses that.
bool IsAllowedAccountName(const QString& name)
{
    return name != QLatin1String("0") && name != QLatin1String(kNoAccountName)
        && !name.contains(QLatin1String("&&")) && !name.contains(QLatin1Char('\''));
}

// Returns the message for the first rule broken, or an empty string when the form can be stored.
// With checkName false the name is not tested.
QString ValidateAccountForm(const AccountForm& f, bool checkName)
{
    if (checkName && !IsAllowedAccountName(f.accountName))
        return QStringLiteral("An account may not be named \"0\" or \"&&NoAccount&&\", and its name may not "
                              "hold \"&&\" or \"'\".");
    const std::optional<int> incomingPort = WholeNumber(f.incomingPort);
    if (!incomingPort || *incomingPort < 1 || *incomingPort > 65535)
        return QStringLiteral("The port of the incoming server must be a number from 1 to 65535.");
    const std::optional<int> smtpPort = WholeNumber(f.smtpPort);
    if (!smtpPort || *smtpPort < 1 || *smtpPort > 65535)
        return QStringLiteral("The port of the SMTP server must be a number from 1 to 65535.");
    // Any whole number passes here, negative ones included.
    if (!WholeNumber(f.timeOut))
        return QStringLiteral("The time-out must be a whole number of milliseconds (-1 for none).");
    if (f.deleteAfterDaysOn) {
        // A negative count would delete every mail on the server at the next check.
        const std::optional<int> days = WholeNumber(f.deleteAfterDays);
        if (!days || *days < 0)
            return QStringLiteral("The number of days after which mails are deleted from the server must be "
                                  "a whole number of 0 or more.");
    }
    if (f.incomingSsl < 0 || f.incomingSsl >= kSslModeCount || f.smtpSsl < 0 || f.smtpSsl >= kSslModeCount)
        return QStringLiteral("Choose an SSL mode for both servers.");
    if (f.protocol < kProtocolPop3 || f.protocol > kProtocolWebDav)
        return QStringLiteral("Choose a protocol.");
    // Only the host box that will be stored is tested. The copy needs a name of its own because
    // the table below keeps a pointer to it.
    const QString host = f.protocol == kProtocolWebDav ? f.webDavHost : f.incomingHost;
    const struct {
        const QString* text;
        const char* what;
    } singleByte[] = {
        {&f.displayName, "name"},       {&f.mailAddress, "mail address"},
        {&f.login, "login name"},       {&f.password, "password"},
        {&f.smtpLogin, "SMTP login name"}, {&f.smtpPassword, "SMTP password"},
        {&host, "incoming server"},     {&f.smtpHost, "SMTP server"},
    };
    // The account name, folders and signature are not in the table because UTF-8 can hold their
    // characters.
    for (const auto& field : singleByte) {
        if (!RepresentableInAnsi(*field.text))
            return QStringLiteral("The %1 holds characters that cannot be stored; use only Western European "
                                  "letters and signs.")
                .arg(QLatin1String(field.what));
    }
    return QString();
}

// False means an empty account name, and the account is then untouched. Other input is not checked
// here.
bool ReadAccountForm(const AccountForm& f, TMailAccount& a)
{
    if (f.accountName.isEmpty())
        return false;
    // A text that does not parse leaves the account's former number in place.
    auto number = [](const QString& text, qint32& field) {
        if (const std::optional<int> v = WholeNumber(text))
            field = *v;
    };
    a.AccountName = f.accountName.toUtf8();
    a.DisplayName = UnicodeToAnsi(f.displayName);
    a.MailAddress = UnicodeToAnsi(f.mailAddress);
    a.Login = UnicodeToAnsi(f.login);
    a.Password = UnicodeToAnsi(f.password);
    a.SmtpLogin = UnicodeToAnsi(f.smtpLogin);
    a.SmtpPassword = UnicodeToAnsi(f.smtpPassword);
    a.IncomingHost = UnicodeToAnsi(f.protocol == kProtocolWebDav ? f.webDavHost : f.incomingHost);
    a.SmtpHost = UnicodeToAnsi(f.smtpHost);
    number(f.incomingPort, a.IncomingPort);
    number(f.smtpPort, a.SmtpPort);
    number(f.timeOut, a.TimeOut);
    a.IncomingSsl = f.incomingSsl;
    a.SmtpSsl = f.smtpSsl;
    a.Protocol = f.protocol;
    a.SavePassword = f.savePassword;
    a.SmtpAuth = f.smtpAuth;
    a.LeaveOnServer = f.leaveOnServer;
    a.AutoCheck = f.autoCheck;
    a.PreviewHeader = f.previewHeader;
    a.Apop = f.apop;
    a.DeleteWhenDeleted = f.deleteWhenDeleted;
    a.Reserved3 = false;
    // The passwords are emptied in the account only; the form keeps what was typed.
    if (!f.savePassword) {
        a.Password.clear();
        a.SmtpPassword.clear();
    }
    // Only a leading backslash is dropped here; a missing closing one is not added, which is the
    // work of StoredFolderPath().
    a.IncomingFolder = ShownFolder(f.incomingFolder).toUtf8();
    a.SentFolder = ShownFolder(f.sentFolder).toUtf8();
    a.DeletedFolder = ShownFolder(f.deletedFolder).toUtf8();
    a.ToSendFolder = ShownFolder(f.toSendFolder).toUtf8();
    a.TempFolder = ShownFolder(f.tempFolder).toUtf8();
    a.SpamFolder = ShownFolder(f.spamFolder).toUtf8();
    a.Signature = SplitLines(f.signature.toUtf8());
    // Set first, so that a switch that is off or a count that does not parse both end as -1, while
    // "7" with the switch on ends as 7.
    a.DeleteAfterDays = -1;
    if (f.deleteAfterDaysOn)
        number(f.deleteAfterDays, a.DeleteAfterDays);
    a.Reserved1 = 0;
    a.Reserved2 = false;
    return true;
}

}  // namespace vexo
