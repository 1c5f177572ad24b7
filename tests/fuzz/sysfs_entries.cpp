// Arbitrary tty entry names and uevent files in a real sysfs tree, read through the registry
// and discovery. Whatever they hold, every path handed out is one plain name inside the dev
// root, the device numbers handed out are the uevent's own, and every registry object is
// released.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/registry/SysfsTty.h"
#include "serial/DeviceFinder.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/FixtureSysfs.h"

namespace fs = std::filesystem;

namespace {

// One tree for the whole run, removed when the fuzzer exits.
const FixtureSysfs& fixture() {
    static const FixtureSysfs tree;
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    fixture();
    return 0;
}

// The input is an entry name, a line feed, and the entry's uevent text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string entry(input.substr(0, std::min<std::size_t>(newline, 64)));
    const std::string_view uevent = newline == std::string_view::npos ? "" : input.substr(newline + 1);

    // The pure helpers on their own.
    if (const auto devName = ueventDevName(uevent)) {
        FUZZ_CHECK(uevent.find(*devName) != std::string_view::npos);
    }
    const std::optional<DeviceNumbers> numbers = ueventDeviceNumbers(uevent);
    if (numbers) {
        FUZZ_CHECK(DeviceNumbers::parse(numbers->text()) == numbers);
    }
    if (const auto parsed = DeviceNumbers::parse(uevent)) {
        FUZZ_CHECK(DeviceNumbers::parse(parsed->text()) == parsed);
    }
    FUZZ_CHECK(!naturalLess(entry, entry));
    FUZZ_CHECK(!(naturalLess(entry, uevent) && naturalLess(uevent, entry)));

    // The same through a real tree. Names the file system refuses cannot be entries at all.
    const fs::path ttyClass = fixture().ttyClass();
    std::error_code error;
    fs::remove_all(ttyClass, error);
    fs::create_directories(ttyClass, error);
    const fs::path folder = ttyClass / entry;
    if (!isPlainNodeName(entry) || !fs::create_directory(folder, error)) {
        return 0;
    }
    fs::create_directory_symlink(fixture().roots().sysfs / "devices", folder / "device", error);
    std::ofstream(folder / "uevent", std::ios::binary) << uevent;

    const RegistryRoots roots = fixture().roots();
    DeviceRegistry registry(roots);
    DeviceFinder finder(registry);
    RegistryObject iterator = kNoRegistryObject;
    FUZZ_CHECK(finder.findSerialDevices(kAnySerialStream, iterator) == kRegistrySuccess);
    for (const auto& path : finder.listCalloutPaths(iterator)) {
        const fs::path listed(path);
        FUZZ_CHECK(listed.parent_path() == roots.dev);
        FUZZ_CHECK(isPlainNodeName(listed.filename().string()));
    }
    FUZZ_CHECK(registry.liveObjects() == 0);

    // The entry has no dev attribute, so its numbers can only be the uevent's.
    FUZZ_CHECK(registry.getMatchingServices(*registry.serviceMatching(kSerialClientClass),
                                            iterator) == kRegistrySuccess);
    while (const RegistryObject service = registry.iteratorNext(iterator)) {
        const auto given = readStringProperty(registry, service, kDeviceNumbersKey);
        FUZZ_CHECK(!given || (numbers && *given == numbers->text()));
        registry.release(service);
    }
    registry.release(iterator);
    FUZZ_CHECK(registry.liveObjects() == 0);
    return 0;
}
