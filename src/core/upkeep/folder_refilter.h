#pragma once
// "Use filter": the spam tests and the incoming filter rules run again over every mail of one
// folder, as if the mails had just arrived, and each mail goes where they send it. Automatic
// answers are never sent; the rules' mark-as-read and delete-on-server results are dropped; a
// spam verdict or a move whose folder is empty (the account folders of a mail whose account is
// not known, an imported one say) keeps the mail where it is. Counters are left to the tree's
// rebuild, which counts them again.
//
// The folder's records are taken under MailIndexLock in one short walk; the mails' texts are then
// read and tested without it (a running check goes on filing meanwhile), and the moves are made
// in a second short walk, a mail being moved only while it is still in the folder. The index is
// saved at the end. Rewrites of the store refuse while it runs.

#include "core/base/fd_io.h"
#include "transport/check/store_received.h"
#include "transport/filter/filter_rules.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace vexo {

class AccountStore;
class MailStore;
class Session;

struct RefilterContext {
    RefilterContext(Session& s, MailStore& st, const AccountStore& a, FilterRuleList* r)
        : session(s), store(st), accounts(a), rules(r)
    {
    }
    Session& session;
    MailStore& store;
    const AccountStore& accounts;
    FilterRuleList* rules = nullptr;  // none: the spam tests alone
    // The spam-word test; its word and trusted lists as the check has them.
    SmartscanSettings smartscan;
    // The rules' trusted and spam senders, own addresses and log; answers are never sent.
    FilterEnvironment filterEnvironment;
};

struct RefilterReport {
    int examined = 0;  // mails of the folder tested
    int total = 0;     // mails of the folder
    int moved = 0;
    bool stopped = false;
    QString error;     // a damaged account file ended it; nothing was moved
    WriteResult indexSave;
};

// `RescanFolderForSpamAndFilters` over the mails of `folder` (UTF-8, ending in "\"). The spam-sender
// list is the session's copy (refreshed by the caller, as at a check's start). `progress` (may be
// empty) gets the mails tested and their total; `stop` ends the tests early, and the mails tested
// until then are moved.
RefilterReport RescanFolderForSpamAndFilters(RefilterContext& ctx, const QByteArray& folder,
                                             const std::function<void(int done, int total)>& progress = {},
                                             const std::atomic<bool>* stop = nullptr);

}  // namespace vexo
