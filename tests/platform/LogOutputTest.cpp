// SPDX-License-Identifier: Apache-2.0
#include "support/process/ChildProcess.h"
#include "support/process/PhoneRoot.h"
#include "support/process/WaitUntil.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

using Environment = std::map<std::string, std::string>;

Finished runWriter(std::vector<std::string> arguments, Environment environment = {}) {
    arguments.insert(arguments.begin(), LOG_WRITER);
    environment.emplace("HALDEN_LOG", "1");
    environment.emplace("JOURNAL_STREAM", "");
    return run(std::move(arguments), environment);
}

/// The text of the one line that a statement gave.
std::string loggedText(const std::string& text) {
    const Finished finished = runWriter({"line", "1", text});
    EXPECT_EQ(finished.status, 0);
    static const std::regex form("[^ ]+ 1 LogWriter:[0-9]+ ([^\n]*)\n");
    std::smatch match;
    EXPECT_TRUE(std::regex_match(finished.output, match, form)) << finished.output;
    return match[1];
}

TEST(LogOutput, OneLineSaysTimeLevelSourceAndText) {
    for (const std::string level : {"1", "2", "3"}) {
        const Finished finished = runWriter({"line", level, "Setting timer"});
        EXPECT_EQ(finished.status, 0);
        EXPECT_THAT(finished.output,
                    MatchesRegex("20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9]["
                                 "0-9]\\.[0-9][0-9][0-9]Z " +
                                 level + " LogWriter:[0-9]+ Setting timer\n"));
    }
}

TEST(LogOutput, TheTimeIsThatOfTheStatement) {
    using namespace std::chrono;
    const auto before = floor<milliseconds>(system_clock::now());
    const std::string line = runWriter({"line", "1", "x"}).output;
    const auto after = system_clock::now();
    std::tm date{};
    const char* const rest = ::strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S.", &date);
    ASSERT_NE(rest, nullptr) << line;
    const auto time = system_clock::from_time_t(::timegm(&date)) + milliseconds(std::stoi(rest));
    EXPECT_GE(time, before) << line;
    EXPECT_LE(time, after) << line;
}

TEST(LogOutput, TheTimeIsUtcWhateverTheZone) {
    const auto hour = [](const std::string& zone) {
        return runWriter({"line", "1", "x"}, {{"TZ", zone}}).output.substr(0, 13);
    };
    EXPECT_TRUE(waitUntil([&] { return hour("UTC") == hour("JST-9"); }, std::chrono::seconds(5)));
}

struct LevelCase {
    const char* configured;
    const char* enabled;
};

TEST(LogOutput, TheLowestLevelIsConfigured) {
    const std::vector<LevelCase> cases{
        {"1", "01111"}, {"2", "00111"},  {"3", "00011"},   {"", "01111"},   {"0", "01111"},
        {"4", "01111"}, {"-1", "01111"}, {"two", "01111"}, {"2x", "01111"}, {" 2", "01111"},
    };
    for (const LevelCase& example : cases)
        EXPECT_EQ(runWriter({"levels"}, {{"HALDEN_LOG", example.configured}}).output,
                  example.enabled)
            << example.configured;
    EXPECT_EQ(run({"sh", "-c", "unset HALDEN_LOG; exec " LOG_WRITER " levels"}).output, "01111");
    EXPECT_EQ(runWriter({"line", "1", "x"}, {{"HALDEN_LOG", "2"}}).output, "");
    EXPECT_THAT(runWriter({"line", "2", "x"}, {{"HALDEN_LOG", "2"}}).output, HasSubstr(" 2 "));
}

TEST(LogOutput, ControlCharactersAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"two\nlines\r", R"(two\nlines\r)"},
        {"\x1b[2J\x7f\x01", R"(\x1b[2J\x7f\x01)"},
        {"c1 \xc2\x9b"
         "31m",
         R"(c1 \xc2\x9b31m)"},
        {"cut \xe2\x82", R"(cut \xe2\x82)"},
        {"latin \xe9", R"(latin \xe9)"},
        {"gr\xc3\xbc\xc3\x9f \"a\\b\"", "gr\xc3\xbc\xc3\x9f \"a\\b\""},
        {"%s %n {} {0}", "%s %n {} {0}"},
        {"", ""},
    };
    for (const auto& [text, logged] : cases)
        EXPECT_EQ(loggedText(text), logged);
}

TEST(LogOutput, PasswordsInUrlsAreMasked) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"from http://user:secret@host/a", "from http://user:***@host/a"},
        {"https://u:secret@h:80/ and ftp://v:secret@h", "https://u:***@h:80/ and ftp://v:***@h"},
        {"http://u:secret@secret@host/a@b", "http://u:***@host/a@b"},
        {"http://u:secret:secret@host", "http://u:***@host"},
        {"http://u:secret?#&@host", "http://u:***@host"},
        {"\"http://u:se\"cret@host/\"", "\"http://u:***@host/\""},
        {"http://u:sec/ret@host/a", "http://u:***@host/a"},
        {"http://u:secret/@host/a", "http://u:***@host/a"},
        {"http://u:sec ret@host/a", "http://u:***@host/a"},
        {"http://u:1/secret x", "http://u:1/secret x"},
        {"http://:secret@host", "http://:***@host"},
        {"http://u:secret@[::1]:80/", "http://u:***@[::1]:80/"},
        {"https://u:https://secret@host/", "https://u:***@host/"},
        {"a+b-1.c://u:secret@host", "a+b-1.c://u:***@host"},
        {"[http://a:secret@b,http://c:secret@d]", "[http://a:***@b,http://c:***@d]"},
        // Without credentials nothing is changed.
        {"http://host/a@b", "http://host/a@b"},
        {"http://host:8080/a@b", "http://host:8080/a@b"},
        {"http://host:8080 by a:b@c", "http://host:8080 by a:b@c"},
        {"\"http://host:80\", see a@b", "\"http://host:80\", see a@b"},
        {"http://[fe80::1]:80/a@b", "http://[fe80::1]:80/a@b"},
        {"http://[fe80::1]/a@b", "http://[fe80::1]/a@b"},
        {"http://user@host/", "http://user@host/"},
        {"user:text@host", "user:text@host"},
        {"a :// b", "a :// b"},
        {"://", "://"},
        {"http://", "http://"},
    };
    for (const auto& [text, logged] : cases)
        EXPECT_EQ(loggedText(text), logged);
}

TEST(LogOutput, MaskingALongHostileTextIsQuick) {
    const TemporaryDirectory directory;
    const std::string inputFile = directory.path() + "/input";
    for (const std::string part : {"://x:y", "://x:y ", "://", "x:@", "://@:", "://a:/b"}) {
        std::string text;
        while (text.size() < 300000)
            text += part;
        writeHostFile(inputFile, text + "\n");
        const auto begin = std::chrono::steady_clock::now();
        const Finished finished =
            run({"sh", "-c", "exec " LOG_WRITER " input < " + inputFile + " 2>/dev/null"});
        EXPECT_EQ(finished.output, "ok\n") << part;
        // Seconds against hours.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15)) << part;
    }
}

TEST(LogOutput, LinesOfSeveralThreadsDoNotMix) {
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    const Finished finished =
        runWriter({"threads", std::to_string(THREADS), std::to_string(LINES)});
    EXPECT_EQ(finished.status, 0);
    const std::regex form("[^ ]+Z 2 LogWriter:[0-9]+ thread ([0-9]) line ([0-9]+) x{200} end");
    std::array<int, THREADS> next{};
    std::istringstream lines(finished.output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        EXPECT_EQ(std::stoi(match[2]), next.at(std::stoul(match[1]))++);
    }
    EXPECT_EQ(count, THREADS * LINES);
}

TEST(LogOutput, DestructorsAtTheEndOfTheProcessMayLog) {
    const Finished finished = runWriter({"at-exit"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_THAT(finished.output, AllOf(HasSubstr("early\n"), HasSubstr("late\n")));
}

TEST(LogOutput, AClosedOrFullStderrLosesLinesOnly) {
    for (const char* redirection : {"2>&-", "2>/dev/full", "0<&- 1>&- 2>&-", "2</dev/null"})
        EXPECT_EQ(
            run({"sh", "-c", std::string("exec " LOG_WRITER " threads 2 5 ") + redirection}).status,
            0)
            << redirection;
}

/// A pipe. A child gets the ends that are shared.
struct Pipe {
    Pipe() {
        if (::pipe2(ends.data(), O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
    ~Pipe() {
        closeReader();
        closeWriter();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }
    static int shared(int end) {
        ::fcntl(end, F_SETFD, 0);
        return end;
    }
    void closeReader() { closeEnd(ends[0]); }
    void closeWriter() { closeEnd(ends[1]); }

    /// What is there now.
    std::string drain() const {
        std::string content;
        std::array<char, 65536> part{};
        pollfd input{reader(), POLLIN, 0};
        while (::poll(&input, 1, 0) > 0) {
            const ssize_t size = ::read(reader(), part.data(), part.size());
            if (size <= 0)
                break;
            content.append(part.data(), static_cast<std::size_t>(size));
        }
        return content;
    }

    std::array<int, 2> ends{-1, -1};

private:
    static void closeEnd(int& end) {
        if (end >= 0)
            ::close(std::exchange(end, -1));
    }
};

std::string redirected(const std::string& arguments, int in, int out, int errors) {
    return "exec " LOG_WRITER " " + arguments + " <&" + std::to_string(in) + " >&" +
           std::to_string(out) + " 2>&" + std::to_string(errors);
}

TEST(LogOutput, APipeWithoutAReaderLosesLinesOnly) {
    for (const std::string signal :
         {"", "trap '' PIPE; "}) { // not ignored, and ignored as in the daemon
        Pipe errors;
        errors.closeReader();
        const Finished finished = run({"sh", "-c",
                                       signal + "exec " LOG_WRITER " threads 2 5 2>&" +
                                           std::to_string(Pipe::shared(errors.writer()))});
        EXPECT_EQ(finished.status, 0) << signal;
    }
}

TEST(LogOutput, ALineIsWrittenWhenItsStatementEnds) {
    // The process still runs: nothing waits in a buffer.
    Pipe in;
    Pipe out;
    Pipe errors;
    ChildProcess writer({"sh", "-c",
                         redirected("input", Pipe::shared(in.reader()), Pipe::shared(out.writer()),
                                    Pipe::shared(errors.writer()))},
                        {}, {{"HALDEN_LOG", "1"}});
    ASSERT_EQ(::write(in.writer(), "first\n", 6), 6);
    std::string answer;
    ASSERT_TRUE(waitUntil([&] { return !(answer += out.drain()).empty(); }));
    EXPECT_THAT(errors.drain(), MatchesRegex("[^ ]+Z 1 LogWriter:[0-9]+ first\n"));
}

TEST(LogOutput, APipeThatNobodyReadsLosesLinesAndTheNextOneIsWhole) {
    Pipe in;
    Pipe out;
    Pipe errors;
    ChildProcess writer({"sh", "-c",
                         redirected("input", Pipe::shared(in.reader()), Pipe::shared(out.writer()),
                                    Pipe::shared(errors.writer()))},
                        {}, {{"HALDEN_LOG", "1"}});
    in.closeReader();
    out.closeWriter();
    errors.closeWriter();
    std::string answers;
    const auto say = [&](const std::string& text, std::size_t count) {
        const std::string line = text + "\n";
        EXPECT_EQ(::write(in.writer(), line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
        return waitUntil([&] {
            answers += out.drain();
            return answers.size() == 3 * count;
        });
    };
    ASSERT_TRUE(say(std::string(200000, 'x'), 1));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(say("lost", 2));
    ASSERT_TRUE(say("lost", 3));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));

    const std::string cut = errors.drain();
    EXPECT_THAT(cut, AllOf(HasSubstr("xxx"), Not(HasSubstr("\n"))));
    ASSERT_TRUE(say("whole", 4));
    in.closeWriter();
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_THAT(errors.drain(), MatchesRegex("\n[^ ]+Z 1 LogWriter:[0-9]+ whole\n"));
}

/// A socket in the journal's place, in a mount namespace of the calling thread.
class FakeJournal {
public:
    /// False when this machine does not let the test have a namespace.
    bool open() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0)
            return false;
        std::filesystem::create_directories("/run/systemd/journal");
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/run/systemd/journal/socket");
        return ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    FakeJournal() = default;
    ~FakeJournal() { ::close(socket_); }
    FakeJournal(const FakeJournal&) = delete;
    FakeJournal& operator=(const FakeJournal&) = delete;

    std::vector<std::string> entries() const {
        std::vector<std::string> result;
        std::array<char, 4096> entry{};
        for (;;) {
            const ssize_t size = ::recv(socket_, entry.data(), entry.size(), MSG_DONTWAIT);
            if (size < 0)
                return result;
            result.emplace_back(entry.data(), static_cast<std::size_t>(size));
        }
    }

private:
    int socket_ = -1;
};

struct JournalRun {
    bool possible = false;
    Finished finished{};
    std::vector<std::string> entries;
};

JournalRun runBesideJournal(const std::string& stream) {
    JournalRun result;
    // The namespace is the thread's and goes with it.
    std::jthread thread([&] {
        FakeJournal journal;
        result.possible = journal.open();
        if (!result.possible)
            return;
        result.finished = runWriter({"journal", stream});
        result.entries = journal.entries();
    });
    thread.join();
    return result;
}

TEST(LogOutput, GoesToTheJournalWhenSystemdConnectedStderrToIt) {
    const JournalRun result = runBesideJournal("own");
    if (!result.possible)
        GTEST_SKIP() << "no mount namespace for this user";
    EXPECT_EQ(result.finished.output, "");
    ASSERT_EQ(result.entries.size(), 3U);
    const std::array<const char*, 3> priorities{"PRIORITY=6\n", "PRIORITY=4\n", "PRIORITY=3\n"};
    for (std::size_t i = 0; i < priorities.size(); ++i)
        EXPECT_THAT(result.entries[i],
                    AllOf(HasSubstr("MESSAGE=level " + std::to_string(i + 1) + "\n"),
                          HasSubstr(priorities[i]), HasSubstr("CODE_FILE=LogWriter\n"),
                          HasSubstr("CODE_LINE="), HasSubstr("SYSLOG_IDENTIFIER=log_writer\n")));
}

TEST(LogOutput, GoesToStderrWhenItIsNotTheJournal) {
    for (const std::string stream : {"1:2", "", "nonsense", ":"}) {
        const JournalRun result = runBesideJournal(stream);
        if (!result.possible)
            GTEST_SKIP() << "no mount namespace for this user";
        EXPECT_THAT(result.finished.output, HasSubstr("level 3\n"));
        EXPECT_TRUE(result.entries.empty());
    }
}

TEST(LogOutput, GoesToStderrWhenThereIsNoJournal) {
    if (std::filesystem::exists("/run/systemd/journal/socket"))
        GTEST_SKIP() << "this machine has a journal";
    EXPECT_THAT(runWriter({"journal", "own"}).output, HasSubstr("level 3\n"));
}

} // namespace
