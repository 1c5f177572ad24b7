#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "serial/SerialPortHandler.h"

// The device's loader takes short text commands, each ended by a line feed.
inline constexpr std::string_view kInitialiseCommand = "1";
inline constexpr std::string_view kUploadCommand = "2";
// The device needs these gaps of silence on the line to get ready for the next block.
inline constexpr std::chrono::microseconds kPauseAfterUploadCommand{9000};
inline constexpr std::chrono::microseconds kPauseAfterDescriptor{8700};

// What `bytes` take on the wire at 8E1 at the slowest rate an open accepts; a pause after a
// drain adds it, for adapters whose drain returns before the chip has sent them.
std::chrono::microseconds wireTime(std::size_t bytes);

// Starts the reply afresh, then, if a port is held, sends the initialise command; its line
// feed only if the command went out.
void sendInitialise(SerialPortHandler& handler);

// The upload command, the descriptor and the setup record, each with its line feed, with the
// device's pauses between them, each kept after the bytes before it have left. Stops at the
// first write that fails; true when all of them went out.
bool sendUpload(SerialPortHandler& handler, SerialPort& port, std::string_view descriptor,
                std::span<const std::uint8_t> record);
