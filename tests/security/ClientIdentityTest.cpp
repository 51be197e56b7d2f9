// SPDX-License-Identifier: Apache-2.0
#include "CertificateMaker.h"
#include "http/Security.h"
#include "support/http/TestCa.h"
#include "support/logger/LogRecorder.h"
#include "support/process/PhoneRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* CERTIFICATE = "/data/certs/client/user_cert.pem";
constexpr const char* KEY = "/data/certs/client/user_key.pem";
constexpr const char* PASSWORD = "/data/certs/client/user_pass.txt";
constexpr const char* LAST_PAIR = "/data/certs/client/last_pair.pem";

const std::string NONE = "2 ClientIdentityFiles: No client certificate is offered: ";
const std::string LAST = "2 ClientIdentityFiles: The previous client certificate is still "
                         "offered: ";
const std::string MISMATCH = "\"/data/certs/client/user_key.pem\" cannot be used: it is not the "
                             "key of the certificate";

/// Tells whether files of a directory were opened.
class Opened {
public:
    explicit Opened(const std::string& directory) : watch_(::inotify_init1(IN_NONBLOCK)) {
        if (::inotify_add_watch(watch_, directory.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("inotify");
    }
    ~Opened() { ::close(watch_); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    bool since() const {
        char events[4096];
        bool any = false;
        while (::read(watch_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int watch_;
};

class ClientIdentity : public testing::Test {
protected:
    ClientIdentity() : umaskBefore(::umask(077)) {}
    ~ClientIdentity() override { ::umask(umaskBefore); }

    /// In the order in which an installation writes them.
    void install(const TestIdentity& identity, const std::optional<std::string>& password) {
        phone.write(CERTIFICATE, identity.certificate);
        phone.write(KEY, identity.key);
        if (password)
            phone.write(PASSWORD, *password);
        else
            std::filesystem::remove(phone.host(PASSWORD));
    }
    /// Of the certificate that is offered, read by the stock tool; empty: none is.
    std::string offered() {
        const auto identity = security->getClientIdentity();
        EXPECT_EQ(ERR_peek_error(), 0U) << "an error was left behind";
        return identity ? fingerprint(phone.read(identity->certificatePath)) : "";
    }
    std::string fingerprint(const std::string& certificate) {
        return tool.openssl({"x509", "-noout", "-fingerprint"}, certificate);
    }
    std::string publicKey(const std::string& key, const std::string& password) {
        return tool.openssl({"pkey", "-pubout", "-passin", "pass:" + password}, key);
    }
    /// The stock tool agrees that what is offered belongs together.
    void expectOffered(const TestIdentity& wanted, const std::string& password) {
        const auto identity = security->getClientIdentity();
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->password.text(), password);
        const std::string certificate = phone.read(identity->certificatePath);
        EXPECT_EQ(fingerprint(certificate), fingerprint(wanted.certificate));
        EXPECT_EQ(publicKey(phone.read(identity->keyPath), password),
                  tool.openssl({"x509", "-noout", "-pubkey"}, certificate));
    }
    void restart() {
        security.reset();
        security = std::make_unique<http::Security>(nullptr);
    }
    mode_t modeOf(const char* path) const {
        struct stat status {};
        EXPECT_EQ(::stat(phone.host(path).c_str(), &status), 0) << path;
        return status.st_mode & 07777U;
    }

    const mode_t umaskBefore;
    const PhoneRoot phone;
    LogRecorder log;
    CertificateMaker tool;
    const TestCa ca{"Client authority"};
    const TestIdentity first = ca.issueClient("first", "password-1");
    const TestIdentity second = ca.issueClient("second", "password-2");
    std::unique_ptr<http::Security> security = std::make_unique<http::Security>(nullptr);
};

TEST_F(ClientIdentity, IsAPairThatBelongsTogether) {
    install(first, "password-1");
    expectOffered(first, "password-1");
    const TestIdentity plain = ca.issueClient("plain");
    install(plain, std::nullopt);
    expectOffered(plain, "");
    install(plain, "");
    expectOffered(plain, "");
    EXPECT_THAT(log.texts(), IsEmpty());
}

TEST_F(ClientIdentity, IsOfferedAsPemWhateverItsForm) {
    const TestIdentity plain = ca.issueClient("plain");
    install({tool.toDer(plain.certificate), tool.openssl({"pkey", "-outform", "DER"}, plain.key)},
            "");
    expectOffered(plain, "");
    install({"text\n" + first.certificate + ca.certificate(),
             tool.openssl({"pkcs8", "-topk8", "-outform", "DER", "-passin", "pass:password-1",
                           "-passout", "pass:other"},
                          first.key)},
            "other");
    expectOffered(first, "other");
    EXPECT_THAT(phone.read(LAST_PAIR), HasSubstr(ca.certificate())) << "the chain";
    EXPECT_THAT(phone.read(LAST_PAIR), HasSubstr("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
}

TEST_F(ClientIdentity, NeedsCertificateAndKey) {
    EXPECT_EQ(offered(), "");
    phone.write(PASSWORD, "password-1");
    EXPECT_EQ(offered(), "");
    EXPECT_THAT(log.texts(), IsEmpty()) << "a phone without one";
    phone.write(CERTIFICATE, first.certificate);
    EXPECT_EQ(offered(), "");
    phone.write(KEY, first.key);
    EXPECT_EQ(offered(), fingerprint(first.certificate));
    std::filesystem::remove(phone.host(CERTIFICATE));
    EXPECT_EQ(offered(), "");
    EXPECT_THAT(log.texts(), ElementsAre(NONE + "\"/data/certs/client/user_key.pem\" is missing",
                                         NONE + "\"/data/certs/client/user_cert.pem\" is missing"));
}

TEST_F(ClientIdentity, ThatWasRemovedLeavesNothingBehind) {
    install(first, "password-1");
    EXPECT_EQ(offered(), fingerprint(first.certificate));
    EXPECT_TRUE(phone.exists(LAST_PAIR));
    std::filesystem::remove(phone.host(KEY));
    EXPECT_EQ(offered(), "");
    EXPECT_FALSE(phone.exists(LAST_PAIR));
    install({second.certificate, first.key}, "password-1");
    EXPECT_EQ(offered(), "");
}

TEST_F(ClientIdentity, ThePasswordIsTheWholeContentOfItsFile) {
    const TestIdentity identity = ca.issueClient("plain");
    for (const std::string& password :
         {std::string(" a b \r\n"), std::string("-----BEGIN CERTIFICATE-----\n"),
          std::string(1023, 'p'), std::string("\xff\x01")}) {
        install(identity, password);
        for (int start = 0; start < 2; ++start) {
            const auto offered = security->getClientIdentity();
            ASSERT_TRUE(offered) << password;
            EXPECT_EQ(offered->password.text(), password);
            EXPECT_TRUE(
                security->loadPrivateKey(offered->keyPath, offered->password.text())->isValid());
            // The kept pair gives it back as it was.
            phone.write(CERTIFICATE, second.certificate);
            restart();
        }
        log.clear();
    }
}

TEST_F(ClientIdentity, ThatCannotBeUsedIsNoneAndSaysWhyOnce) {
    const TestIdentity plain = ca.issueClient("plain");
    const std::string weak =
        tool.openssl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-subj", "/CN=weak",
                      "-keyout", "-", "-out", "-", "-config", "/dev/null"});
    const std::string certificate = "\"/data/certs/client/user_cert.pem\" cannot be used: ";
    const std::string key = "\"/data/certs/client/user_key.pem\" cannot be used: ";
    struct UseCase {
        TestIdentity identity;
        std::optional<std::string> password;
        std::string reason;
    };
    const std::vector<UseCase> cases{
        {{"", ""}, std::nullopt, certificate + "it holds no certificate"},
        {{"none", plain.key}, "", certificate + "it holds no certificate"},
        {{plain.certificate, ""}, "", key + "it holds no private key"},
        {{plain.certificate, "none"}, "sesame", key + "it holds no private key"},
        {{plain.certificate, plain.certificate}, "", key + "it holds no private key"},
        {first, "sesame", key + "the password does not open it"},
        {first, "", key + "it is encrypted and there is no password"},
        {first, std::nullopt, key + "it is encrypted and there is no password"},
        {{second.certificate, first.key}, "password-1", MISMATCH},
        {{ca.certificate() + plain.certificate, plain.key}, "", MISMATCH},
        {{weak, weak}, "", certificate + "the TLS library refuses it: ee key too small"},
        {plain, std::string("sesame\0x", 8), key + "its password is too long or holds a NUL"},
        {plain, std::string(1024, 'p'), key + "its password is too long or holds a NUL"},
        {plain, std::string(100000, 'p'),
         "Reading \"/data/certs/client/user_pass.txt\": it is larger than 65536 bytes"},
    };
    for (const UseCase& example : cases) {
        log.clear();
        install(example.identity, example.password);
        for (int request = 0; request < 3; ++request)
            EXPECT_EQ(offered(), "") << example.reason;
        EXPECT_THAT(log.texts(), ElementsAre(NONE + example.reason));
        EXPECT_FALSE(log.mentions("sesame") || log.mentions("password-1") || log.mentions("ppp"));
        EXPECT_FALSE(phone.exists(LAST_PAIR));
    }
    install(first, "password-1");
    EXPECT_EQ(offered(), fingerprint(first.certificate));
}

TEST_F(ClientIdentity, ThatIsOutOfDateIsTheServersToJudge) {
    CertificateMaker::Request request;
    request.name = "Old";
    request.end = CertificateMaker::RECENT;
    install({tool.make(request), tool.keyOf("Old")}, "");
    EXPECT_NE(offered(), "");
    EXPECT_THAT(log.texts(), IsEmpty());
}

TEST_F(ClientIdentity, StaysTheLastOneUntilARenewalIsComplete) {
    install(first, "password-1");
    expectOffered(first, "password-1");
    phone.write(CERTIFICATE, second.certificate);
    expectOffered(first, "password-1");
    phone.write(KEY, second.key);
    expectOffered(first, "password-1");
    expectOffered(first, "password-1");
    EXPECT_THAT(log.texts(),
                ElementsAre(LAST + MISMATCH, LAST + "\"/data/certs/client/user_key.pem\" cannot be "
                                                    "used: the password does not open it"));
    phone.write(PASSWORD, "password-2");
    expectOffered(second, "password-2");
    EXPECT_EQ(log.lines().size(), 2U);
    EXPECT_FALSE(log.mentions("password-"));
    // And from now on the second one is what a renewal falls back to.
    phone.write(KEY, "damaged");
    expectOffered(second, "password-2");
}

TEST_F(ClientIdentity, StaysTheLastOneOverARestart) {
    install(first, "password-1");
    expectOffered(first, "password-1");
    for (const auto& [path, content] :
         {std::pair(CERTIFICATE, second.certificate), std::pair(KEY, second.key)}) {
        phone.write(path, content);
        restart();
        expectOffered(first, "password-1");
    }
    phone.write(PASSWORD, "password-2");
    restart();
    expectOffered(second, "password-2");
}

TEST_F(ClientIdentity, IsKeptForTheOwnerOnly) {
    const mode_t before = ::umask(0);
    install(first, "password-1");
    EXPECT_NE(offered(), "");
    ::umask(before);
    EXPECT_EQ(modeOf(LAST_PAIR), 0600U);
    EXPECT_THAT(phone.read(LAST_PAIR), HasSubstr("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    EXPECT_THAT(phone.read(LAST_PAIR), Not(HasSubstr("-----BEGIN PRIVATE KEY-----")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(phone.host("/data/certs/client")))
        names.push_back(entry.path().filename());
    EXPECT_THAT(names, testing::UnorderedElementsAre("user_cert.pem", "user_key.pem",
                                                     "user_pass.txt", "last_pair.pem"));
}

TEST_F(ClientIdentity, IsNotReadAgainWhileNothingChanged) {
    install(first, "password-1");
    EXPECT_NE(offered(), "");
    const Opened opened(phone.host("/data/certs/client"));
    const auto isReadAgain = [&] {
        opened.since();
        security->getClientIdentity();
        return opened.since();
    };
    EXPECT_FALSE(isReadAgain());
    for (const char* path : {CERTIFICATE, KEY, PASSWORD, LAST_PAIR}) {
        const std::string content = phone.read(path);
        phone.write(path, content);
        EXPECT_TRUE(isReadAgain()) << path;
        EXPECT_FALSE(isReadAgain()) << path;
    }
    phone.write(KEY, second.key);
    EXPECT_TRUE(isReadAgain());
    EXPECT_FALSE(isReadAgain()) << "nor when they do not match";
    std::filesystem::remove(phone.host(KEY));
    EXPECT_FALSE(isReadAgain()) << "nor when one is missing";
}

TEST_F(ClientIdentity, IsNotWrittenAgainWhileItIsTheSame) {
    install(first, "password-1");
    EXPECT_NE(offered(), "");
    const std::string kept = phone.read(LAST_PAIR);
    restart();
    EXPECT_NE(offered(), "");
    EXPECT_EQ(phone.read(LAST_PAIR), kept) << "writing it again would take another salt";
}

TEST_F(ClientIdentity, SurvivesDamageToTheKeptPair) {
    install(first, "password-1");
    EXPECT_NE(offered(), "");
    const std::string kept = phone.read(LAST_PAIR);
    for (const std::string& damaged :
         {std::string(), std::string("none"), kept.substr(0, kept.size() / 2),
          kept.substr(0, kept.find("-----BEGIN CLIENT KEY PASSWORD"))}) {
        phone.write(LAST_PAIR, damaged);
        expectOffered(first, "password-1");
        std::filesystem::remove(phone.host(LAST_PAIR));
        expectOffered(first, "password-1");
        phone.write(LAST_PAIR, damaged);
        phone.write(KEY, second.key);
        EXPECT_EQ(offered(), "") << damaged;
        phone.write(KEY, first.key);
    }
    EXPECT_TRUE(log.has(2, "The kept client certificate \"/data/certs/client/last_pair.pem\" "
                           "cannot be used"));
}

TEST_F(ClientIdentity, IsOfferedAsItIsInstalledWhereItCannotBeKept) {
    std::filesystem::create_directories(phone.host(std::string(LAST_PAIR) + "/in-the-way"));
    install(first, "password-1");
    const auto identity = security->getClientIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->certificatePath, CERTIFICATE);
    EXPECT_EQ(identity->keyPath, KEY);
    EXPECT_EQ(identity->password.text(), "password-1");
    EXPECT_TRUE(log.mentions("The client certificate and key are not kept for a renewal that "
                             "fails: "));
}

TEST_F(ClientIdentity, IsLookedForByOneThreadAtATime) {
    install({second.certificate, first.key}, "password-1");
    std::array<std::thread, 8> threads;
    for (std::thread& thread : threads)
        thread = std::thread([this] { EXPECT_FALSE(security->getClientIdentity()); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_THAT(log.texts(), ElementsAre(NONE + MISMATCH));
}

} // namespace
