#pragma once
// Scripted answers to the user's questions and pickers (UserPrompt and DialogService): each call
// takes the next answer of its queue and is remembered; an empty queue answers No / cancel.

#include "core/state/dialog_service.h"
#include "core/state/user_prompt.h"

#include <QStringList>
#include <deque>
#include <optional>

namespace vexo::test {

class ScriptedPrompt : public UserPrompt {
public:
    QStringList asked;                 // every text shown, in order
    std::deque<PromptAnswer> answers;  // answers to questions (information boxes need none)
    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        asked << text;
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        if (answers.empty())
            return PromptAnswer::No;
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Input boxes: each takes the next text (nothing: cancelled); "caption/label/start" of each.
    QStringList inputs;
    std::deque<std::optional<QString>> texts;
    bool askText(const QString& caption, const QString& label, QString& text) override
    {
        inputs << caption + QLatin1Char('/') + label + QLatin1Char('/') + text;
        if (texts.empty())
            return false;
        const std::optional<QString> t = texts.front();
        texts.pop_front();
        if (t)
            text = *t;
        return t.has_value();
    }
};

class ScriptedDialogs : public DialogService {
public:
    std::deque<std::optional<QByteArray>> folders;
    std::deque<std::optional<PasswordAnswer>> passwords;
    std::deque<std::optional<QString>> directories;
    std::deque<std::optional<QString>> programs;
    std::deque<std::optional<QString>> openFiles;
    QStringList openFilters;  // the filter of each open-file dialog
    std::deque<std::optional<QString>> saveFiles;
    std::deque<QStringList> fileChoices;  // empty list: cancelled
    std::deque<std::optional<quint32>> colors;
    QStringList passwordAccounts;  // the accounts asked for
    QStringList saveFilters;       // the filter of each save dialog
    QList<QByteArray> folderOffers;  // the folder each folder request started at
    QStringList fileFilters;         // the filter of each file request
    int folderRequests = 0, directoryRequests = 0, programRequests = 0, fileRequests = 0;

    std::optional<QByteArray> chooseMailFolder(const QList<QByteArray>&, const QByteArray& preselected) override
    {
        ++folderRequests;
        folderOffers << preselected;
        return Take(folders);
    }
    std::optional<PasswordAnswer> askAccountPassword(const QString& account) override
    {
        passwordAccounts << account;
        return Take(passwords);
    }
    std::optional<QString> chooseDirectory(const QString&) override
    {
        ++directoryRequests;
        return Take(directories);
    }
    std::optional<QString> chooseProgram(const QString&) override
    {
        ++programRequests;
        return Take(programs);
    }
    std::optional<QString> chooseOpenFile(const QString& filter, const QString&) override
    {
        openFilters << filter;
        return Take(openFiles);
    }
    QStringList chooseFiles(const QString&, const QString& filter, const QString&, bool) override
    {
        ++fileRequests;
        fileFilters << filter;
        if (fileChoices.empty())
            return {};
        QStringList chosen = fileChoices.front();
        fileChoices.pop_front();
        return chosen;
    }
    std::optional<QString> chooseSaveFile(const QString& filter, const QString&) override
    {
        saveFilters << filter;
        return Take(saveFiles);
    }

    std::optional<quint32> chooseColor(quint32) override { return Take(colors); }

private:
    template <class T> static std::optional<T> Take(std::deque<std::optional<T>>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        std::optional<T> a = queue.front();
        queue.pop_front();
        return a;
    }
};

}  // namespace vexo::test
