#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/error/SerialError.h"
#include "platform/time/Clock.h"

// Looks for the cause of a failed open on a thread of its own, since that can take long or
// never end: a program's descriptor on a mount that stopped answering, a name service whose
// server is away, a great many locks to list. The caller waits for it no longer than kBudget,
// and nothing ever joins the thread, so one stuck in the kernel holds neither the window nor
// the program's exit.
class OpenFailureExplainer {
public:
    static constexpr std::chrono::milliseconds kBudget{500};
    using Late = std::function<void(const SerialError&)>;
    // What the system tells of the cause of a failed open; may take long, or not end at all.
    using Diagnose =
        std::function<SerialError(const SerialError& failure, const std::string& ttyName)>;

    // The budget runs on `clock`.
    explicit OpenFailureExplainer(Diagnose diagnose, Clock& clock = steadyClock());
    ~OpenFailureExplainer();
    OpenFailureExplainer(const OpenFailureExplainer&) = delete;
    OpenFailureExplainer& operator=(const OpenFailureExplainer&) = delete;

    // The failure explained, if that takes less than kBudget; else the plain failure at once,
    // and `late` gets the explanation when it comes, from the event loop of the thread that
    // made this object, unless this object has gone by then or the explanation adds nothing.
    SerialError explain(const SerialError& failure, const std::string& ttyName, Late late);

private:
    struct Mailbox;
    Diagnose diagnose_;
    Clock& clock_;
    std::shared_ptr<Mailbox> mailbox_;
    QObject receiver_;
};
