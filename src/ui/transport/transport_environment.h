#pragma once
// The environments of the program's sending paths, made from the logged-in program on the GUI
// thread. Each is a copy of what a worker thread reads (options, lists, texts), so that nothing a
// thread uses changes under it while the user edits the options; the stores it names are the
// login's, which are thread-safe and outlive every worker (the logout waits for them).

#include "transport/filter/filter_rules.h"
#include "transport/send/auto_answer.h"
#include "transport/send/send_mail.h"
#include "transport/send/send_threads.h"

#include <QList>

namespace vexo {

class AccountStore;
class Program;

// The mail addresses of every account, in file order.
QList<QByteArray> OwnMailAddresses(const AccountStore& accounts);

// SMTP sessions of our client, the SMTP proxy of the options ("Use Proxy" and proxy.ini), the
// trusted certificates of the profile and the message texts.
SendEnvironment ProgramSendEnvironment(const Program& program);

// Template answers and reading confirmations: the templates as they are now, the account lookups,
// the copy filed into the store with its folder counter.
AnswerEnvironment ProgramAnswerEnvironment(const Program& program);

// The filter rules' environment for mail the program sends: trusted, spam and own addresses, the
// queue of web-mail answers, and the answers handed to `worker` (none: answers are only logged).
FilterEnvironment ProgramFilterEnvironment(const Program& program, AnswerWorker* worker);

// Everything a send thread takes from the logged-in program.
SendThreadEnvironment ProgramSendThreadEnvironment(const Program& program, AnswerWorker* worker);

}  // namespace vexo
