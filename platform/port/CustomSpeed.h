#pragma once

// Sets input and output speed to any bit rate the driver can make, standard or not.
// Returns 0, or -1 with errno set.
int setCustomSpeed(int fd, unsigned bitsPerSecond);

// The output speed the driver actually runs at, which may differ from the one set: a driver
// rounds to a rate its hardware can make, or falls back to another one without an error.
// Returns 0, or -1 with errno set.
int readCustomSpeed(int fd, unsigned* bitsPerSecond);
