#include "platform/diagnosis/OpenFailureExplainer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/diagnosis/OpenFailure.h"

// Shared with the threads, which may outlive the explainer.
struct OpenFailureExplainer::Mailbox {
    std::mutex mutex;
    // Cleared, under the mutex, when the explainer goes: nothing may be posted to it after.
    QObject* receiver = nullptr;
};

namespace {

// One explanation on its way: taken by the caller while it waits, or posted once it has not.
struct Answer {
    std::condition_variable arrived;
    std::optional<SerialError> explained;
    bool abandoned = false;
    OpenFailureExplainer::Late late;
};

bool needsExplaining(const SerialError& failure) {
    return failure.kind == SerialErrorKind::busy || failure.kind == SerialErrorKind::refused;
}

}  // namespace

OpenFailureExplainer::OpenFailureExplainer(Diagnose diagnose, Clock& clock)
    : diagnose_(std::move(diagnose)), clock_(clock), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->receiver = &receiver_;
}

OpenFailureExplainer::~OpenFailureExplainer() {
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

SerialError OpenFailureExplainer::explain(const SerialError& failure, const std::string& ttyName,
                                          Late late) {
    SerialError plain = plainOpenFailure(failure, ttyName);
    if (!needsExplaining(failure)) {
        return plain;
    }
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([mailbox = mailbox_, answer, diagnose = diagnose_, failure, ttyName, plain] {
            SerialError explained = diagnose(failure, ttyName);
            const std::lock_guard lock(mailbox->mutex);
            if (!answer->abandoned) {
                answer->explained = std::move(explained);
                answer->arrived.notify_one();
            } else if (mailbox->receiver != nullptr && explained.text() != plain.text()) {
                QMetaObject::invokeMethod(
                    mailbox->receiver, [late = std::move(answer->late), explained] { late(explained); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        return plain;  // no thread to spare: the plain failure is all there is
    }
    std::unique_lock lock(mailbox_->mutex);
    // Through one reference: an analysis cannot know that two calls of the shared pointer's
    // arrow reach the same answer.
    const std::optional<SerialError>& explained = answer->explained;
    clock_.waitUntil(answer->arrived, lock, clock_.now() + kBudget,
                     [&explained] { return explained.has_value(); });
    if (explained.has_value()) {
        return *explained;
    }
    answer->abandoned = true;
    answer->late = std::move(late);
    return plain;
}
