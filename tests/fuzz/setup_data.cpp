// Arbitrary strobe and camera names: the record is always 299 bytes ending in 0, and the
// descriptor always 24 characters.

#include <cstdint>
#include <string_view>

#include "setup/Repository.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::size_t characters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }

// The input is the strobe name, a NUL, and the camera name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view strobe = input.substr(0, nul);
    const std::string_view camera = nul == std::string_view::npos ? "" : input.substr(nul + 1);

    const Repository repository;
    const auto record = repository.setupRecord(strobe, camera);
    FUZZ_CHECK(record.has_value());
    FUZZ_CHECK(record->size() == kSetupRecordSize);
    FUZZ_CHECK((*record)[kSetupRecordSize - 1] == 0);

    const std::string descriptor = repository.descriptor(strobe, camera);
    FUZZ_CHECK(characters(descriptor) == kDescriptorLength);
    if (characters(camera) + 6 + characters(strobe) <= kDescriptorLength) {
        FUZZ_CHECK(descriptor.starts_with(std::string(camera) + " with " + std::string(strobe)));
    }
    return 0;
}
