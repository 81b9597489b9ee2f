/*
 * Keeps the built-in English message texts and tips and lays the lines of a language file over
 * them. The two constant arrays are turned into string lists, which InitMessageTexts stores in the
 * AppState as they are and ApplyLanguageMessageTexts stores after exchanging the lines the file
 * has. MessageText and QuestionCaption read only the global App() state, so they return empty
 * strings until one of those two has filled it. Both ways of filling replace the lists as a whole,
 * so either may run first and may run again.
 */
#include "core/texts/message_texts.h"

#include "core/state/app_state.h"

namespace vexo {

namespace {

// The position in the array is the message number, and callers and the language file both count on
// it: an entry put in the middle would shift each later text to a wrong line. Texts 3 and 22, and
// 14 and 21, read the same in English but belong to separate file lines (68 and 87, 79 and 86), so
// a translation may tell them apart. The blanks at the end of 5, 8 and 39 and at the start of 15
// are part of the text and are not trimmed here.
const char* const kEnglishMessageTexts[46] = {
    "Printing not possible",  // 0
    "Canceled by User",  // 1
    "Failure",  // 2
    "Please choose a mail account.",  // 3
    "All eMails have been sent.",  // 4
    "Unauthorized access with ",  // 5
    "(Maybe to frequently logged in)",  // 6
    "Mail-Database repaired/optimized",  // 7
    "Could not save ",  // 8
    "I cannot delete the folder. Please open the FolderSettings.dat with the notepad.",  // 9
    "Works only with Vexo-Mail eMail-databases",  // 10
    "The File is damaged!",  // 11
    "Wrong Path",  // 12
    "Finished",  // 13
    "Please choose an existing folder!",  // 14
    " already exists",  // 15
    "Backup from Mail-Database has been created.",  // 16
    "No failure found.",  // 17
    "Template already exists",  // 18
    "This Contact exists already.",  // 19
    "The folder to move the eMails has to exist.",  // 20
    "Please choose an existing folder!",  // 21
    "Please choose a mail account.",  // 22
    "Please enter a keyword.",  // 23
    "The author of this message would like a confimation. To you want to send one?",  // 24
    "Could not download the Message. Should I delete it?",  // 25
    "Should I delete this eMail from the server(otherwise it will be send to you again and again)?",  // 26
    "Do You really want to delete the Folder (It does not remove the eMails)?",  // 27
    "Do You really want to delete the eMail?",  // 28
    "This file can contain a virus! Do you really want to execute it?",  // 29
    "Line",  // 30
    "Col",  // 31
    "Modified",  // 32
    "The date of this eMail is not correct, so that it will be downloaded again and again. Would you like to delete it from the server?",  // 33
    "You are sending/checking eMails. Please try later",  // 34
    "Please choose a program first",  // 35
    "Vexo-Mail is not your default client, should I change this?",  // 36
    "Your version of Vexo-Mail is out of date.",  // 37
    "You have the newest Version of Vexo-Mail",  // 38
    "Could not create message ",  // 39
    "Could not set recievers",  // 40
    "Could not add attachments",  // 41
    "Could not set account-settings",  // 42
    "Could not connect to the server",  // 43
    "Could not send the message",  // 44
    "Could not disconnect from server",  // 45
};

const char* const kEnglishTipTexts[33] = {
    "eMails can be deleted completely by pressing Strg-Entf.",
    "With using Vexo-Mail in the offline mode (can be selected in the main window), you can prohibit that eMails have access to web contents (webbugs).",
    "With classifying an eMail-Address as trustworhty web contents can be loaded despite the offline mode.",
    "To be undisturbed by incoming spam or newsletters just disable the notification under folder properties for these eMails in this folder.",
    "To prevent an overflow of old eMails in your folder set an option under folder properties to automatically move or delete them.",
    "You can set the option to automatically delete old messages from the eMail-server (options->server)",
    "Vexo-Mail runs without any installation, so you can make backups of the complete Vexo-Mail folder on a cd or use Vexo-Mail from an USB-Stick.",
    "Do you alwyas get unrequested messages from the same address? Then mark them this address as \"sam\" and the incoming eMail is automatically moved to the spam-folder.",
    "Use the filter function for example to move newsletters in a certain account or automatically return ready-made answers.",
    "When you want to review the eMail-intercourse with a person, make a right-click of the eMail and choose \"show eMail-traffic from that person\".",
    "You can see all eMails which have been received or send from an account under \"edit->search eMails\".",
    "If you want to send a message always to the same group of people, make a group under \"options->groups\".",
    "You have to compose an almost identical eMail sometimes? Just create a model under options-templates.",
    "If you do not use the pc alone, make an account for every user to have an own Vexo-Mail Account which can be password-protected if needed.",
    "To be up to date you can use newsfeeds, so you can get informed for example every x minutes.",
    "To import your old contacs use the cvs-import. Be careful to seperate each file with tabulators.",
    "You want to leave your eMails on the server? Just set under options->account \"leave mail on server\".",
    "If an eMail is shown in a false way, press in the main window the \"A\" and choose \"show whole eMail\".",
    "If you do not want eMail-addresses to get autofilled disable that under options->general options",
    "To not open html-eMails automatically deactivate that under options->security.",
    "You do not want to be online all the time but do want to check eMails regularly? Just set under options->connection that Vexo-Mail connects to the internet automatically.",
    "You can insert a contact to your contacts with a right-click on the eMail and with choosing \"add to contacts\".",
    "To regularly make a backup let Vexo-Mail create one with every start (options->database).",
    "If you want to check the database on failures, set the option under options->database.",
    "You do not want that an attachment gets deleted when an eMail gets elimintated? Change that under options->eMail.",
    "Vexo-Mail deactivates automatically java script and activeX that can be changed under options->security.",
    "In the main window you can very easily set Vexo-Mail to check eMail or not.",
    "Set Vexo-Mail as yur default eMail client under options-general options.",
    "When you do not want the whole old eMail to be send again with the new one, set that under options->eMail.",
    "You want to open an attachment always with the same software? Set that under options->eMail.",
    "To decide after how many seconds an eMail gets marked as unread go to the options->viewer menue.",
    "To set your own sound by incoming eMail go to options->general options.",
    "You use Vexo-Mail on an USB-stick and the path of the sound file changes every time? Copy the file in the main application folder of Vexo-Mail.",
};

// Reads exactly `count` pointers without knowing the array's size, so the count constants in the
// header must change together with the arrays: a larger count reads past the end, a smaller one
// drops the last texts. The literals are decoded as Latin-1, which suits the plain ASCII they hold
// now; a UTF-8 character typed into a table would come out as two or more wrong ones.
QStringList ToList(const char* const* texts, int count)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(QString::fromLatin1(texts[i]));
    return out;
}

// Lines first .. first + count - 1 of a language file; a line the file lacks keeps the built-in
// English text, so a short file never leaves a table short or empty.
QStringList LanguageRange(const QStringList& lines, int first, const QStringList& english)
{
    QStringList out;
    out.reserve(english.size());
    for (int i = 0; i < english.size(); ++i)
        out.append(first + i < lines.size() ? lines[first + i] : english[i]);
    return out;
}

}  // namespace

// Builds a new list at each call, so a caller may change its copy without touching the built-in
// texts.
QStringList EnglishMessageTexts()
{
    return ToList(kEnglishMessageTexts, kMessageTextCount);
}

QStringList EnglishTipTexts()
{
    return ToList(kEnglishTipTexts, kTipTextCount);
}

// Sets the two lists only. The question caption is left alone, so one taken from a language file
// survives a later call.
void InitMessageTexts(AppState& app)
{
    app.messageTexts = EnglishMessageTexts();
    app.tipTexts = EnglishTipTexts();
}

void InitMessageTexts()
{
    InitMessageTexts(App());
}

// The lines are laid over fresh English lists, not over the tables in use. A short file applied
// after a complete one therefore leaves nothing of the former language in them, and an empty list
// of lines brings back plain English.
void ApplyLanguageMessageTexts(AppState& app, const QStringList& languageLines)
{
    app.messageTexts = LanguageRange(languageLines, kFirstMessageTextLine, EnglishMessageTexts());
    app.tipTexts = LanguageRange(languageLines, kFirstTipTextLine, EnglishTipTexts());
    // The caption has no English text to fall back on. It changes only when the file has at least
    // 762 lines; otherwise the value set before stays, even one from another language.
    if (kQuestionCaptionLine < languageLines.size())
        app.questionCaption = languageLines[kQuestionCaptionLine];
}

// value() gives an empty string for a negative or too large n, where at() or [] would require a
// valid index.
QString MessageText(int n)
{
    return App().messageTexts.value(n);
}

// Reads the global state, so a language applied to another AppState object does not show here.
QString QuestionCaption()
{
    return App().questionCaption;
}

QString InformationCaption()
{
    return QString();
}

}  // namespace vexo
