#include "support/ScriptedDialogs.h"

#include <QDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zelto::testing {

void ScriptedDialogs::answerMessage(int answer, const QString &containing, std::function<void()> whileShown)
{
    script_.push_back({ShownBox::Message, containing, answer, {}, {}, {}, 0, std::move(whileShown)});
}

void ScriptedDialogs::answerInput(std::optional<QString> answer, const QString &containing)
{
    script_.push_back({ShownBox::Input, containing, 0, std::move(answer), {}, {}});
}

void ScriptedDialogs::answerFile(const QStringList &paths, int filterIndex)
{
    script_.push_back({ShownBox::File, {}, 0, {}, paths, {}, filterIndex});
}

void ScriptedDialogs::answerDialog(const QString &objectName, std::function<int(QDialog *)> handler)
{
    script_.push_back({ShownBox::Dialog, objectName, 0, {}, {}, std::move(handler)});
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList l;
    for (const ShownBox &b : shown_)
        if (b.kind == ShownBox::Message)
            l << b.text;
    return l;
}

void ScriptedDialogs::reset()
{
    script_.clear();
    shown_.clear();
    fileRequests_.clear();
}

std::optional<ScriptedDialogs::Step> ScriptedDialogs::take(ShownBox::Kind kind, const QString &text)
{
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (it->kind != kind)
            continue;
        const bool matches = kind == ShownBox::Dialog ? it->match == text
                                                      : (it->match.isEmpty() || text.contains(it->match));
        if (!matches)
            continue;
        Step s = std::move(*it);
        script_.erase(it);
        return s;
    }
    ADD_FAILURE() << "Unscripted dialog shown: " << text.toStdString();
    return std::nullopt;
}

int ScriptedDialogs::messageBox(const dialogs::MessageBoxRequest &r, QWidget *)
{
    shown_.push_back({ShownBox::Message, r.prompt, r.title, r.style});
    auto s = take(ShownBox::Message, r.prompt);
    if (!s)
        return dialogs::NoAnswer;
    if (s->whileShown)
        s->whileShown();
    return s->answer;
}

std::optional<QString> ScriptedDialogs::inputBox(const dialogs::InputBoxRequest &r, QWidget *)
{
    shown_.push_back({ShownBox::Input, r.prompt, r.title, 0});
    auto s = take(ShownBox::Input, r.prompt);
    if (!s)
        return std::nullopt;
    return s->text;
}

QStringList ScriptedDialogs::fileDialog(const dialogs::FileDialogRequest &r, QWidget *)
{
    shown_.push_back({ShownBox::File, r.title, r.title, 0});
    fileRequests_.push_back(r);
    fileRequests_.back().chosenFilterIndex = nullptr;
    auto s = take(ShownBox::File, r.title);
    if (s && !s->paths.isEmpty() && s->filterIndex > 0 && r.chosenFilterIndex)
        *r.chosenFilterIndex = s->filterIndex;
    return s ? s->paths : QStringList{};
}

int ScriptedDialogs::execDialog(QDialog *dialog)
{
    shown_.push_back({ShownBox::Dialog, dialog->objectName(), dialog->windowTitle(), 0});
    auto s = take(ShownBox::Dialog, dialog->objectName());
    const int result = s && s->handler ? s->handler(dialog) : int(QDialog::Rejected);
    dialog->setResult(result);
    return result;
}

ScriptedDialogs &scriptedDialogs()
{
    static ScriptedDialogs d;
    return d;
}

QString tempDir()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

} // namespace zelto::testing
