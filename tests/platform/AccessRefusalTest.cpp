#include "platform/diagnosis/AccessRefusal.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/diagnosis/OpenFailure.h"
#include "platform/port/SerialPort.h"
#include "serial/DiagnosedPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNotInGroup[] =
    "alice is not in the dialout group that ttyUSB0 belongs to; run \"sudo usermod -aG dialout alice\", "
    "log out and back in, then start the program again";
constexpr char kJoinedSinceLogin[] =
    "alice joined the dialout group after this login began; log out completely and back in, or restart "
    "the computer, then start the program again";
constexpr char kRefusedWithGroup[] =
    "the program has the rights of the dialout group and is still refused; an access control list (ACL) "
    "on ttyUSB0, or a confinement such as a snap or flatpak, keeps it out";

// Far from the numbers that users' own groups get, so that it never is the group of the node,
// which for a test run without root is the runner's own group.
constexpr unsigned kAlicesGroup = 61000;

// An access control list that keeps everything of the mode and refuses one user by name, in
// the kernel's own format for the attribute: a version, then tag, permissions and id per entry.
bool refuseByAcl(const fs::path& file, std::uint32_t user) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    constexpr std::uint32_t kVersion = 2;
    constexpr std::uint32_t kNoId = UINT32_MAX;
    constexpr std::uint16_t kReadWrite = 6;
    const Entry entries[] = {{0x01, kReadWrite, kNoId}, {0x02, 0, user}, {0x04, kReadWrite, kNoId},
                             {0x10, kReadWrite, kNoId}, {0x20, 0, kNoId}};
    std::string value(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return setxattr(file.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

// Gives the node group 20 where the test may (as root); elsewhere the node keeps the group it
// got, and the tests read back whichever it has. A result kept and dropped, as the C library
// asks the caller to look at it.
void regroupIfAllowed(const fs::path& node) {
    [[maybe_unused]] const bool regrouped = chown(node.c_str(), static_cast<uid_t>(-1), 20) == 0;
}

// A group database of the test's own, around a node whose group is whatever the file got.
TEST(AccessRefusal, TellsTheCasesApart) {
    const fs::path node = fs::temp_directory_path() / ("node-" + std::to_string(getpid()));
    std::ofstream{node};
    // A group other than root's, where the test may choose it, and the mode udev gives.
    regroupIfAllowed(node);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0);
    struct stat identity {};
    ASSERT_EQ(::stat(node.c_str(), &identity), 0);
    const unsigned nodeGroup = identity.st_gid;

    const std::string nodeGroupNumber = std::to_string(nodeGroup);
    const auto failed = [](AccountsFailure::Database database, std::optional<int> number) {
        return AccountsFailure{.database = database, .errorNumber = number};
    };
    using enum AccountsFailure::Database;
    struct Case {
        const char* what;
        AccountAnswer<std::string> user;
        AccountAnswer<std::string> nodeGroupName;
        AccountAnswer<std::vector<unsigned>> database;
        std::vector<unsigned> process;
        std::string explanation;
    };
    const Case cases[] = {
        {"not in the group", {"alice"}, {"dialout"}, {{kAlicesGroup}}, {kAlicesGroup}, kNotInGroup},
        {"joined since login", {"alice"}, {"dialout"}, {{kAlicesGroup, nodeGroup}}, {kAlicesGroup}, kJoinedSinceLogin},
        {"has the group", {"alice"}, {"dialout"}, {{kAlicesGroup, nodeGroup}}, {kAlicesGroup, nodeGroup},
         kRefusedWithGroup},
        {"group without a name", {"alice"}, {""}, {{kAlicesGroup}}, {kAlicesGroup},
         "ttyUSB0 belongs to the group " + nodeGroupNumber +
             ", which has no name on this system; add a udev rule that gives it a group such as dialout, then start "
             "the program again"},
        {"user without a name", {""}, {"dialout"}, {}, {kAlicesGroup},
         "$USER is not in the dialout group that ttyUSB0 belongs to; run \"sudo usermod -aG dialout $USER\", log "
         "out and back in, then start the program again"},
        // Before the mend each of these read as "not found": a group "without a name", a user
        // without one, a user in none of the groups.
        {"group database does not answer", {"alice"}, {"", failed(groups, ECONNREFUSED)}, {{kAlicesGroup}},
         {kAlicesGroup},
         "ttyUSB0 belongs to the group " + nodeGroupNumber +
             ", but the group database did not answer when asked for its name (Connection refused); once it "
             "answers (getent group " + nodeGroupNumber + "), start the program again"},
        {"user database does not name the user", {"", failed(users, ETIMEDOUT)}, {"dialout"}, {}, {kAlicesGroup},
         "ttyUSB0 belongs to the dialout group, but the user database did not answer when asked for the name of "
         "the user the program runs as (Connection timed out); once it answers (id), start the program again"},
        {"user database does not give the user's groups", {"alice"}, {"dialout"}, {{}, failed(users, EIO)},
         {kAlicesGroup},
         "ttyUSB0 belongs to the dialout group, but the user database did not answer when asked for alice's "
         "groups (Input/output error); once it answers (id alice), start the program again"},
        {"group list keeps growing", {"alice"}, {"dialout"}, {{}, failed(groups, std::nullopt)}, {kAlicesGroup},
         "ttyUSB0 belongs to the dialout group, but the group database did not answer when asked for alice's "
         "groups; once it answers (id alice), start the program again"},
    };
    const Accounts aliceWithout{
        .userName = [] { return AccountAnswer<std::string>{"alice"}; },
        .groupName = [](unsigned id) { return AccountAnswer<std::string>{id == 0 ? "root" : "dialout"}; },
        .groupsOfUser = [](const std::string&) { return AccountAnswer<std::vector<unsigned>>{{kAlicesGroup}}; },
        .processGroups = [] { return std::vector<unsigned>{kAlicesGroup}; },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Accounts accounts{
            .userName = [&] { return c.user; },
            .groupName = [&](unsigned id) {
                return id == nodeGroup ? c.nodeGroupName : AccountAnswer<std::string>{};
            },
            .groupsOfUser = [&](const std::string& user) {
                EXPECT_EQ(user, c.user.value);
                return c.database;
            },
            .processGroups = [&] { return c.process; },
        };
        EXPECT_EQ(explainRefusal(node, "ttyUSB0", accounts), c.explanation);
    }

    // Advice to join root's group, or a group the mode leaves out, would be wrong.
    ASSERT_EQ(chmod(node.c_str(), 0600), 0);
    EXPECT_EQ(explainRefusal(node, "ttyUSB0", aliceWithout),
              "no group that a user may join can open ttyUSB0 (group dialout, mode 0600); plug the adapter in again, "
              "or add a udev rule that gives it a group such as dialout, then start the program again");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(node.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(node.c_str(), 0660), 0);
        EXPECT_EQ(explainRefusal(node, "ttyUSB0", aliceWithout),
                  "no group that a user may join can open ttyUSB0 (group root, mode 0660); plug the adapter in "
                  "again, or add a udev rule that gives it a group such as dialout, then start the program again");
    }
    fs::remove(node);
    EXPECT_EQ(explainRefusal(node, "ttyUSB0", systemAccounts()), "") << "a node that has gone";
}

// Udev's record of the node tells whether logind gives it to the user at the computer; only a
// user whom a group would let in is sent to the session first.
TEST(AccessRefusal, NodeGivenToTheActiveSession) {
    const PseudoTerminal pty;
    const fs::path node = pty.slavePath();
    regroupIfAllowed(node);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0);
    struct stat identity {};
    ASSERT_EQ(::stat(node.c_str(), &identity), 0);
    const unsigned nodeGroup = identity.st_gid;
    const std::string outside =
        "the program runs outside the active session at the computer, whose user alone gets ttyUSB0 without a "
        "group (as over SSH, or as a second user or a service); start it from that session, or else: ";

    struct Case {
        const char* what;
        std::optional<std::string> record;
        std::vector<unsigned> database;
        std::vector<unsigned> process;
        std::string explanation;
    };
    const std::string tagged = "I:1\nG:seat\nG:uaccess\nQ:seat\nQ:uaccess\n";
    const Case cases[] = {
        {"tagged, not in the group", tagged, {kAlicesGroup}, {kAlicesGroup}, outside + kNotInGroup},
        {"tagged, joined since login", tagged, {kAlicesGroup, nodeGroup}, {kAlicesGroup}, outside + kJoinedSinceLogin},
        {"tagged, has the group", tagged, {kAlicesGroup, nodeGroup}, {kAlicesGroup, nodeGroup}, kRefusedWithGroup},
        {"tagged before systemd 247", "I:1\nG:uaccess\n", {kAlicesGroup}, {kAlicesGroup}, outside + kNotInGroup},
        {"no longer tagged since the rule went", "I:1\nG:uaccess\nQ:seat\n", {kAlicesGroup}, {kAlicesGroup},
         kNotInGroup},
        {"record without the tag", "I:1\nG:seat\nQ:seat\n", {kAlicesGroup}, {kAlicesGroup}, kNotInGroup},
        {"no record", std::nullopt, {kAlicesGroup}, {kAlicesGroup}, kNotInGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSysfs sysfs;
        if (c.record) {
            sysfs.addUdevRecord(deviceNumbersOf(node), *c.record);
        }
        const Accounts accounts{
            .userName = [] { return AccountAnswer<std::string>{"alice"}; },
            .groupName = [&](unsigned id) {
                return AccountAnswer<std::string>{id == nodeGroup ? "dialout" : ""};
            },
            .groupsOfUser = [&](const std::string&) { return AccountAnswer<std::vector<unsigned>>{c.database}; },
            .processGroups = [&] { return c.process; },
        };
        EXPECT_EQ(explainRefusal(node, "ttyUSB0", accounts, sysfs.roots().udev), c.explanation);
    }
}

// Root opens any node, so each open is tried in a child that has become the unprivileged user
// nobody with the groups the case gives it; the node belongs to dialout with the case's mode.
class RefusedChild : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "setting a child's groups needs root";
        }
        const group* entry = getgrnam("dialout");
        ASSERT_NE(entry, nullptr);
        dialout = entry->gr_gid;
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        ASSERT_EQ(chown(pty.slavePath().c_str(), 0, dialout), 0);
    }

    // What the refused open explains, with the system's own account database.
    std::string openAsNobody(mode_t mode, const std::vector<gid_t>& groups) {
        return openAsNobody(mode, groups, pty.slavePath());
    }
    std::string openAsNobody(mode_t mode, const std::vector<gid_t>& groups, const fs::path& target) {
        EXPECT_EQ(chmod(target.c_str(), mode), 0);
        return runAsNobody(groups, [&]() -> std::string {
            DeviceRegistry registry(sysfs.roots());
            const auto port =
                makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnoseOpenFailure);
            const auto failure = port->open();
            if (!failure || failure->kind != SerialErrorKind::refused) {
                return "not refused";
            }
            return failure->explanation;
        });
    }

    PseudoTerminal pty;
    FixtureSysfs sysfs;
    gid_t dialout = 0;
};

TEST_F(RefusedChild, NotInTheGroup) {
    EXPECT_EQ(openAsNobody(0660, {}),
              "nobody is not in the dialout group that ttyUSB0 belongs to; run \"sudo usermod -aG dialout nobody\", "
              "log out and back in, then start the program again");
}

// "sudo usermod -aG 5555 nobody" would fail: usermod takes only groups that have a name.
TEST_F(RefusedChild, GroupWithoutANameNamesNoCommand) {
    constexpr gid_t kNameless = 5555;
    if (getgrgid(kNameless) != nullptr) {
        GTEST_SKIP() << "the group database names group 5555";
    }
    ASSERT_EQ(chown(pty.slavePath().c_str(), 0, kNameless), 0);
    EXPECT_EQ(openAsNobody(0660, {}),
              "ttyUSB0 belongs to the group 5555, which has no name on this system; add a udev rule that gives it a "
              "group such as dialout, then start the program again");
}

// A real access control list refuses nobody by name, although the group may use the node.
// The node is a second node of the pseudo-terminal, made in the temporary folder, since the
// pseudo-terminals' own file system keeps no ACLs.
TEST_F(RefusedChild, HasTheGroupAndIsStillRefused) {
    const fs::path folder = fs::temp_directory_path() / ("acl-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path node = folder / "ttyUSB0";
    struct stat terminal {};
    ASSERT_EQ(stat(pty.slavePath().c_str(), &terminal), 0);
    const int made = mknod(node.c_str(), S_IFCHR | 0660, terminal.st_rdev);
    if (made != 0 && errno == EPERM) {
        fs::remove_all(folder);
        GTEST_SKIP() << "device nodes are made only by the system's root, not in a user namespace";
    }
    ASSERT_EQ(made, 0) << std::strerror(errno);
    ASSERT_EQ(chown(node.c_str(), 0, dialout), 0);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0);
    if (!refuseByAcl(node, 65534)) {
        fs::remove_all(folder);
        GTEST_SKIP() << "the temporary folder's file system keeps no access control lists";
    }
    sysfs.remove("ttyUSB0");
    sysfs.addAdapter("ttyUSB0", node);
    EXPECT_EQ(openAsNobody(0660, {dialout}, node), kRefusedWithGroup);
    fs::remove_all(folder);
}

TEST_F(RefusedChild, NodeNotYetSetUpForUsers) {
    EXPECT_EQ(openAsNobody(0600, {dialout}),
              "no group that a user may join can open ttyUSB0 (group dialout, mode 0600); plug the adapter in "
              "again, or add a udev rule that gives it a group such as dialout, then start the program again");
}

// The group database cannot be changed under the test, so the child's database lists nobody
// in dialout while its groups, set before the "login", lack it.
TEST_F(RefusedChild, JoinedAfterTheLoginBegan) {
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0660), 0);
    const std::string node = sysfs.devPath("ttyUSB0").string();
    const gid_t group = dialout;
    const std::string explanation = runAsNobody({}, [&]() -> std::string {
        if (access(node.c_str(), R_OK | W_OK) == 0 || errno != EACCES) {
            return "not refused";
        }
        Accounts accounts = systemAccounts();
        accounts.groupsOfUser = [&](const std::string& user) {
            return AccountAnswer<std::vector<unsigned>>{user == "nobody" ? std::vector<unsigned>{65534, group}
                                                                          : std::vector<unsigned>{}};
        };
        return explainRefusal(node, "ttyUSB0", accounts);
    });
    EXPECT_EQ(explanation,
              "nobody joined the dialout group after this login began; log out completely and back in, or restart "
              "the computer, then start the program again");
}

// A database that does not answer: the file it is read from cannot be read, in a mount
// namespace of the test's own where the name service is those files alone (sssd or LDAP away
// fail a look-up the same way). Before the mend the node's group read as "no name on this
// system", and the user as one without a name.
TEST_F(RefusedChild, DatabaseThatDoesNotAnswerIsNamed) {
    const fs::path folder = fs::temp_directory_path() / ("accounts-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "nsswitch.conf") << "passwd: files\ngroup: files\n";
    std::ofstream(folder / "unreadable").flush();
    fs::permissions(folder / "unreadable", fs::perms::none);
    const std::string dialoutNumber = std::to_string(dialout);
    struct Case {
        const char* database;
        std::string explanation;
    };
    const Case cases[] = {
        {"/etc/group",
         "ttyUSB0 belongs to the group " + dialoutNumber +
             ", but the group database did not answer when asked for its name (Permission denied); once it answers "
             "(getent group " + dialoutNumber + "), start the program again"},
        {"/etc/passwd",
         "ttyUSB0 belongs to the dialout group, but the user database did not answer when asked for the name of "
         "the user the program runs as (Permission denied); once it answers (id), start the program again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const std::string nsswitch = (folder / "nsswitch.conf").string();
        const std::string unreadable = (folder / "unreadable").string();
        const std::string explanation = runInChild([&]() -> std::string {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0 ||
                mount(unreadable.c_str(), c.database, nullptr, MS_BIND, nullptr) != 0) {
                return "no mounts of its own";
            }
            return openAsNobody(0660, {});
        });
        if (explanation == "no mounts of its own") {
            fs::remove_all(folder);
            GTEST_SKIP() << "the test needs a mount namespace of its own, with its mounts private";
        }
        EXPECT_EQ(explanation, c.explanation);
    }
    fs::remove_all(folder);
}

}  // namespace
