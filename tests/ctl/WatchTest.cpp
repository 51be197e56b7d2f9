// SPDX-License-Identifier: Apache-2.0
#include "Ctl.h"
#include "ovoctl/watch/WatchEntry.h"
#include "posix/Descriptor.h"
#include "posix/PollTimeout.h"
#include "propertyapi/sqlite/SqlitePropertyApi.h"
#include "support/ipc/Broker.h"
#include "support/ipc/BusPeer.h"
#include "support/process/PhoneRoot.h"
#include "support/process/TimeZone.h"
#include "support/process/WaitUntil.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>

namespace {

using ovoctl::WatchEntry;
using propertyapi::SqlitePropertyApi;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr char REPORT[] =
    R"({"run":3,"url":"http://prov.example.com/a.xml","started":"2026-11-22T03:10:40Z",)"
    R"("seconds":1.21,"result":"partSuccess","httpStatus":404,"cause":"b.xml: HTTP 404",)"
    R"("files":[{"url":"long"}]})";

class WatchCommand : public testing::Test {
protected:
    WatchCommand() { store_.emplace().setValue("Known", "before"); }

    std::string output() const { return root_.read("/output"); }
    bool isPrinted(const std::string& text) const {
        return waitUntil([&] { return output().find(text) != std::string::npos; });
    }
    /// The output without its times.
    std::string lines() const {
        return std::regex_replace(
            output(), std::regex("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  "), "$1");
    }
    std::map<std::string, std::string> environment() const {
        return {{"HALDEN_BUS", broker_.address()}};
    }
    static std::vector<std::string> command(const std::vector<std::string>& options) {
        std::vector<std::string> words{OVOCTL, "watch"};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
    void start(const std::vector<std::string>& options = {}) {
        std::filesystem::remove(root_.host("/output"));
        watch_.emplace(command(options), root_.host("/output"), environment());
    }
    /// Changes count from the moment when the program watches, which nothing else tells.
    void waitForChanges() {
        ASSERT_TRUE(waitUntil([&] {
            store_->setValue("Tick", std::to_string(++ticks_));
            return output().find("Tick") != std::string::npos;
        })) << output();
    }
    void waitForMessages() {
        ASSERT_TRUE(waitUntil([&] {
            peer_.publish("test/tick", R"({"name": "Tock"})");
            return output().find("Tock") != std::string::npos;
        })) << output();
    }
    void startAndWait(const std::vector<std::string>& options = {}) {
        start(options);
        waitForChanges();
        waitForMessages();
    }
    int end() {
        watch_->signal(SIGTERM);
        return watch_->wait();
    }
    /// A daemon, by the lock that it holds.
    posix::Descriptor holdLock() const {
        root_.write("/run/halden/prov-client.lock", "1\n");
        posix::Descriptor lock(
            ::open(root_.host("/run/halden/prov-client.lock").c_str(), O_RDWR | O_CLOEXEC));
        EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
        return lock;
    }

    const PhoneRoot root_;
    Broker broker_;
    BusPeer peer_{broker_.address()};
    std::optional<SqlitePropertyApi> store_;
    std::optional<ChildProcess> watch_;
    int ticks_ = 0;
};

TEST_F(WatchCommand, ShowsChangesAndMessagesOnALineEach) {
    startAndWait();
    EXPECT_THAT(output(), testing::ContainsRegex(
                              "(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  property  Tick="));
    store_->setValue("B.Password", "secret");
    store_->setValue("Url", "http://me:secret@host/\x1b");
    EXPECT_TRUE(isPrinted("Url="));
    peer_.publish("a/b", R"({"name": "Ask", "flag": true, "parameters":)"
                         R"({"n": 1, "password": "secret", "text": "x\n",)"
                         R"("url": "http://me:secret@host/"}})");
    peer_.publish("a/b", "\xff");
    EXPECT_TRUE(isPrinted("not a bus message"));
    EXPECT_THAT(lines(),
                AllOf(HasSubstr("\nproperty  B.Password=***\n"),
                      HasSubstr("\nproperty  Url=http://host/\\x1b\n"),
                      HasSubstr("\nbus       a/b Ask n:=1 password=*** text=x\\n "
                                "url=http://host/ (asks for an answer)\n"),
                      HasSubstr("\nbus       a/b not a bus message: it is not UTF-8\n"),
                      HasSubstr("\nbus       test/tick Tock\n"), Not(HasSubstr("secret"))));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, ShortensWhatNobodyReads) {
    startAndWait();
    store_->setValue("B", std::string(100'000, 'x'));
    peer_.publish("a/b",
                  R"({"name": "A", "parameters": {"x": ")" + std::string(5000, 'y') + "\"}}");
    for (const std::string begin : {"property  B=xx", "bus       a/b A x=yy"})
        EXPECT_TRUE(waitUntil([&] {
            const std::size_t at = output().find(begin);
            return at != std::string::npos && output().find('\n', at) < at + 600;
        })) << begin;
    EXPECT_EQ(end(), 0);
    startAndWait({"--json"});
    store_->setValue("B", std::string(5000, 'z'));
    EXPECT_TRUE(isPrinted(std::string(5000, 'z') + "\"}"));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, ShowsSecretsWhenToldTo) {
    startAndWait({"--secrets"});
    store_->setValue("B.Password", "secret1");
    peer_.publish("a/b", R"({"name": "A", "parameters": {"password": "secret2"}})");
    EXPECT_TRUE(isPrinted("B.Password=secret1\n"));
    EXPECT_TRUE(isPrinted("password=secret2\n"));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, TellsARunOnLinesOfItsOwn) {
    startAndWait();
    peer_.publish("prov-client/sip-client",
                  R"({"name": "provisioningStatus", "parameters": {"provInProgress": true}})");
    EXPECT_TRUE(isPrinted("run       a run is asked for\n"));
    store_->setValue("State.Provisioning.InProgress", "1");
    EXPECT_TRUE(isPrinted("run       a run begins\n"));
    peer_.publish("prov-client/monitor",
                  R"({"name": "provisioningProgress", "parameters": {"file": "http://h/a.xml",)"
                  R"("element": "settings", "job": "NVMJobHandler", "bytes": 5, "total": 10}})");
    EXPECT_TRUE(
        isPrinted("run       http://h/a.xml: settings (NVMJobHandler), 50 % of 10 bytes\n"));
    store_->setValue("State.Provisioning.InProgress", "0");
    store_->setValue("State.Provisioning.HttpErrorCode", "404");
    store_->setValue("State.Provisioning.Report", REPORT);
    store_->setValue("State.Provisioning", "partSuccess");
    EXPECT_TRUE(isPrinted("run       Run 3 of http://prov.example.com/a.xml: partSuccess, 1.2 s, "
                          "HTTP 404, started 2026-11-22T03:10:40Z; first failure: b.xml: HTTP "
                          "404\n"));
    store_->setValue("State.Provisioning", "request");
    EXPECT_TRUE(isPrinted("property  State.Provisioning=request\n"));
    EXPECT_THAT(output(),
                AllOf(Not(HasSubstr("State.Provisioning.")), Not(HasSubstr("provisioning")),
                      Not(HasSubstr("State.Provisioning=partSuccess")), Not(HasSubstr("long"))));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, PrintsOneJsonObjectALine) {
    startAndWait({"--json"});
    const std::string time = R"("time":"[0-9]{4}(-[0-9]{2}){2}T([0-9]{2}:){2}[0-9]{2}\.[0-9]{3}Z")";
    const auto isLine = [&](const std::string& pattern) {
        return waitUntil(
            [&] { return std::regex_search(output(), std::regex("\n\\{" + pattern + "\\}\n")); });
    };
    store_->setValue("B", std::string("\0", 1));
    EXPECT_TRUE(
        isLine(R"("key":"B","kind":"property",)" + time + R"(,"value":\{"base64":"AA=="\})"))
        << output();
    peer_.publish("a/b", R"({"name": "A", "parameters": {"x": [1]}})");
    EXPECT_TRUE(isLine(R"("flag":false,"kind":"bus","name":"A","parameters":\{"x":\[1\]\},)" +
                       time + R"(,"topic":"a/b")"))
        << output();
    store_->setValue("State.Provisioning.Report", REPORT);
    EXPECT_TRUE(isLine(R"("cause":"b.xml: HTTP 404","event":"end","httpStatus":404,"kind":"run",)"
                       R"("result":"partSuccess","run":3,"seconds":1.21,)"
                       R"("started":"2026-11-22T03:10:40Z",)" +
                       time + R"(,"url":"http://prov.example.com/a.xml")"))
        << output();
    peer_.publish("prov-client/monitor",
                  R"({"name": "provisioningProgress", "parameters": {"file": "f", "element": "e",)"
                  R"("job": "j", "bytes": 1, "total": 2}})");
    EXPECT_TRUE(isLine(R"("event":"begin","kind":"run",)" + time)) << output();
    EXPECT_TRUE(isLine(R"("bytes":1,"element":"e","event":"progress","file":"f","job":"j",)"
                       R"("kind":"run",)" +
                       time + R"(,"total":2)"))
        << output();
    EXPECT_TRUE(std::regex_search(
        output(), std::regex(R"((^|\n)\{"kind":"run","note":"no daemon runs [^\n]*",)" + time)))
        << output();
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, PropertiesAloneNeedNoBroker) {
    broker_.stop();
    start({"--only", "properties"});
    waitForChanges();
    store_->setValue("State.Provisioning.InProgress", "1");
    store_->setValue("Z", "last");
    EXPECT_TRUE(isPrinted("property  Z=last\n"));
    EXPECT_THAT(lines(), Not(HasSubstr("run ")));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, TheBusAloneNeedsNoStore) {
    store_.reset();
    std::filesystem::remove_all(root_.host("/data"));
    start({"--only=bus"});
    waitForMessages();
    EXPECT_THAT(lines(), StartsWith("bus       test/tick Tock\n"));
    EXPECT_EQ(end(), 0);
    EXPECT_FALSE(root_.exists("/data"));
}

TEST_F(WatchCommand, KindsCanBeListedAndRepeated) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--only", "runs,bus"}, {"--only", "bus", "--only", "runs"}}) {
        start(options);
        waitForMessages();
        store_->setValue("B", std::to_string(++ticks_));
        store_->setValue("State.Provisioning.InProgress", "1");
        EXPECT_TRUE(isPrinted("run       a run begins\n"));
        EXPECT_THAT(output(), Not(HasSubstr("property")));
        EXPECT_EQ(end(), 0);
        store_->setValue("State.Provisioning.InProgress", "0");
    }
    for (const auto& [word, text] : std::vector<std::pair<std::string, std::string>>{
             {"dance", "dance"}, {"runs,dance", "dance"}, {"", "--only"}}) {
        const CtlResult wrong = ctl({"watch", "--only", word}, environment());
        EXPECT_EQ(wrong.status, 2);
        EXPECT_THAT(wrong.errors, AllOf(StartsWith("ovoctl: "), HasSubstr(text)));
    }
    EXPECT_EQ(ctl({"watch", "runs"}, environment()).status, 2);
}

TEST_F(WatchCommand, SaysOnceWhetherADaemonAndARunAreThere) {
    startAndWait();
    EXPECT_EQ(end(), 0);
    const std::string missing = "run       no daemon runs below this root: nobody holds the lock " +
                                root_.host("/run/halden/prov-client.lock") + "\n";
    EXPECT_THAT(lines(), StartsWith(missing));
    EXPECT_EQ(lines().find(missing, 1), std::string::npos);

    const posix::Descriptor lock = holdLock();
    store_->setValue("State.Provisioning.InProgress", "1");
    startAndWait();
    EXPECT_EQ(end(), 0);
    EXPECT_THAT(lines(), StartsWith("run       a run is in progress\n"));
    EXPECT_THAT(lines(), Not(HasSubstr("daemon")));
}

TEST_F(WatchCommand, EndsOnEverySignalThatAsksForIt) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        startAndWait();
        watch_->signal(signal);
        EXPECT_EQ(watch_->wait(), 0) << signal;
    }
}

TEST_F(WatchCommand, EndsAsSoonAsItsReaderLeavesWithoutWriting) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    posix::Descriptor reading(ends[0]);
    posix::Descriptor writing(ends[1]);
    const posix::Descriptor inherited(::fcntl(writing.get(), F_DUPFD, 3));
    std::vector<std::string> words{"bash", "-c", "exec \"$@\" >&\"$0\"",
                                   std::to_string(inherited.get())};
    const std::vector<std::string> program = command({});
    words.insert(words.end(), program.begin(), program.end());
    ChildProcess watch(words, {}, environment());
    std::array<char, 1> first{};
    ASSERT_EQ(::read(reading.get(), first.data(), 1), 1); // that there is no daemon
    EXPECT_TRUE(watch.isRunning());
    reading.close();
    EXPECT_EQ(watch.wait(), 0);
}

/// Something in the place of the broker that ends connections, one after the other, until so many
/// of one process were among them.
void refuseConnections(const std::string& path, pid_t process, int count) {
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.copy(address.sun_path, sizeof address.sun_path - 1), sizeof address.sun_path);
    const posix::Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::listen(listening.get(), 1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count > 0) {
        pollfd attempt{listening.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&attempt, 1, posix::pollTimeout(deadline)), 1);
        const posix::Descriptor connection(::accept(listening.get(), nullptr, nullptr));
        ucred peer{};
        socklen_t size = sizeof peer;
        ASSERT_EQ(::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
        if (peer.pid == process)
            --count;
    }
    ::unlink(path.c_str());
}

TEST_F(WatchCommand, GoesOnWhenTheBrokerIsBack) {
    startAndWait();
    broker_.stop();
    refuseConnections(broker_.socketPath(), watch_->pid(), 2);
    EXPECT_TRUE(isPrinted("bus       the bus " + broker_.address() + " cannot be reached: "));
    EXPECT_THAT(output(), HasSubstr("; messages are missing until it is back\n"));
    store_->setValue("Meanwhile", "1");
    EXPECT_TRUE(isPrinted("property  Meanwhile=1\n"));
    broker_.start();
    EXPECT_TRUE(isPrinted("bus       the broker is back\n"));
    ASSERT_TRUE(waitUntil([&] {
        peer_.publish("a/b", R"({"name": "Again"})");
        return output().find("a/b Again\n") != std::string::npos;
    }));
    const std::string text = output();
    EXPECT_EQ(text.find("cannot be reached"), text.rfind("cannot be reached"));
    EXPECT_EQ(end(), 0);
}

TEST_F(WatchCommand, AMissingBrokerOrStoreIsNamed) {
    broker_.stop();
    const CtlResult bus = ctl({"watch"}, environment());
    EXPECT_EQ(bus.status, 3);
    EXPECT_THAT(bus.errors,
                StartsWith("ovoctl: the bus " + broker_.address() + " cannot be reached: "));
    broker_.start();
    store_.reset();
    std::filesystem::remove_all(root_.host("/data"));
    const CtlResult store = ctl({"watch"}, environment());
    EXPECT_EQ(store.status, 3);
    EXPECT_EQ(store.errors, "ovoctl: Cannot read the property store " +
                                root_.host("/data/properties.db") + ": it does not exist\n");
    EXPECT_TRUE(std::filesystem::is_empty(root_.path()));
}

TEST_F(WatchCommand, ASilentBrokerIsNamedInTimeAndKeepsNoSignalWaiting) {
    broker_.freeze();
    start();
    EXPECT_TRUE(isPrinted("no daemon"));
    EXPECT_EQ(end(), 0);
    const CtlResult silent = ctl({"watch"}, environment());
    broker_.resume();
    EXPECT_EQ(silent.status, 3);
    EXPECT_EQ(silent.errors,
              "ovoctl: the bus " + broker_.address() + " cannot be reached: no answer in time\n");
}

TEST_F(WatchCommand, LeavesNoTraceInTheStore) {
    store_.reset();
    ASSERT_EQ(run({"sqlite3", root_.host("/data/properties.db"),
                   "UPDATE property_meta SET value = 'another' WHERE name = 'boot'"})
                  .status,
              0);
    ASSERT_EQ(::chmod(root_.host("/data/properties.db").c_str(), 0644), 0);
    const std::string before = root_.read("/data/properties.db");
    start();
    waitForMessages();
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(root_.read("/data/properties.db"), before);
    struct stat status {};
    ASSERT_EQ(::stat(root_.host("/data/properties.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777U, 0644U);
    const auto files = std::filesystem::directory_iterator(root_.host("/data"));
    EXPECT_EQ(std::distance(std::filesystem::begin(files), std::filesystem::end(files)), 1)
        << "log or index was left";
}

TEST(WatchEntry, TimesAreLocalForPeopleAndUtcInJson) {
    const TimeZone zone("Asia/Kolkata");
    const std::chrono::system_clock::time_point time{
        std::chrono::milliseconds(1'790'000'000'007LL)};
    const WatchEntry entry = WatchEntry::note(WatchEntry::Kind::BUS, "x");
    EXPECT_EQ(entry.line(time, false), "19:43:20.007  bus       x\n");
    EXPECT_EQ(entry.line(time, true),
              "{\"kind\":\"bus\",\"note\":\"x\",\"time\":\"2026-09-21T14:13:20.007Z\"}\n");
}

} // namespace
