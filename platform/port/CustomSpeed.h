#pragma once

// Sets input and output speed to any bit rate the driver can make, standard or not.
// Returns 0, or the errno value of the failure.
int setCustomSpeed(int fd, unsigned bitsPerSecond);
