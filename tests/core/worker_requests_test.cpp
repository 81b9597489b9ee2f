// The questions of worker threads for the user: answers reach only the request they were given
// for, one password question at a time, stops and closes end every wait, and the order in which
// the main window serves them.
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/session_passwords.h"
#include "core/state/worker_requests.h"
#include "core/texts/message_texts.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace vexo;

namespace {

// Waits (up to 5 s) until a request is pending and takes it as the main window does.
std::optional<WorkerRequest> TakeWhenPending(WorkerRequests& requests)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (std::optional<WorkerRequest> r = requests.take())
            return r;
        QThread::msleep(5);
    }
    return std::nullopt;
}

WorkerAnswer PasswordAnswerOf(const QByteArray& password)
{
    WorkerAnswer a;
    a.answered = true;
    a.password = password;
    return a;
}

struct Login {
    test::ScratchHome home;
    AppState app;
    Session session{app, home.path(), QByteArray()};
};

}  // namespace

TEST(WorkerRequests, TwoThreadsAskingAtOnceEachGetTheirOwnAccountsPassword)
{
    Login login;
    std::atomic<bool> stop{false};
    auto askA = std::async(std::launch::async, [&] { return GetSessionPassword(login.session, "Alpha", &stop); });
    auto askB = std::async(std::launch::async, [&] { return GetSessionPassword(login.session, "Beta", &stop); });
    // One password question at a time: the second asker waits for its turn.
    std::optional<WorkerRequest> first = TakeWhenPending(login.app.workerRequests);
    ASSERT_TRUE(first);
    QThread::msleep(350);
    EXPECT_FALSE(login.app.workerRequests.take()) << "a second password question while one is open";
    login.app.workerRequests.answer(first->id, PasswordAnswerOf("pw-" + first->accountName));
    std::optional<WorkerRequest> second = TakeWhenPending(login.app.workerRequests);
    ASSERT_TRUE(second);
    EXPECT_NE(second->accountName, first->accountName);
    // An answer given for the first request again (a stale window) reaches nobody.
    login.app.workerRequests.answer(first->id, PasswordAnswerOf("stale"));
    login.app.workerRequests.answer(second->id, PasswordAnswerOf("pw-" + second->accountName));
    EXPECT_EQ(askA.get(), std::optional<QByteArray>("pw-Alpha"));
    EXPECT_EQ(askB.get(), std::optional<QByteArray>("pw-Beta"));
    // Nothing was to be kept.
    EXPECT_TRUE(login.session.lists().sessionPasswords.isEmpty());
}

TEST(WorkerRequests, APasswordKeptForTheSessionIsGivenToTheNextAskerOfThatAccountOnly)
{
    Login login;
    test::ScriptedDialogs dialogs;
    dialogs.passwords.push_back(PasswordAnswer{"secret", true});
    std::atomic<bool> stop{false};
    // Two threads for the same account and one for another: the user is asked once for each
    // account; the second asker of "Acc" takes the kept password when its turn comes.
    auto first = std::async(std::launch::async, [&] { return GetSessionPassword(login.session, "Acc", &stop); });
    std::optional<WorkerRequest> request = TakeWhenPending(login.app.workerRequests);
    ASSERT_TRUE(request);
    auto second = std::async(std::launch::async, [&] { return GetSessionPassword(login.session, "Acc", &stop); });
    QThread::msleep(50);
    AnswerPasswordRequest(login.session, *request, dialogs);
    EXPECT_EQ(first.get(), std::optional<QByteArray>("secret"));
    EXPECT_EQ(second.get(), std::optional<QByteArray>("secret"));
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{"Acc"});

    auto other = std::async(std::launch::async, [&] { return GetSessionPassword(login.session, "Other", &stop); });
    request = TakeWhenPending(login.app.workerRequests);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->accountName, "Other");
    AnswerPasswordRequest(login.session, *request, dialogs);  // closed without OK
    EXPECT_EQ(other.get(), std::nullopt);

    // Two pairs of one name: the last counts, and ForgetSessionPassword removes only it.
    SessionPasswords& kept = login.session.lists().sessionPasswords;
    kept.remember("Acc", "newer");
    EXPECT_EQ(kept.remembered("Acc"), std::optional<QByteArray>("newer"));
    ForgetSessionPassword(login.session, "Acc");
    EXPECT_EQ(kept.remembered("Acc"), std::optional<QByteArray>("secret"));
    EXPECT_EQ(kept.remembered("Other"), std::nullopt);
}

TEST(WorkerRequests, AStopOrACloseEndsEveryWaitAtOnceAndLaterAnswersAreDropped)
{
    WorkerRequests requests;
    std::atomic<bool> stop{false};
    WorkerRequest question;
    question.kind = WorkerRequestKind::DownloadError;
    auto asked = std::async(std::launch::async, [&] { return requests.ask(question, &stop); });
    std::optional<WorkerRequest> shown = TakeWhenPending(requests);
    ASSERT_TRUE(shown);
    QElapsedTimer clock;
    clock.start();
    stop = true;
    const WorkerAnswer answer = asked.get();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(answer.answered);  // counts as No
    EXPECT_EQ(requests.pendingCount(), 0);
    WorkerAnswer late;
    late.answered = true;
    late.answer = PromptAnswer::Yes;
    requests.answer(shown->id, late);  // the window closed after the stop: nobody waits
    EXPECT_EQ(requests.pendingCount(), 0);

    // A close withdraws a waiting password request and refuses new ones until the next login.
    std::atomic<bool> noStop{false};
    WorkerRequest password;
    auto waiting = std::async(std::launch::async, [&] { return requests.ask(password, &noStop); });
    ASSERT_TRUE(TakeWhenPending(requests));
    requests.closeAll();
    EXPECT_FALSE(waiting.get().answered);
    clock.restart();
    EXPECT_FALSE(requests.ask(password, &noStop).answered);
    EXPECT_LT(clock.elapsed(), 100);
    requests.reopen();
    EXPECT_FALSE(requests.closed());
}

TEST(WorkerRequests, PasswordsComeFirstThenPreviewsThenTheQuestions)
{
    WorkerRequests requests;
    std::atomic<bool> stop{false};
    std::vector<std::future<WorkerAnswer>> workers;
    for (WorkerRequestKind kind : {WorkerRequestKind::DeleteFromServer, WorkerRequestKind::DownloadError,
                                   WorkerRequestKind::HeaderPreview, WorkerRequestKind::Password}) {
        WorkerRequest r;
        r.kind = kind;
        workers.push_back(std::async(std::launch::async, [&requests, &stop, r] { return requests.ask(r, &stop); }));
        while (!requests.pending(kind))
            QThread::msleep(2);
    }
    QList<WorkerRequestKind> order;
    while (std::optional<WorkerRequest> r = requests.take()) {
        order << r->kind;
        WorkerAnswer a;
        a.answered = true;
        requests.answer(r->id, a);
    }
    EXPECT_EQ(order, (QList<WorkerRequestKind>{WorkerRequestKind::Password, WorkerRequestKind::HeaderPreview,
                                                WorkerRequestKind::DownloadError, WorkerRequestKind::DeleteFromServer}));
    for (auto& w : workers)
        EXPECT_TRUE(w.get().answered);
}

TEST(WorkerRequests, TheQuestionNamesTheMailAndTheWorkersOwnErrorAndHandsBackTheAnswer)
{
    AppState app;
    InitMessageTexts(app);
    struct Case {
        WorkerRequestKind kind;
        PromptAnswer answer;
        const char* text;
    } cases[] = {
        {WorkerRequestKind::DownloadError, PromptAnswer::Yes,
         "Could not download the Message. Should I delete it? (Gr\xc3\xbc\xc3\x9f""e: connection reset)"},
        {WorkerRequestKind::DownloadError, PromptAnswer::Cancel,
         "Could not download the Message. Should I delete it? (Gr\xc3\xbc\xc3\x9f""e: connection reset)"},
        {WorkerRequestKind::DeleteFromServer, PromptAnswer::No,
         "Should I delete this eMail from the server(otherwise it will be send to you again and again)? "
         "(Gr\xc3\xbc\xc3\x9f""e: connection reset)"},
    };
    for (const Case& c : cases) {
        test::ScriptedPrompt prompt;
        prompt.answers.push_back(c.answer);
        std::atomic<bool> stop{false};
        WorkerRequest r;
        r.kind = c.kind;
        r.subject = "Gr\xc3\xbc\xc3\x9f" "e";
        r.errorText = QStringLiteral("connection reset");
        auto asked = std::async(std::launch::async, [&] { return app.workerRequests.ask(r, &stop); });
        std::optional<WorkerRequest> shown = TakeWhenPending(app.workerRequests);
        ASSERT_TRUE(shown);
        AnswerQuestionRequest(app, *shown, prompt);
        const WorkerAnswer a = asked.get();
        EXPECT_TRUE(a.answered);
        EXPECT_EQ(a.answer, c.answer);
        EXPECT_EQ(prompt.asked, QStringList{QString::fromUtf8(c.text)});
    }
}
