#pragma once

#include <chrono>
#include <filesystem>

#include "platform/diagnosis/OpenFailureExplainer.h"

// Looking for the cause of a failed open hangs, as it does on a mount that stopped answering:
// the look-up that diagnose() gives first waits to open a FIFO for reading, until release()
// opens its other end. Only one at a time, since the FIFO is the process's.
class HungDiagnosis {
public:
    HungDiagnosis();
    ~HungDiagnosis();
    HungDiagnosis(const HungDiagnosis&) = delete;
    HungDiagnosis& operator=(const HungDiagnosis&) = delete;

    // The real look-up, behind the FIFO.
    [[nodiscard]] static OpenFailureExplainer::Diagnose diagnose();
    // The real look-up, whose answer then waits behind the FIFO: as a look-up of groups that has
    // seen the node and stalls in the name service.
    [[nodiscard]] static OpenFailureExplainer::Diagnose diagnoseThenHang();
    // Whether the look-up of diagnoseThenHang() has its answer, waiting up to `limit` for it: a
    // test that changes what it looks at must not do so before.
    [[nodiscard]] bool waitUntilDiagnosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Lets the look-up that waits go on; waits itself until one does.
    void release();
};
