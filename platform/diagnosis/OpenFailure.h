#pragma once

#include <optional>
#include <string>

#include "platform/diagnosis/PortHolder.h"
#include "platform/error/SerialError.h"

// The error of an open that failed, with what the system can tell about its cause: who holds a
// busy device, what access a refused one lacks. May take long: see OpenFailureExplainer.
SerialError diagnoseOpenFailure(const SerialError& failure, const std::string& ttyName);

// What is known of a failed open before anything is looked up: a busy device is in use by
// another program.
SerialError plainOpenFailure(const SerialError& failure, const std::string& ttyName);

// A busy device's refusal, when a valid lock file names its holder; none when no lock file
// does. Programs that hold a line by a lock file alone take neither a lock on the node nor
// its exclusive use, so only this tells that the line is theirs.
std::optional<SerialError> refuseLockFileHeld(const std::string& path, const std::string& ttyName);

// "ttyUSB0 is in use by minicom (process 4242)", or "by another program" without a holder.
std::string inUseBy(const std::string& ttyName, const std::optional<PortHolder>& holder);
