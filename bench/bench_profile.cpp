// Profile-file figures: the unread lookups a message-list fill makes (one per row) against an
// UnRead.dat of N entries (default 20,000; first argument), an unread save, account lookups
// over 50 accounts and a walk of a Contact.dat of N / 10 records.

#include "lib/bench_util.h"

#include "core/base/daynumber.h"
#include "core/profile/account_store.h"
#include "core/profile/contact_store.h"
#include "core/profile/mail_state.h"
#include "core/state/locks.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace vexo;
using namespace vexo::bench;

// Runs the stores one after another in a single process against files in one scratch folder,
// building each store's test data before the clock restarts so that only the calls under test are
// timed. The unread registry must be filled first, because the lookups and the removal take their
// keys from the same list that filled it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    ScratchFolder folder;
    ProgramLocks locks;

    ByteLines unread;
    for (int i = 0; i < n; ++i)
        unread << "Subject " + QByteArray::number(i) << "sender" + QByteArray::number(i % 97) + "@example.org"
               << FormatDayNumber(45000 + i / 100.0) << QByteArray::number(1000 + i % 4000) + "id" + QByteArray::number(i);
    MailStateRegistries registries(folder.path(), locks);
    registries.setLists(unread, {}, {}, {});

    // A list fill of 1,000 rows: the newest mails, found near the end of the registry.
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int row = 0; row < 1000; ++row) {
        // Counts back from the last entry: with n = 20000, row 0 asks for entry 19999, whose lines
        // start at 79996.
        const int i = n - 1 - row;
        found += registries.FindUnreadEntry(unread[4 * i], unread[4 * i + 1], unread[4 * i + 2], unread[4 * i + 3], false);
    }
    PrintFigure("unread lookups for 1000 rows", t.elapsed(), "ms");
    PrintFigure("unread entries found", found, "rows");

    t.restart();
    // Entry 0 lies at the opposite end from the lookups above, which passed false and here becomes
    // true.
    registries.FindUnreadEntry(unread[0], unread[1], unread[2], unread[3], true);
    PrintFigure("unread remove and save", t.elapsed(), "ms");

    AccountStore accounts(folder.path() + "/MailAccount.dat", locks.accountStore);
    ByteLines accountLines;
    for (int i = 0; i < 50; ++i) {
        TMailAccount a;
        a.AccountName = "Account " + QByteArray::number(i);
        a.MailAddress = "user" + QByteArray::number(i) + "@example.org";
        a.Signature = {"Regards", "Someone"};
        accountLines << AccountStore::AccountToLines(a);
    }
    accounts.setLines(accountLines);
    t.restart();
    // Asks for the last of the 50 accounts, in a different letter case from the stored address.
    for (int i = 0; i < 10000; ++i) {
        TMailAccount a;
        accounts.GetAccountByAddress("USER49@example.org", a);
    }
    PrintFigure("account lookups by address (10000, 50 accounts)", t.elapsed(), "ms");

    ContactStore contacts(folder.path(), QByteArray());
    contacts.Open();
    // Integer division: the default 20000 gives 2000 records, written untimed at indexes 0 to
    // 1999.
    for (int i = 0; i < n / 10; ++i) {
        ContactRecord r;
        r.setField(ContactField::Name, "Contact " + QByteArray::number(i));
        r.setField(ContactField::Mail, "c" + QByteArray::number(i) + "@example.org");
        contacts.WriteRecord(i, r);
    }
    t.restart();
    QList<ContactRecord> all;
    contacts.Walk(all);
    PrintFigure("contact walk", t.elapsed(), "ms");
    PrintFigure("contacts", all.size(), "records");
    t.restart();
    contacts.RekeyContactsToDefault();
    PrintFigure("contact re-key", t.elapsed(), "ms");
    PrintFigure("peak memory", PeakMemoryKiB(), "KiB");
    return 0;
}
