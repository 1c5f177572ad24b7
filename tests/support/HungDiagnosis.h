#pragma once

#include <filesystem>

#include "tests/support/ScopedSystemCalls.h"

// Looking for the cause of a failed open hangs, as it does on a mount that stopped answering:
// the look-up first waits to open a FIFO for reading, until release() opens its other end.
// Only one at a time, since the seam takes a plain function.
class HungDiagnosis {
public:
    HungDiagnosis();
    ~HungDiagnosis();
    HungDiagnosis(const HungDiagnosis&) = delete;
    HungDiagnosis& operator=(const HungDiagnosis&) = delete;

    // Lets the look-up that waits go on; waits itself until one does.
    void release();

private:
    ScopedSystemCalls calls_;
};
