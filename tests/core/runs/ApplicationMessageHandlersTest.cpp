// SPDX-License-Identifier: Apache-2.0
#include "ApplicationMessageHandlers.h"

#include "RecordingFakes.h"
#include "support/http/FakeCredentialsProvider.h"
#include "support/process/WaitUntil.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char PROVISIONING[] = "State.Provisioning";
constexpr char TRIGGER_AUTO[] = "State.FirmwareUpdate.TriggerAuto";
constexpr char UPDATE_CA_BUNDLE[] = "State.Security.Certificates.UpdateCABundle";
constexpr char SERVER[] = "System.Provision.ProvisioningServer";
constexpr char SIP_NOTIFY_SERVER[] = "State.Provision.ProvisioningServerSipNotify";
constexpr char CERTIFICATES[] = "/etc/ssl/certs/";
constexpr char CLEARED[] = "set State.Security.Certificates.UpdateCABundle=";

/// Notes "credentials TEXT".
class RecordingCredentialsProvider : public FakeCredentialsProvider {
public:
    explicit RecordingCredentialsProvider(Journal& journal) : journal_(journal) {}

    void credentialsProvided(const std::string& credentials) override {
        journal_.add("credentials " + credentials);
    }

private:
    Journal& journal_;
};

class ApplicationMessageHandlersTest : public testing::Test {
protected:
    explicit ApplicationMessageHandlersTest(const std::string& onBootUp = "done")
        : propertyApi(std::make_shared<RecordingPropertyApi>(
              journal,
              std::map<std::string, std::string>{{SERVER, "http://configured/"},
                                                 {"State.Provisioning.OnBootUp", onBootUp}})) {
        security->setDirectory(CERTIFICATES, {});
        onStartup = std::make_unique<ovo::ProvisioningOnStartup>(ipcClient, security, worker,
                                                                 propertyApi, sleep.operation());
        journal.clear();
        handlers = std::make_unique<ovo::ApplicationMessageHandlers>(
            worker, ipcClient, propertyApi, credentials, security, *onStartup, sleep.operation());
    }

    /// A change of a property, and everything that is done about it.
    void change(const std::string& key, const std::string& value) {
        propertyApi->setValue(key, value);
        ASSERT_TRUE(propertyApi->waitForDelivery());
    }

    void answerReady(const std::string& service, bool isReady) {
        ipc::IpcMsgParams params;
        params.add("name", service);
        params.add("value", isReady);
        onStartup->handleReadyCheck(params);
    }

    std::vector<std::string> starts() const { return journal.calls({"start"}); }

    Journal journal;
    std::shared_ptr<RecordingIpcClient> ipcClient = std::make_shared<RecordingIpcClient>(journal);
    std::shared_ptr<RecordingSecurity> security = std::make_shared<RecordingSecurity>(journal);
    std::shared_ptr<FakeWorker> worker = std::make_shared<FakeWorker>(journal);
    std::shared_ptr<RecordingPropertyApi> propertyApi;
    std::shared_ptr<RecordingCredentialsProvider> credentials =
        std::make_shared<RecordingCredentialsProvider>(journal);
    FakeSleep sleep{journal};
    std::unique_ptr<ovo::ProvisioningOnStartup> onStartup;
    std::unique_ptr<ovo::ApplicationMessageHandlers> handlers;
};

/// Before the boot-up provisioning is complete.
class BeforeBootUpTest : public ApplicationMessageHandlersTest {
protected:
    BeforeBootUpTest() : ApplicationMessageHandlersTest("") {}
};

TEST_F(ApplicationMessageHandlersTest, ConstructionSubscribesInThisOrderAndDoesNothingElse) {
    EXPECT_THAT(journal.calls(), ElementsAre("subscribe State.Provisioning",
                                             "subscribe State.FirmwareUpdate.TriggerAuto",
                                             "subscribe State.Security.Certificates.UpdateCABundle",
                                             "subscribe System.Provision.ProvisioningServer"));
    EXPECT_THAT(journal.log().texts(), IsEmpty());
}

TEST_F(ApplicationMessageHandlersTest, TheSubscriptionsGoWithTheHandlers) {
    handlers.reset();
    for (const char* key : {PROVISIONING, TRIGGER_AUTO, UPDATE_CA_BUNDLE, SERVER})
        EXPECT_EQ(propertyApi->subscriptionsOf(key), 0U) << key;
}

TEST_F(ApplicationMessageHandlersTest, ItIsBusyExactlyWhileARunIsUnfinished) {
    ipc::IpcMsgParams idle;
    idle.add("isBusy", false);
    EXPECT_EQ(handlers->handleIsOvoBusy({}), idle);
    worker->finished = false;
    ipc::IpcMsgParams busy;
    busy.add("isBusy", true);
    EXPECT_EQ(handlers->handleIsOvoBusy({}), busy);
}

TEST_F(ApplicationMessageHandlersTest, CredentialsAreHandedOnAndNeverLogged) {
    ipc::IpcMsgParams params;
    params.add("username", "theuser");
    params.add("password", "the:password");
    EXPECT_TRUE(handlers->httpAuthPasswordChanged(params).empty());
    EXPECT_THAT(journal.calls({"credentials"}), ElementsAre("credentials theuser:the:password"));
    EXPECT_THAT(journal.log().texts(),
                ElementsAre("1 ApplicationMessageHandlers: Received httpAuthPasswordChanged: "));
}

TEST_F(ApplicationMessageHandlersTest, CredentialsThatAreNotCompleteAreRefused) {
    const auto refusal = [&](const ipc::IpcMsgParams& params) -> std::string {
        try {
            handlers->httpAuthPasswordChanged(params);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    };
    ipc::IpcMsgParams onlyUser;
    onlyUser.add("username", "u");
    ipc::IpcMsgParams onlyPassword;
    onlyPassword.add("password", "p");
    EXPECT_EQ(refusal(onlyUser), "wrong parameter requested [password]");
    EXPECT_EQ(refusal(onlyPassword), "wrong parameter requested [username]");
    EXPECT_EQ(refusal({}), "wrong parameter requested [username]") << "the first that is missing";
    EXPECT_THAT(journal.calls({"credentials"}), IsEmpty());
}

TEST_F(ApplicationMessageHandlersTest, ARequestWithAServerUsesThatOne) {
    handlers->handleProvisioningRequest("http://given/");
    EXPECT_THAT(journal.calls({"start", "get"}), ElementsAre("start http://given/"));
}

TEST_F(ApplicationMessageHandlersTest, ARequestWithoutAServerUsesTheConfiguredOne) {
    handlers->handleProvisioningRequest();
    EXPECT_THAT(journal.calls({"start", "get"}),
                ElementsAre("get System.Provision.ProvisioningServer", "start http://configured/"));
}

TEST_F(ApplicationMessageHandlersTest, AServerThatCannotBeReadStartsNothing) {
    propertyApi->failReads(SERVER);
    handlers->handleProvisioningRequest();
    EXPECT_THAT(starts(), IsEmpty());
    EXPECT_THAT(journal.log().texts(),
                ElementsAre("3 ApplicationMessageHandlers: Cannot read property "
                            "\"System.Provision.ProvisioningServer\": made to fail"));
}

TEST_F(ApplicationMessageHandlersTest, AWorkerThatThrowsIsLogged) {
    worker->onStart = [] {
        throw std::runtime_error("no thread");
    };
    handlers->handleProvisioningRequest("http://given/");
    EXPECT_THAT(journal.log().texts(), ElementsAre("3 ApplicationMessageHandlers: no thread"));
}

TEST_F(BeforeBootUpTest, RequestsAreDroppedAndTheirLineSaysWhy) {
    handlers->handleProvisioningRequest("http://given/");
    handlers->handleProvisioningRequest();
    change(PROVISIONING, "request");
    change(TRIGGER_AUTO, "request");
    EXPECT_THAT(starts(), IsEmpty());
    const std::string dropped = "2 ApplicationMessageHandlers: Provisioning request dropped: the "
                                "boot-up provisioning waits for ";
    const std::string both = dropped + "the network manager and the phone user interface";
    const std::string configured = both + " (http://configured/)";
    EXPECT_THAT(journal.log().texts(),
                ElementsAre(both + " (http://given/)", configured, configured, configured));
    handlers->handleProvisioningRequest("http://user:pa55word@given/");
    EXPECT_EQ(journal.log().texts().back(), both + " (http://given/)");
    handlers->handleProvisioningRequest("");
    EXPECT_EQ(journal.log().texts().back(), both + " (no URL)");
    for (const auto& [ready, silent] : std::map<std::string, std::string>{
             {"networkmanager", "the phone user interface"}, {"phoneui", "the network manager"}}) {
        answerReady("networkmanager", ready == "networkmanager");
        answerReady("phoneui", ready == "phoneui");
        handlers->handleProvisioningRequest();
        EXPECT_EQ(journal.log().texts().back(), dropped + silent + " (http://configured/)")
            << ready;
    }
    answerReady("networkmanager", true);
    answerReady("phoneui", true);
    handlers->handleProvisioningRequest();
    EXPECT_EQ(journal.log().texts().back(),
              "2 ApplicationMessageHandlers: Provisioning request dropped: the boot-up "
              "provisioning is about to begin (http://configured/)");
}

TEST_F(BeforeBootUpTest, RequestsAfterABootUpRunThatCouldNotBeDoneAreDroppedAndTheirLineSaysSo) {
    worker->onStart = [] {
        throw std::runtime_error("no thread");
    };
    answerReady("networkmanager", true);
    answerReady("phoneui", true);
    onStartup->run();
    ASSERT_TRUE(journal.log().waitFor(3, "PropertyApi exception: no thread"));
    handlers->handleProvisioningRequest();
    EXPECT_EQ(journal.log().texts().back(),
              "2 ApplicationMessageHandlers: Provisioning request dropped: the boot-up "
              "provisioning could not be done; the next start of the daemon tries again "
              "(http://configured/)");
}

TEST_F(BeforeBootUpTest, RequestsDuringTheBootUpRunAreDroppedAndThoseAfterItServed) {
    sleep.hold();
    worker->finished = false;
    answerReady("networkmanager", true);
    answerReady("phoneui", true);
    onStartup->run();
    ASSERT_TRUE(journal.waitFor("sleep 250 ms"));
    handlers->handleProvisioningRequest("http://given/");
    EXPECT_TRUE(journal.log().has(
        2, "Provisioning request dropped: the boot-up provisioning is in progress "
           "(http://given/)"));
    EXPECT_THAT(starts(), ElementsAre("start http://configured/")) << "the boot-up run itself";
    worker->finished = true;
    sleep.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return onStartup->isComplete(); }));
    handlers->handleProvisioningRequest("http://given/");
    EXPECT_THAT(starts(), ElementsAre("start http://configured/", "start http://given/"));
}

TEST_F(ApplicationMessageHandlersTest, TheStateRequestsARunByTwoValuesOnly) {
    for (const char* other : {"success", "fail", "requested", "Request", "0"})
        change(PROVISIONING, other);
    change(PROVISIONING, "");
    EXPECT_THAT(starts(), IsEmpty());
    change(PROVISIONING, "request");
    change(PROVISIONING, "request-check-sync");
    EXPECT_THAT(starts(), ElementsAre("start http://configured/", "start http://configured/"));
}

TEST_F(ApplicationMessageHandlersTest, TheFirmwareCheckRequestsARunByOneValueOnly) {
    for (const char* other : {"request-check-sync", "no_version", ""})
        change(TRIGGER_AUTO, other);
    EXPECT_THAT(starts(), IsEmpty());
    change(TRIGGER_AUTO, "request");
    EXPECT_THAT(starts(), ElementsAre("start http://configured/"));
}

TEST_F(ApplicationMessageHandlersTest, ANewServerThatWasNotAnnouncedStartsNothing) {
    change(SIP_NOTIFY_SERVER, "http://announced/");
    change(SERVER, "http://new/");
    EXPECT_THAT(starts(), IsEmpty());
    EXPECT_TRUE(journal.has("get State.Provision.ProvisioningServerSipNotify or "));
    EXPECT_THAT(journal.log().texts(),
                ElementsAre("1 ApplicationMessageHandlers: Old provisioning url http://announced/ "
                            ",new provisioning url http://new/"));
}

TEST_F(ApplicationMessageHandlersTest, TheServerThatWasAnnouncedStartsARun) {
    change(SIP_NOTIFY_SERVER, "http://new/");
    EXPECT_THAT(starts(), IsEmpty()) << "the announcement alone";
    change(SERVER, "http://new/");
    EXPECT_THAT(starts(), ElementsAre("start http://new/"));
    EXPECT_TRUE(journal.has("get System.Provision.ProvisioningServer"))
        << "what is configured counts, not what was notified";
    EXPECT_TRUE(
        journal.log().has(1, "Old provisioning url http://new/ ,new provisioning url http://new/"));
}

TEST_F(ApplicationMessageHandlersTest, AServerThatIsClearedWithoutAnAnnouncementStartsARun) {
    change(SERVER, "");
    EXPECT_TRUE(journal.log().has(1, "Old provisioning url  ,new provisioning url "));
    EXPECT_THAT(starts(), ElementsAre("start ")) << "both are empty, so they are equal";
}

TEST_F(ApplicationMessageHandlersTest, TheBundleIsUpdatedAnnouncedAndTheKeyCleared) {
    security->setDirectory(CERTIFICATES, {"a.pem", "b.pem"});
    change(UPDATE_CA_BUNDLE, "1");
    ASSERT_TRUE(propertyApi->waitForDelivery()); // of clearing it
    EXPECT_THAT(
        journal.calls({"get", "update", "take", "publish", "finished?", "sleep", "set State.Sec"}),
        ElementsAre("set State.Security.Certificates.UpdateCABundle=1",
                    "get State.Security.Certificates.UpdateCABundle", "update /etc/ssl/certs/",
                    "take",
                    "publish prov-client/sysconf MODIFY_CERTIFICATES "
                    "{\"certificates\":[{\"name\":\"a.pem\",\"operation\":\"Accept\"},"
                    "{\"name\":\"b.pem\",\"operation\":\"Accept\"}]}",
                    "finished?", CLEARED, "get State.Security.Certificates.UpdateCABundle"))
        << "the change to the empty text ends with reading it";
    EXPECT_THAT(journal.log().texts(), IsEmpty());
}

TEST_F(ApplicationMessageHandlersTest, ABundleWithoutChangesIsNotAnnounced) {
    change(UPDATE_CA_BUNDLE, "yes");
    EXPECT_TRUE(journal.has("take"));
    EXPECT_THAT(journal.calls({"publish"}), IsEmpty());
    EXPECT_TRUE(journal.has(CLEARED));
}

TEST_F(ApplicationMessageHandlersTest,
       DuringARunTheBundleIsAnnouncedAtOnceAndTheKeyClearedAfterIt) {
    security->setDirectory(CERTIFICATES, {"a.pem"});
    sleep.hold();
    worker->finished = false;
    propertyApi->setValue(UPDATE_CA_BUNDLE, "1");
    ASSERT_TRUE(journal.waitFor("sleep 250 ms", 1));
    EXPECT_EQ(ipcClient->published("prov-client/sysconf", "MODIFY_CERTIFICATES").size(), 1U);
    sleep.release();
    ASSERT_TRUE(journal.waitFor("sleep 250 ms", 2));
    EXPECT_FALSE(journal.has(CLEARED));
    worker->finished = true;
    sleep.release();
    ASSERT_TRUE(propertyApi->waitForDelivery());
    EXPECT_THAT(journal.calls({"finished?", "sleep", "set State.Sec"}),
                ElementsAre("set State.Security.Certificates.UpdateCABundle=1", "finished?",
                            "sleep 250 ms", "finished?", "sleep 250 ms", "finished?", CLEARED));
}

TEST_F(BeforeBootUpTest, TheBundleIsUpdatedAllTheSame) {
    change(UPDATE_CA_BUNDLE, "1");
    EXPECT_TRUE(journal.has(CLEARED));
}

TEST_F(ApplicationMessageHandlersTest, ABundleThatCannotBeUpdatedIsLoggedAndTheKeyStays) {
    security = std::make_shared<RecordingSecurity>(journal); // without the directory
    handlers = std::make_unique<ovo::ApplicationMessageHandlers>(
        worker, ipcClient, propertyApi, credentials, security, *onStartup, sleep.operation());
    change(UPDATE_CA_BUNDLE, "1");
    EXPECT_TRUE(journal.log().has(3, "Directory /etc/ssl/certs/ is missing"));
    EXPECT_EQ(propertyApi->getValue(UPDATE_CA_BUNDLE), "1");
    EXPECT_THAT(journal.calls({"take", "publish", "finished?"}), IsEmpty());
}

TEST_F(ApplicationMessageHandlersTest, AKeyThatCannotBeReadOrClearedIsLogged) {
    propertyApi->failReads(UPDATE_CA_BUNDLE);
    handlers->handleCertificatesUpdateNotification();
    EXPECT_TRUE(journal.log().has(3, "Cannot read property \"" + std::string(UPDATE_CA_BUNDLE) +
                                         "\": made to fail"));
    EXPECT_THAT(journal.calls({"update", "set"}), IsEmpty());
    propertyApi->failReads(UPDATE_CA_BUNDLE, false);
    sleep.hold();
    worker->finished = false;
    propertyApi->setValue(UPDATE_CA_BUNDLE, "1");
    ASSERT_TRUE(journal.waitFor("sleep 250 ms"));
    propertyApi->failWrites(UPDATE_CA_BUNDLE);
    worker->finished = true;
    sleep.releaseAll();
    EXPECT_TRUE(journal.log().waitFor(3, "Cannot write property \"" +
                                             std::string(UPDATE_CA_BUNDLE) + "\": made to fail"));
    EXPECT_EQ(propertyApi->getValue(UPDATE_CA_BUNDLE), "1");
}

// For the thread sanitizer: the message thread and the notification thread.
TEST_F(ApplicationMessageHandlersTest, RequestsAndChangesMayMeetAndMeetTheDestruction) {
    std::thread changes([&] {
        for (int round = 0; round < 100; ++round) {
            propertyApi->setValue(PROVISIONING, round % 2 == 0 ? "request" : "success");
            propertyApi->setValue(SERVER, "http://server/" + std::to_string(round));
            propertyApi->setValue(UPDATE_CA_BUNDLE, std::to_string(round));
        }
    });
    for (int round = 0; round < 100; ++round) {
        handlers->handleProvisioningRequest();
        handlers->handleIsOvoBusy({});
    }
    handlers.reset();
    changes.join();
}

using ApplicationMessageHandlersDeathTest = ApplicationMessageHandlersTest;

TEST_F(ApplicationMessageHandlersDeathTest, AnExceptionThatIsNotAStandardOneEndsTheProcess) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    worker->onStart = [] {
        throw 1;
    };
    EXPECT_EXIT(
        {
            handlers->handleProvisioningRequest("http://given/");
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            handlers->handleProvisioningRequest();
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(ApplicationMessageHandlersDeathTest, OneOutOfTheWaitForARunEndsTheProcessToo) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Asked for before the handlers are there: no notification brings it up in this process.
    const auto store = std::make_shared<RecordingPropertyApi>(
        journal, std::map<std::string, std::string>{{UPDATE_CA_BUNDLE, "1"}});
    worker->finished = false;
    ovo::ApplicationMessageHandlers throwing(worker, ipcClient, store, credentials, security,
                                             *onStartup,
                                             [](std::chrono::milliseconds) -> bool { throw 1; });
    EXPECT_EXIT(
        {
            throwing.handleCertificatesUpdateNotification();
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
}

} // namespace
