#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/port/SerialPort.h"
#include "platform/registry/DeviceRegistry.h"
#include "serial/SerialPortHandler.h"

// The port handler as the targets that feed it device bytes use it: on a port that is never
// opened, with every byte it was given kept, so that its replies and what waits in its line can
// at last be held against the decoding of all those bytes. A target that links this also gets
// its LLVMFuzzerInitialize, which sends the handler's console lines nowhere.
class FuzzedHandler {
public:
    DeviceRegistry registry;
    SerialPortHandler handler{registry};
    SerialPort port{"/dev/null", "fuzz", {1, 3}};
    // The replies so far, in order: the target's onDataReceived adds each one.
    QString delivered;

    void receive(QByteArrayView read);
    // After the last read, which ends in a plain character so that no character is left cut:
    // the replies plus what waits in the line are exactly the decoding of all the bytes,
    // nothing lost, nothing doubled.
    void checkNothingLostOrDoubled();

private:
    QByteArray all_;
};
