// Folder tree and message list figures for a synthetic profile of N mails (default 100,000;
// first argument), once with every mail in one folder and once spread over 100 folders: the
// tree's rebuild (recount with the unread registry, pruning, the tree model), the list's fill of
// the biggest folder (rows, the sort after the fill), a sort by each column, and the memory of
// the list's rows against the index records they show.
//
// Aims: tree rebuild plus list fill under 1 s, a sort under 0.3 s, the rows' memory under twice
// the records'. The figures are printed, not judged.

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "mainwindow/folders/folder_recount.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_fill.h"
#include "mainwindow/list/message_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace vexo;
using namespace vexo::bench;

namespace {

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// The heap an index record of the store takes: its stored lines, its fixed part, the block
// bookkeeping (the same estimate as MessageListModel::memoryBytes).
qint64 RecordBytes(const MailRecord& r)
{
    return r.storedBytes().capacity() + qint64(sizeof(MailRecord)) + 32;
}

SyntheticProfileOptions Options(int mails, const QList<QByteArray>& folders)
{
    SyntheticProfileOptions options;
    options.mailCount = mails;
    options.folders = folders;
    options.unreadShare = 0.05;
    options.attachmentShare = 0.01;
    return options;
}

bool Generate(const QString& folder, const SyntheticProfileOptions& options)
{
    std::printf("generating %d mails in %d folder(s)\n", options.mailCount, int(options.folders.size()));
    return GenerateSyntheticProfileInChild(folder, options, [](const SyntheticProfileStats& s) {
        PrintFigure("generate profile", s.seconds, "s");
        PrintFigure("unread entries", s.unread, "entries");
    });
}

bool Run(const char* title, const QString& folder, const SyntheticProfileOptions& options)
{
    const QList<QByteArray>& folders = options.folders;
    std::printf("\n== %s: %d mails in %d folder(s)\n", title, options.mailCount, int(folders.size()));
    ProgramLocks locks;
    MailStore store(folder, options.programPassword, locks);
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return false;
    }
    MailStateRegistries registries(folder, locks);
    FolderSettingsStore settings(folder + QLatin1String(kFolderSettingsFile));
    if (!registries.Load(&error) || !settings.Load(&error)) {
        std::fprintf(stderr, "profile files: %s\n", qPrintable(error));
        return false;
    }

    // The tree: recount (one walk of the index against UnRead.dat), then the model.
    FolderTreeModel tree;
    double rebuildMs = 0;
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        const FolderRecount recount = RecountFolders(store, &registries, &settings, {});
        tree.rebuild(settings.ListFolders(), recount.counts, [](const QByteArray&) { return 5; });
        rebuildMs = Ms(t);
        PrintFigure(pass == 0 ? "tree rebuild (first)" : "tree rebuild", rebuildMs, "ms");
        if (pass == 0)
            PrintFigure("unread mails counted", recount.unreadMatched, "mails");
    }

    // The list: the biggest folder.
    const QByteArray shown = folders.first();
    MessageListModel list;
    const long rssBefore = CurrentMemoryKiB();
    QElapsedTimer t;
    t.start();
    list.setRows(CollectFolderRows(store, &registries, shown, true));
    list.sortAfterFill(true);
    const double fillMs = Ms(t);
    const long rssAfter = CurrentMemoryKiB();
    PrintFigure("list fill", fillMs, "ms");
    PrintFigure("list rows", list.count(), "rows");
    PrintFigure("tree rebuild + list fill (aim < 1000)", rebuildMs + fillMs, "ms");

    double slowest = 0;
    for (int column = 0; column < MessageListModel::kColumns; ++column) {
        t.restart();
        list.columnClicked(column);
        const double ms = Ms(t);
        slowest = std::max(slowest, ms);
        const QByteArray name = "sort by column " + QByteArray::number(column);
        PrintFigure(name.constData(), ms, "ms");
    }
    PrintFigure("slowest sort (aim < 300)", slowest, "ms");

    qint64 recordBytes = 0;
    {
        LockGuard g(locks.mailIndex);
        store.ForEachMailHead([&](const MailRecord& r) {
            if (store.MailHeadLine(&r, 5) == shown)
                recordBytes += RecordBytes(r);
            return true;
        });
    }
    const qint64 rowBytes = list.memoryBytes();
    PrintFigure("list rows memory", rowBytes / 1048576.0, "MiB");
    PrintFigure("index records shown, memory", recordBytes / 1048576.0, "MiB");
    PrintFigure("rows / records (aim < 2)", double(rowBytes) / double(std::max<qint64>(1, recordBytes)), "x");
    PrintFigure("resident growth during the fill", (rssAfter - rssBefore) / 1024.0, "MiB");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    std::printf("bench_panes: folder tree and message list\n");
    // Both profiles are made before the application object exists (in child processes).
    ScratchFolder scratch;
    const QString one = scratch.path() + QStringLiteral("/one/");
    const QString many = scratch.path() + QStringLiteral("/many/");
    const SyntheticProfileOptions oneFolder = Options(n, {QByteArrayLiteral("Inbox\\")});
    const SyntheticProfileOptions manyFolders = Options(n, SyntheticFolderNames(100));
    if (!Generate(one, oneFolder) || !Generate(many, manyFolders))
        return 1;
    QCoreApplication app(argc, argv);
    if (!Run("one folder", one, oneFolder) || !Run("100 folders", many, manyFolders))
        return 1;
    PrintFigure("peak memory", PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
