/*
 * Turns a display that is missing or fails to start into one line on standard error and an exit
 * status, instead of Qt's abort. refuseWithoutDisplay checks the environment before any
 * application object exists. DisplayStartGuard installs a message handler that stores every
 * non-fatal Qt message while the platform starts. On a fatal message, the handler prints the first
 * stored warning as the cause and exits at once. release, called once the application object
 * exists, restores the earlier handler and replays the stored messages through it in their order.
 */
#include "app/DisplayCheck.h"

#include <QCoreApplication>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/text/ControlEscapes.h"

namespace {

struct HeldMessage {
    QtMsgType type;
    QString file;
    int line;
    QString function;
    QString category;
    QString text;
};

// The guard and the handler share these two values; Qt calls the handler as a plain function, so
// the handler cannot reach them through an object.
QtMessageHandler previousHandler = nullptr;
bool holding = false;

QList<HeldMessage>& heldMessages() {
    static QList<HeldMessage> held;
    return held;
}

void sayNoDisplay(const QString& what) {
    const QString line =
        QStringLiteral("%1: cannot open its window: %2; %1 is a window program and needs a display "
                       "(run it in a desktop session, or over ssh -X)\n")
            .arg(QCoreApplication::applicationName(), what);
    (void)std::fputs(line.toLocal8Bit().constData(), stderr);
    (void)std::fflush(stderr);
}

QString environment(const char* name) { return qEnvironmentVariable(name); }

void pass(const HeldMessage& held) {
    const QByteArray file = held.file.toLocal8Bit();
    const QByteArray function = held.function.toLocal8Bit();
    const QByteArray category = held.category.toLocal8Bit();
    // The byte arrays must outlive the context, which keeps only their pointers. An empty file or
    // function is passed as null, so the receiving handler sees no location rather than an empty
    // one.
    const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), held.line,
                                     function.isEmpty() ? nullptr : function.constData(),
                                     category.constData());
    if (previousHandler != nullptr) {
        previousHandler(held.type, context, held.text);
    } else {
        const QString formatted = qFormatLogMessage(held.type, context, held.text) + '\n';
        (void)std::fputs(formatted.toLocal8Bit().constData(), stderr);
    }
}

// Qt ends the program with an abort after a fatal message; ending it here first leaves no core.
void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages().append({.type = type,
                               .file = QString::fromLocal8Bit(context.file),
                               .line = context.line,
                               .function = QString::fromLocal8Bit(context.function),
                               .category = QString::fromLocal8Bit(context.category),
                               .text = text});
        return;
    }
    // The first warning says why (a display that did not answer); Qt's fatal text is its
    // advice to reinstall, which does not apply.
    const QString cause =
        heldMessages().isEmpty() ? text.section('\n', 0, 0) : heldMessages().first().text;
    // The cause may quote the display's name as set, controls and all.
    const QString shown = QString::fromStdString(escapedControls(cause.trimmed().toStdString()));
    sayNoDisplay(QStringLiteral("the display platform did not start (%1)").arg(shown));
    // _exit skips atexit handlers and static destructors, so nothing else runs or writes before
    // the process ends.
    _exit(kNoDisplay);
}

}  // namespace

std::optional<int> refuseWithoutDisplay() {
    if (!environment("QT_QPA_PLATFORM").isEmpty() || !environment("DISPLAY").isEmpty() ||
        !environment("WAYLAND_DISPLAY").isEmpty()) {
        return std::nullopt;
    }
    sayNoDisplay(QStringLiteral("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"));
    return kNoDisplay;
}

DisplayStartGuard::DisplayStartGuard() {
    holding = true;
    previousHandler = qInstallMessageHandler(holdOrEnd);
}

DisplayStartGuard::~DisplayStartGuard() { release(); }

void DisplayStartGuard::release() {
    // exchange makes a second call do nothing, such as the destructor's call after an explicit
    // release.
    if (!std::exchange(holding, false)) {
        return;
    }
    (void)qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : std::as_const(heldMessages())) {
        pass(held);
    }
    heldMessages().clear();
}
