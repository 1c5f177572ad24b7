#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/UIConfig.h"

inline constexpr std::size_t kSetupRecordSize = 299;
inline constexpr std::size_t kDescriptorLength = 24;

// Unsigned 16-bit big-endian words: the camera row's parameters 1 to 10, then strobe-table
// entries 0 to 138, then one zero byte.
using SetupRecord = std::array<std::uint8_t, kSetupRecordSize>;

class RepositoryProtocol {
public:
    virtual ~RepositoryProtocol() = default;

    [[nodiscard]] virtual std::optional<SetupRecord> setupRecord(std::string_view strobe,
                                                                 std::string_view camera) const = 0;
    [[nodiscard]] virtual std::string descriptor(std::string_view strobe,
                                                 std::string_view camera) const = 0;

protected:
    RepositoryProtocol() = default;
    RepositoryProtocol(const RepositoryProtocol&) = default;
    RepositoryProtocol& operator=(const RepositoryProtocol&) = default;
};

// Stateless: every answer comes from the program's constants, built afresh on each call.
class Repository final : public RepositoryProtocol {
public:
    [[nodiscard]] UIConfig uiConfig() const;
    [[nodiscard]] std::optional<SetupRecord> setupRecord(std::string_view strobe,
                                                         std::string_view camera) const override;
    [[nodiscard]] std::string descriptor(std::string_view strobe,
                                         std::string_view camera) const override;
};
