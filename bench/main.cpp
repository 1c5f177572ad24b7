// Measures what the user feels: how long an upload takes and how much silence its pauses
// leave on the wire, how long a stalled line holds the window, how
// soon a reply shows, what a scan costs, what searching costs while idle, how fast the
// window comes up, how much memory the program holds, and what the reply assembly costs over a
// long stream. Prints a table; asserts nothing.
//
// Usage: varnok-bench [--search-seconds N]      (default 60)
//        varnok-bench --assembly                 (the reply assembly rows alone)

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "app/ViewController.h"
#include "bench/Figures.h"
#include "serial/DeviceFinder.h"
#include "serial/SerialPortHandler.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TimedWrites.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

void waitForEvents(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QLineEdit& statusField(ViewController& controller) {
    return *controller.view().findChild<QLineEdit*>("textField");
}

// What bytes take on the wire at 42105 bit/s, 11 bits each with 8E1 framing.
double wireMicroseconds(std::size_t bytes) { return static_cast<double>(bytes) * 11 * 1e6 / 42105; }

// 200 downloads through the real window to a simulated device on a pseudo-terminal: the time
// from the button to the last byte at the device, and each pause as silence on the wire.
// The program keeps each pause from the return of its drain; an adapter whose drain returns
// once it has the bytes (ch341, pl2303, cdc-acm) still sends them after that, so the silence
// it leaves at worst is the gap from the drain's return to the next write, less the wire time
// of the bytes written since the last pause ("2\n": 2, descriptor and "\n": 25).
void measureUploads(std::vector<Figure>& figures) {
    FixtureSysfs sysfs;
    PseudoTerminal pty;
    DeviceSimulator device(pty, "");
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    ViewController controller(sysfs.roots());
    waitForEvents([&] { return device.received().size() == 1; });
    auto* download = controller.view().findChild<QPushButton*>("downloadButton");

    Figure upload{"upload: action start to last byte at device", "median <= 18.2 ms", "ms", {}};
    Figure firstSilence{"pause 1 silence on the wire, early drain", "min >= 9000 us", "us", {}};
    Figure secondSilence{"pause 2 silence on the wire, early drain", "min >= 8700 us", "us", {}};
    Figure firstExact{"pause 1 silence on the wire, exact drain", "min >= 9523 us", "us", {}};
    Figure secondExact{"pause 2 silence on the wire, exact drain", "min >= 15232 us", "us", {}};
    Figure first{"pause 1 at the device end (pty)", "min >= 9000 us", "us", {}};
    Figure second{"pause 2 at the device end (pty)", "min >= 8700 us", "us", {}};
    constexpr int kUploads = 200;
    TimedWrites writes;
    for (int i = 0; i < kUploads; ++i) {
        const std::size_t base = device.received().size();
        writes.clear();
        const auto start = Clock::now();
        download->click();
        // The writes are "2", "\n", descriptor, "\n", record, "\n"; a drain before each pause.
        const auto firstGap = static_cast<double>(writes.gapAfterDrain(0).count());
        const auto secondGap = static_cast<double>(writes.gapAfterDrain(1).count());
        firstExact.samples.push_back(firstGap);
        secondExact.samples.push_back(secondGap);
        firstSilence.samples.push_back(firstGap - wireMicroseconds(2));
        secondSilence.samples.push_back(secondGap - wireMicroseconds(25));
        device.waitForBytes(base + 327, std::chrono::seconds(5));
        const auto arrivals = device.arrivals();
        upload.samples.push_back(microsecondsBetween(start, arrivals[base + 326]) / 1000.0);
        first.samples.push_back(microsecondsBetween(arrivals[base + 1], arrivals[base + 2]));
        second.samples.push_back(microsecondsBetween(arrivals[base + 26], arrivals[base + 27]));
        QCoreApplication::processEvents();
    }
    figures.push_back(upload);
    figures.push_back(firstSilence);
    figures.push_back(secondSilence);
    figures.push_back(firstExact);
    figures.push_back(secondExact);
    figures.push_back(first);
    figures.push_back(second);
}

// A device that stopped reading: its end of the pseudo-terminal is full, so the upload's first
// write finds no room. The clock runs from the button until the window is free again.
void measureStall(std::vector<Figure>& figures) {
    Figure stall{"stalled line: button to \"Upload failed\"", "about 2 s", "ms", {}};
    for (int i = 0; i < 3; ++i) {
        FixtureSysfs sysfs;
        PseudoTerminal pty;
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        ViewController controller(sysfs.roots());
        waitForEvents([&] { return pty.read(1, std::chrono::milliseconds(20)) == "\n"; });
        pty.fillTowardsDevice();
        const auto start = Clock::now();
        controller.view().findChild<QPushButton*>("downloadButton")->click();
        stall.samples.push_back(microsecondsBetween(start, Clock::now()) / 1000.0);
    }
    figures.push_back(stall);
}

// The device end writes a 23-character reply; the clock stops when the status field holds it.
void measureReplyLatency(std::vector<Figure>& figures) {
    FixtureSysfs sysfs;
    PseudoTerminal pty;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    ViewController controller(sysfs.roots());
    waitForEvents([&] { return pty.read(1, std::chrono::milliseconds(20)) == "\n"; });

    Figure latency{"reply latency: 23rd character to status field", "median <= 1, p99 <= 5", "ms", {}};
    QLineEdit& status = statusField(controller);
    for (int i = 0; i < 200; ++i) {
        const std::string reply = "Reply number " + std::to_string(100000 + i) + " ok.";  // 26
        Clock::time_point written;
        Clock::time_point shown;
        QEventLoop loop;
        const auto connection = QObject::connect(&status, &QLineEdit::textChanged, [&](const QString& text) {
            if (text.toStdString() == reply) {
                shown = Clock::now();
                loop.quit();
            }
        });
        std::thread device([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pty.write(reply.substr(0, 22));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            written = Clock::now();
            pty.write(reply.substr(22));
        });
        loop.exec();
        device.join();
        QObject::disconnect(connection);
        latency.samples.push_back(microsecondsBetween(written, shown) / 1000.0);
    }
    figures.push_back(latency);
}

Figure timeScans(const std::string& name, const std::string& target, const RegistryRoots& roots) {
    DeviceRegistry registry(roots);
    Figure scan{name, target, "us", {}};
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        DeviceFinder finder(registry);
        RegistryObject iterator = kNoRegistryObject;
        std::vector<std::string> paths;
        if (finder.findSerialDevices(kAnySerialStream, iterator) == kRegistrySuccess) {
            paths = finder.listCalloutPaths(iterator);
        }
        scan.samples.push_back(microsecondsBetween(start, Clock::now()));
    }
    return scan;
}

// What a scan cannot do without: per tty one look for its "device" link and one read of its
// uevent, as bare system calls with nothing around them.
Figure timeSystemCallFloor(const std::string& name, const std::filesystem::path& ttyClass) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(ttyClass)) {
        entries.push_back(entry.path().string());
    }
    Figure floor{name, "", "us", {}};
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        for (const auto& entry : entries) {
            struct stat link {};
            (void)stat((entry + "/device").c_str(), &link);
            const int fd = open((entry + "/uevent").c_str(), O_RDONLY | O_CLOEXEC);
            std::array<char, 1024> text{};
            const ssize_t got = read(fd, text.data(), text.size());
            close(fd);
            if (got < 0) {
                throw std::runtime_error("cannot read " + entry + "/uevent");
            }
        }
        floor.samples.push_back(microsecondsBetween(start, Clock::now()));
    }
    return floor;
}

// CPU time of the reply assembly over a long stream, handed to the port handler in reads of
// one size: plain text, and one endless character ("a" and combining marks) that never makes a
// reply of 23. Linear means 10 MB costs ten times what 1 MB does, whatever the text.
double assemblyCpuSeconds(const std::string& stream, std::size_t readSize) {
    DeviceRegistry registry;
    SerialPortHandler handler(registry);
    SerialPort port("/dev/null", "bench", {1, 3});
    const std::clock_t start = std::clock();
    for (std::size_t at = 0; at < stream.size(); at += readSize) {
        const std::size_t size = std::min(readSize, stream.size() - at);
        handler.portDidReceiveData(port, QByteArrayView(stream.data() + at, static_cast<qsizetype>(size)));
    }
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

std::string repeatedTo(std::size_t size, std::string_view start, std::string_view unit) {
    std::string text(start);
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

// Texts whose every line runs to 64 KiB because Qt never counts 23 characters in it, though a
// count of code points would: emoji joined into one, and one Devanagari syllable of consonants
// and viramas, then Thai with its marks; each in 64-byte reads, per line of 64 KiB.
void measureLongLines(std::vector<Figure>& figures) {
    constexpr std::size_t kStream = std::size_t{1} << 20;
    constexpr double kLinesPerStream = 16.0;
    const std::pair<const char*, std::string> texts[] = {
        {"emoji joined by ZWJ", repeatedTo(kStream, "\xF0\x9F\x91\x8D", "\xE2\x80\x8D\xF0\x9F\x91\x8D")},
        {"Devanagari after CR LF", repeatedTo(kStream, "\r\n", "\xE0\xA4\x95\xE0\xA5\x8D")},
        {"Thai", repeatedTo(kStream, "", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 ")},
    };
    for (const auto& [name, text] : texts) {
        figures.push_back({std::string("assembly CPU per 64 KiB line, ") + name + ", 64 B reads", "~ plain", "s",
                           {assemblyCpuSeconds(text, 64) / kLinesPerStream}});
    }
}

// 64 KiB of one character that never ends, as the device might send it, one byte a read: the
// cost must stay near that of Latin text read the same way, whichever rules hold the character
// together (marks, joiners, tags, Hangul jamo, a conjunct of a script Qt segments by syllables).
void measureEndlessCharacters(std::vector<Figure>& figures) {
    constexpr std::size_t kLine = std::size_t{64} * 1024;
    const std::pair<const char*, std::string> texts[] = {
        {"Latin text (replies of 23)", repeatedTo(kLine, "", "Reply number 12345 ok.\r\n")},
        {"a and U+0301", repeatedTo(kLine, "a", "\xCC\x81")},
        {"a and ZWJ", repeatedTo(kLine, "a", "\xE2\x80\x8D")},
        {"emoji joined by ZWJ", repeatedTo(kLine, "\xF0\x9F\x91\x8D", "\xE2\x80\x8D\xF0\x9F\x91\x8D")},
        {"black flag and tags", repeatedTo(kLine, "\xF0\x9F\x8F\xB4", "\xF3\xA0\x81\xA7")},
        {"Hangul leading jamo", repeatedTo(kLine, "", "\xE1\x84\x80")},
        {"Devanagari consonants and viramas", repeatedTo(kLine, "", "\xE0\xA4\x95\xE0\xA5\x8D")},
        {"Arabic prepended marks", repeatedTo(kLine, "", "\xD8\x80")},
    };
    for (const auto& [name, text] : texts) {
        figures.push_back({std::string("assembly CPU, 64 KiB of one character, 1 B reads: ") + name,
                           "~ Latin text", "s", {assemblyCpuSeconds(text, 1)}});
    }
}

// The same in each script, one letter and a mark without end, 64 KiB of it read a byte at a
// time: first alone (Qt counts 1), then after Latin letters that bring Qt's count to 19 to 22,
// where a bound that allows every code unit of the character to start one would let Qt count
// the whole line again at each read. One sample for each count from 19 to 22. Qt makes no such
// character of a Myanmar letter and its vowel sign: it counts each sign as a character; nor,
// Qt 6.4, of a Thai letter and its marks, nor of a Khmer conjunct past two coengs.
void measureScripts(std::vector<Figure>& figures) {
    constexpr std::size_t kLine = std::size_t{64} * 1024;
    const std::pair<const char*, std::pair<std::string_view, std::string_view>> texts[] = {
        {"Latin a and U+0301", {"a", "\xCC\x81"}},
        {"Hebrew alef and U+05B0", {"\xD7\x90", "\xD6\xB0"}},
        {"Armenian Ayb and U+0301", {"\xD4\xB1", "\xCC\x81"}},
        {"Georgian an and U+0301", {"\xE1\x83\x90", "\xCC\x81"}},
        {"CJK U+4E00 and U+302A", {"\xE4\xB8\x80", "\xE3\x80\xAA"}},
        {"Devanagari ka and virama-ka", {"\xE0\xA4\x95", "\xE0\xA5\x8D\xE0\xA4\x95"}},
        {"Devanagari ka and vowel sign U", {"\xE0\xA4\x95", "\xE0\xA5\x81"}},
        {"Bengali ka and virama-ka", {"\xE0\xA6\x95", "\xE0\xA7\x8D\xE0\xA6\x95"}},
        {"Gurmukhi ka and virama-ka", {"\xE0\xA8\x95", "\xE0\xA9\x8D\xE0\xA8\x95"}},
        {"Gujarati ka and virama-ka", {"\xE0\xAA\x95", "\xE0\xAB\x8D\xE0\xAA\x95"}},
        {"Oriya ka and virama-ka", {"\xE0\xAC\x95", "\xE0\xAD\x8D\xE0\xAC\x95"}},
        {"Tamil ka and virama-ka", {"\xE0\xAE\x95", "\xE0\xAF\x8D\xE0\xAE\x95"}},
        {"Telugu ka and virama-ka", {"\xE0\xB0\x95", "\xE0\xB1\x8D\xE0\xB0\x95"}},
        {"Kannada ka and virama-ka", {"\xE0\xB2\x95", "\xE0\xB3\x8D\xE0\xB2\x95"}},
        {"Malayalam ka and virama-ka", {"\xE0\xB4\x95", "\xE0\xB5\x8D\xE0\xB4\x95"}},
        {"Sinhala ka and al-lakuna-ZWJ-ka", {"\xE0\xB6\x9A", "\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\x9A"}},
        {"Tibetan ka and subjoined ka", {"\xE0\xBD\x80", "\xE0\xBE\x90"}},
        {"Thai ko kai and U+0E34", {"\xE0\xB8\x81", "\xE0\xB8\xB4"}},
        {"Lao ko and U+0EC8", {"\xE0\xBA\x81", "\xE0\xBB\x88"}},
        {"Myanmar ka and U+102D", {"\xE1\x80\x80", "\xE1\x80\xAD"}},
    };
    for (const auto& [name, character] : texts) {
        const auto& [letter, mark] = character;
        Figure alone{std::string("assembly CPU, 64 KiB, 1 B reads, Qt count 1: ") + name, "<= 2 x Latin",
                     "s", {assemblyCpuSeconds(repeatedTo(kLine, letter, mark), 1)}};
        Figure late{std::string("  the same at Qt count 19-22: ") + name, "<= 2 x Latin", "s", {}};
        for (const std::size_t before : {18, 19, 20, 21}) {
            const std::string start = std::string(before, 'x') + std::string(letter);
            late.samples.push_back(assemblyCpuSeconds(repeatedTo(kLine, start, mark), 1));
        }
        figures.push_back(alone);
        figures.push_back(late);
    }
}

void measureReplyAssembly(std::vector<Figure>& figures) {
    constexpr std::size_t kMegabyte = 1 << 20;
    for (const std::size_t megabytes : {1, 10}) {
        const std::string plain = repeatedTo(megabytes * kMegabyte, "", "Reply number 12345 ok.\r\n");
        const std::string marks = repeatedTo(megabytes * kMegabyte, "a", "\xCC\x81");  // U+0301
        for (const std::size_t readSize : {4096, 64}) {
            const std::string reads = ", " + std::to_string(readSize) + " B reads";
            const std::string size = std::to_string(megabytes) + " MB ";
            figures.push_back({"assembly CPU, " + size + "plain" + reads, "linear", "s",
                               {assemblyCpuSeconds(plain, readSize)}});
            figures.push_back({"assembly CPU, " + size + "marks" + reads, "linear, ~ plain", "s",
                               {assemblyCpuSeconds(marks, readSize)}});
        }
    }
}

// One scan as the window runs it, over 64 ttys of which 8 are USB adapters, and over the
// machine's own /sys; beside it the system calls alone, which bound what a scan can cost.
void measureScan(std::vector<Figure>& figures) {
    FixtureSysfs sysfs;
    for (int i = 0; i < 56; ++i) {
        sysfs.addSerialTty("ttyS" + std::to_string(i));
    }
    for (int i = 0; i < 8; ++i) {
        sysfs.addSerialTty("ttyUSB" + std::to_string(i));
    }
    figures.push_back(timeScans("discovery scan: 64 ttys, 8 of them USB", "median <= 300 us", sysfs.roots()));
    figures.push_back(timeSystemCallFloor("  the same scan's system calls alone", sysfs.ttyClass()));
    // Where udev runs, each tty with hardware also costs a look for udev's record.
    sysfs.startUdev();
    sysfs.addUdevRecord({188, 0});
    figures.push_back(timeScans("  the same scan with udev running", "", sysfs.roots()));
    figures.push_back(timeScans("discovery scan: this machine's /sys", "", {}));
}

// The program itself, searching with no adapter: CPU time from /proc over the span, and the
// peak resident size (VmHWM) at its end.
void measureSearching(std::vector<Figure>& figures, int seconds) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(126);
        }
        execl(VARNOK_LOADER_PATH, VARNOK_LOADER_PATH, nullptr);
        _exit(127);
    }
    // Time on the CPU in nanoseconds, the first field of schedstat: far finer than the clock
    // ticks of /proc/PID/stat, which cannot tell 0.1 % of a minute from nothing.
    const auto cpuSeconds = [&] {
        std::ifstream schedstat("/proc/" + std::to_string(child) + "/schedstat");
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        return nanoseconds / 1e9;
    };
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past start-up
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = cpuSeconds() - before;

    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    double peakMiB = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            peakMiB = std::stod(line.substr(6)) / 1024.0;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    figures.push_back({"CPU while searching " + std::to_string(seconds) + " s, no adapter",
                       "<= 0.1 % of one core", "%", {100.0 * used / seconds}});
    figures.push_back({"peak resident memory of the program", "<= 60 MB", "MB", {peakMiB}});
}

// One start of a window program (bench/startup_window.cpp): the milliseconds from fork to its
// application object, its window and its first paint, and its peak resident memory in MB.
struct Start {
    std::array<double, 3> milliseconds{};
    double peakMiB = 0;
};

std::optional<Start> startWindow(const char* path) {
    std::array<int, 2> channel{-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel.data()) != 0) {
        return std::nullopt;
    }
    const auto forked = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], 3);  // dup2 clears close-on-exec on the copy
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(path, path, nullptr);
        _exit(127);
    }
    close(channel[1]);
    std::array<std::int64_t, 3> times{};
    const bool reported = child > 0 && read(channel[0], times.data(), sizeof times) == sizeof times;
    Start start;
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            start.peakMiB = std::stod(line.substr(6)) / 1024.0;
        }
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    if (!reported) {
        return std::nullopt;
    }
    const auto since = forked.time_since_epoch();
    for (std::size_t i = 0; i < times.size(); ++i) {
        start.milliseconds[i] =
            static_cast<double>(
                times[i] - std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) /
            1e6;
    }
    return start;
}

// Start-up of the program's window beside a bare Qt window (one QWidget), alternately in one
// run, on the display the benchmark has (tools/bench.sh gives it a virtual one): the floor
// that Qt and the display set, and what the program adds to it.
void measureStartup(std::vector<Figure>& figures, const QByteArray& platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    struct Window {
        const char* path;
        const char* name;
        std::array<Figure, 4> figures;
    };
    std::array<Window, 2> windows{{{VARNOK_PROGRAM_WINDOW_PATH, "program", {}},
                                   {VARNOK_BARE_WINDOW_PATH, "bare Qt window", {}}}};
    for (auto& window : windows) {
        const std::string name = window.name + (" on " + platform.toStdString());
        window.figures = {
            Figure{"start-up, " + name + ": to QApplication", "", "ms", {}},
            Figure{"start-up, " + name + ": to window made", "", "ms", {}},
            Figure{"start-up, " + name + ": to first paint", "", "ms", {}},
            Figure{"peak resident memory, " + name + " at first paint", "", "MB", {}}};
    }
    windows[0].figures[2].target = "<= 1.1 x the bare window";
    for (int run = 0; run < 21; ++run) {
        for (auto& window : windows) {
            const std::optional<Start> start = startWindow(window.path);
            if (!start || run == 0) {  // the first start of each only warms the caches
                continue;
            }
            for (std::size_t i = 0; i < start->milliseconds.size(); ++i) {
                window.figures[i].samples.push_back(start->milliseconds[i]);
            }
            window.figures[3].samples.push_back(start->peakMiB);
        }
    }
    for (const auto& window : windows) {
        figures.insert(figures.end(), window.figures.begin(), window.figures.end());
    }
    const Figure& program = windows[0].figures[2];
    const Figure& bare = windows[1].figures[2];
    if (!program.samples.empty() && !bare.samples.empty()) {
        figures.push_back({"start-up ratio, program / bare (medians)",
                           "<= 1.1",
                           "x",
                           {program.quantile(0.5) / bare.quantile(0.5)}});
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--assembly") == 0) {
        std::vector<Figure> figures;
        {
            StdoutCapture quiet;
            measureReplyAssembly(figures);
            measureLongLines(figures);
            measureEndlessCharacters(figures);
            measureScripts(figures);
        }
        printTable(figures);
        return 0;
    }
    int searchSeconds = 60;
    if (argc == 3 && std::strcmp(argv[1], "--search-seconds") == 0) {
        searchSeconds = std::atoi(argv[2]);
    }
    // The benchmark's own windows stay off screen; the start-up windows go on the display.
    const QByteArray startupPlatform = qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<Figure> figures;
    {
        StdoutCapture quiet;  // the program's console lines would bury the table
        measureUploads(figures);
        measureStall(figures);
        measureReplyLatency(figures);
        measureScan(figures);
        measureReplyAssembly(figures);
        measureLongLines(figures);
        measureEndlessCharacters(figures);
        measureScripts(figures);
    }
    measureStartup(figures, startupPlatform);
    measureSearching(figures, searchSeconds);
    printTable(figures);
    return 0;
}
