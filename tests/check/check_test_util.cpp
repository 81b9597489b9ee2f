#include "check_test_util.h"

#include "core/base/dot_stuffing.h"

namespace vexo::test {

QList<TMailFile> CheckLogin::storedMails()
{
    QList<TMailFile> out;
    LockGuard index(session->locks().mailIndex);
    for (int i = 0; i < store->mailHeadCount(); ++i) {
        TMailFile m;
        store->DecodeMailHead(store->mailHeadAt(i), m);
        out.append(m);
    }
    return out;
}

QList<QByteArray> CheckLogin::storedSources()
{
    QList<QByteArray> out;
    for (const TMailFile& m : storedMails())
        out.append(RemoveDotStuffing(store->LoadMailSourceText(m)));
    return out;
}

}  // namespace vexo::test
