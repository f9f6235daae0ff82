#pragma once
// Message boxes, questions and save dialog answered by the test. Every prompt is
// recorded; a question or a save dialog without a queued answer fails the test (and
// counts as cancelled), so no code path asks the operator unnoticed.

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/qt/prompts.h"

namespace ixan::testing {

class FakePrompts final : public Prompts {
  public:
    struct Prompt {
        std::string kind;  // "message", "question", "save"
        QWidget* owner = nullptr;
        QString caption;  // empty for "save"
        QString text;     // empty for "save"
    };

    std::vector<Prompt> seen;                        // every prompt, in order
    std::vector<SaveFileRequest> saveRequests;       // of the save dialogs, in order
    std::deque<bool> answers;                        // for the questions: true is OK
    std::deque<std::optional<QString>> saveAnswers;  // for the save dialogs: nullopt cancels

    void showMessage(QWidget* owner, const QString& caption, const QString& text) override {
        seen.push_back({"message", owner, caption, text});
    }

    bool askOkCancel(QWidget* owner, const QString& caption, const QString& text) override {
        seen.push_back({"question", owner, caption, text});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }

    std::optional<QString> askSaveFileName(QWidget* owner,
                                           const SaveFileRequest& request) override {
        seen.push_back({"save", owner, {}, {}});
        saveRequests.push_back(request);
        if (saveAnswers.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return std::nullopt;
        }
        // Unpacked by hand: copying the optional trips a false maybe-uninitialized in GCC 12.
        const bool chosen = saveAnswers.front().has_value();
        const QString path = chosen ? *saveAnswers.front() : QString();
        saveAnswers.pop_front();
        if (!chosen) {
            return std::nullopt;
        }
        return path;
    }

    // The texts of the message boxes, in order.
    std::vector<QString> messages() const {
        std::vector<QString> texts;
        for (const Prompt& prompt : seen) {
            if (prompt.kind == "message") {
                texts.push_back(prompt.text);
            }
        }
        return texts;
    }
};

}  // namespace ixan::testing
