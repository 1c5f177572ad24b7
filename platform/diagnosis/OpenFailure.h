#pragma once

#include <string>

#include "SerialError.h"

// The error of an open that failed, with what the system can tell about its cause: who holds a
// busy device, what access a refused one lacks.
SerialError diagnoseOpenFailure(int number, const std::string& path, const std::string& ttyName);
