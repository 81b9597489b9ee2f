#pragma once
// What a new editor window shows: `OpenMailEditor` (a new mail, or an answer to a stored mail in
// one of the five modes) and `OpenNewMailEditor` (a new mail addressed from outside: a mailto
// link, a contact, the server preview) worked out without a window. The window applies the
// content (ui/compose/editor_windows.h); everything a test would want to check is decided here.
//
// Locks: the index is read under MailIndexLock, the collected addresses under MailStateLock; the
// two are never held together.

#include "compose/template/template_engine.h"
#include "core/base/linefile.h"
#include "core/render/render.h"
#include "core/store/mail_file.h"
#include "mainwindow/html/html_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vexo {

class AccountStore;
class CollectedAddressList;
class MailStore;
class SharedStringList;
struct ProgramLocks;

// `TEditorMode`.
enum TEditorMode : quint8 { emNew = 0, emForward = 1, emSendAgain = 2, emReply = 3, emReplyAll = 4 };

// The options the opening follows.
struct EditorOpeningOptions {
    bool quoteWholeMail = true;        // "Quote whole mail."
    bool neverShowHtml = false;        // "Show never html eMails."
    bool plainTextDefault = true;      // `PlainTextDefault`
    bool autofillAddresses = true;     // "Autofill eMail-Addresses"
    QByteArray defaultAccountName;     // `DefaultAccountName`
    EditorFont font;                   // `EditorFontName`, `EditorFontSize`
};

// What the opening reads from the login.
struct EditorOpeningContext {
    MailStore* store = nullptr;
    ProgramLocks* locks = nullptr;
    const AccountStore* accounts = nullptr;
    CollectedAddressList* collectedAddresses = nullptr;
    const SharedStringList* trustedSenders = nullptr;
    QList<QByteArray> templateList;    // Template.dat
    // The mode templates (Options Memo6, Memo5, Memo4).
    QString newTemplate, replyTemplate, forwardTemplate;
    EditorOpeningOptions options;
    TemplateContext templateContext;
    RenderContext render;              // its data folder is the profile folder
};

// What the window shows.
struct EditorContent {
    bool opened = false;               // false: the mail is no longer in the index; nothing opens
    TEditorMode mode = emNew;
    QString page;                      // the body document
    // The files the page shows by their full paths (the rendered mail's pictures and the
    // template's related files): the page serves them.
    QStringList pageFiles;
    QString subject;
    QString recipient;                 // the To box
    QString cc;                        // the Cc box (reply to all)
    bool ccBccShown = false;           // "CC/BCC" ticked, the Cc/Bcc panel shown
    // The account box: `account` when set; with `selectDefaultAccount` first its first entry,
    // then the entry equal to the default account, then `account` (a template's) over it.
    QString account;
    bool selectDefaultAccount = false;
    QString attachments;               // the attachment box
    QStringList relatedFiles;          // `RelatedFiles`
    bool plainText = false;            // the plain-text box
    TMailFile answeredMail;            // `AnsweredMail`; an empty MailId unless a reply
    QByteArray references;             // `References`
    bool fillRecipientChoices = true;  // the recipient box's drop-down takes `recipientChoices`
    QList<QByteArray> recipientChoices;
    bool focusRecipient = false;       // the focus goes to the recipient box
    bool trustedSender = false;        // the answered mail's sender is trusted (remote pictures)
};

// The slot's temporary file: the profile folder's temp/VEditor<slot>.htm.
QString EditorTempFile(const QString& dataFolder, int slot);

// `OpenMailEditor` without its window: the mail (empty for emNew) looked up by its key, rendered
// into the slot's temporary file, the mode's template expanded, the body built with the quote,
// the attachments of a forward or a send-again saved into temp.
EditorContent PrepareMailEditor(const EditorOpeningContext& ctx, int slot, const MailKey& key, TEditorMode mode,
                                const QByteArray& templateName);

// `OpenNewMailEditor` without its window: the new-mail template, the given recipient (its bare
// address), subject and body (each may be empty). A given body is always text in the page,
// never markup; recipient and subject never keep a line break.
EditorContent PrepareNewMailEditor(const EditorOpeningContext& ctx, const QString& recipient, const QString& subject,
                                   const QString& body);

// Which slot of `EditorWindows` an opening takes (`AcquireEditorSlot`): the first one whose
// window is hidden, else a new one at the end. The array keeps one spare slot allocated.
class EditorSlotTable {
public:
    // `isFree(i)`: the window of slot i is hidden. Returns the slot; `reused` tells whether it was
    // taken from a hidden window (which the caller frees and makes anew).
    int acquire(const std::function<bool(int slot)>& isFree, bool* reused = nullptr);
    int count() const { return count_; }
    int length() const { return count_ == 0 ? 0 : count_ + 1; }

private:
    int count_ = 0;
};

}  // namespace vexo
