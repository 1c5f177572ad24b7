// The device registry on Linux: the tty class in sysfs, one service per tty with hardware.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/registry/DeviceRegistry.h"
#include "platform/registry/SysfsTty.h"

namespace fs = std::filesystem;

namespace {

// A uevent file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxUeventSize = std::size_t{64} * 1024;

std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 1024> buffer{};
    ssize_t n = 0;
    // sysfs hands out a whole attribute in one read, so a short read is the end: that saves
    // the read that would only find the end, for every tty on every scan.
    while (text.size() < kMaxUeventSize && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < buffer.size()) {
            break;
        }
    }
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    return text;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Virtual consoles and pseudo-terminals have no hardware behind them, hence no "device" link.
// A dangling link counts as none.
bool hasHardware(const std::string& ttyEntry) { return pathExists(ttyEntry + "/device"); }

// Empty when there is none to read. None for a text that fills our read limit: no real uevent is
// that big, and it may have been cut anywhere, even inside the line that names the node.
std::optional<std::string> readUevent(const std::string& ttyEntry) {
    std::optional<std::string> text = readSmallFile(ttyEntry + "/uevent");
    if (!text) {
        return std::string{};
    }
    if (text->size() >= kMaxUeventSize) {
        return std::nullopt;
    }
    return text;
}

// Every tty entry's uevent has MAJOR and MINOR; its dev attribute says the same.
std::optional<DeviceNumbers> deviceNumbers(const std::string& ttyEntry, std::string_view uevent) {
    if (auto numbers = ueventDeviceNumbers(uevent)) {
        return numbers;
    }
    const std::optional<std::string> dev = readSmallFile(ttyEntry + "/dev");
    return dev ? DeviceNumbers::parse(*dev) : std::nullopt;
}

// The kernel makes a node root's alone; udev gives it its group and mode a moment later, and
// writes its record of the device once it has. Opened in between, the node refuses us for good.
bool udevRuns(const fs::path& udev) { return pathExists((udev / "control").native()); }

bool udevHasSetUp(const fs::path& udev, DeviceNumbers numbers) {
    return pathExists((udev / "data" / ("c" + numbers.text())).native());
}

}  // namespace

DeviceRegistry::DeviceRegistry(RegistryRoots roots)
    : roots_(std::move(roots)), ttyClass_((roots_.sysfs / "class" / "tty").string()) {}

std::optional<MatchingQuery> DeviceRegistry::serviceMatching(std::string_view className) const {
    if (className != kSerialClientClass) {
        return std::nullopt;
    }
    return MatchingQuery{.className = std::string(className), .properties = {}};
}

RegistryStatus DeviceRegistry::getMatchingServices(const MatchingQuery& query,
                                                   RegistryObject& iterator) {
    if (query.className != kSerialClientClass) {
        return kRegistryError;
    }
    Iterator found;
    // Linux cannot tell modem lines from RS-232 lines, so only the type that covers every
    // serial stream matches anything.
    const auto type = query.properties.find(kSerialTypeKey);
    const bool anyStream = type == query.properties.end() || type->second == kAnySerialStream;
    if (anyStream) {
        std::error_code error;
        found.waitForUdev = udevRuns(roots_.udev);
        for (fs::directory_iterator it(ttyClass_, error), end; !error && it != end;
             it.increment(error)) {
            if (hasHardware(it->path().native())) {
                found.entries.push_back(it->path().filename().string());
            }
        }
        if (error) {
            return kRegistryError;
        }
        std::ranges::sort(found.entries,
                          [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    }
    iterator = add(std::move(found));
    return kRegistrySuccess;
}

RegistryObject DeviceRegistry::iteratorNext(RegistryObject iterator) {
    auto* it = find<Iterator>(iterator);
    if (it == nullptr || it->next >= it->entries.size()) {
        return kNoRegistryObject;
    }
    return add(Service{.entry = it->entries[it->next++], .waitForUdev = it->waitForUdev});
}

RegistryObject DeviceRegistry::createProperty(RegistryObject service, std::string_view key) {
    const auto* found = find<Service>(service);
    if (found == nullptr) {
        return kNoRegistryObject;
    }
    std::optional<std::string> text = serviceProperty(*found, key);
    return text ? add(Property{std::move(*text)}) : kNoRegistryObject;
}

std::string DeviceRegistry::propertyText(RegistryObject property) const {
    const auto it = objects_.find(property);
    if (it == objects_.end()) {
        return {};
    }
    const auto* value = std::get_if<Property>(&it->second);
    return value != nullptr ? value->text : std::string{};
}

void DeviceRegistry::release(RegistryObject object) { objects_.erase(object); }

RegistryObject DeviceRegistry::add(Object object) {
    const RegistryObject handle = nextHandle_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

template <typename T>
T* DeviceRegistry::find(RegistryObject handle) {
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : std::get_if<T>(&it->second);
}

// The node is named by DEVNAME when uevent has one, else by the entry. A name that could
// step out of the device folder, a uevent cut at our limit, or a node that udev has yet to set
// up gives the service no node, so nothing can open it. The numbers are read only when needed:
// discovery asks for every tty's node once a second while it searches.
std::optional<std::string> DeviceRegistry::serviceProperty(const Service& service,
                                                           std::string_view key) const {
    const std::string ttyEntry = ttyClass_ + "/" + service.entry;
    const std::optional<std::string> uevent = readUevent(ttyEntry);
    if (!uevent) {
        return std::nullopt;
    }
    // Not const: it is moved out when it is the answer.
    std::string node = ueventDevName(*uevent).value_or(service.entry);
    if (!isPlainNodeName(node)) {
        return std::nullopt;
    }
    std::optional<DeviceNumbers> numbers;
    if (service.waitForUdev || key == kDeviceNumbersKey) {
        numbers = deviceNumbers(ttyEntry, *uevent);
    }
    const bool awaitingSetup = service.waitForUdev && !(numbers && udevHasSetUp(roots_.udev, *numbers));
    if (key == kAwaitingSetupKey) {
        return awaitingSetup ? std::optional(roots_.dev.string() + "/" + node) : std::nullopt;
    }
    if (awaitingSetup) {
        return std::nullopt;
    }
    if (key == kCalloutDeviceKey || key == kDialinDeviceKey) {
        // Linux has one node per line: the callout and dial-in paths are the same.
        return roots_.dev.string() + "/" + node;
    }
    if (key == kTtyDeviceKey) {
        return node;
    }
    if (key == kDeviceNumbersKey && numbers) {
        return numbers->text();
    }
    return std::nullopt;
}
