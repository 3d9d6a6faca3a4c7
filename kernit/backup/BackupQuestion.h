#pragma once

#include "platform/Event.h"
#include "platform/Poster.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// A Yes/No question that a worker thread needs answered. Worker threads show
// no windows: the question is posted to the main window (UM_BACKUP_QUESTION,
// lParam a ticket) and the worker waits a bounded time for the user-interface
// thread's answer. Without a main window, without an answer in time, or when
// the post fails, the answer is No, which loses nothing.
class CBackupQuestion {
public:
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    static constexpr uint32_t kAnswerTimeoutMs = 60000;

    // What the user-interface thread is handed: the question and where its
    // answer goes.
    struct Ticket {
        QString caption;
        QString text;
        std::atomic<int> answer{kNo};
        platform::Event answered{true, false};
    };

    // Asks through the poster unless a test or host installs its own asker.
    static int Ask(const QString& caption, const QString& text);

    // The user-interface side: takes over the ticket of a UM_BACKUP_QUESTION
    // lParam, stores the answer and wakes the worker. Call it exactly once
    // per message.
    static void Answer(intptr_t lParam, int answer);
    // The ticket's texts, to show them before answering.
    static const Ticket* Peek(intptr_t lParam);

    using Asker = std::function<int(const QString& caption, const QString& text)>;
    static void SetAsker(Asker asker);
};
