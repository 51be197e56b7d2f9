// SPDX-License-Identifier: Apache-2.0
// Each kind of job, as a plan shows it.
#include "Phone.h"
#include "PlanProgram.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using planprogram::actionsWith;
using planprogram::element;
using planprogram::entriesWith;
using planprogram::entryOf;
using planprogram::plan;
using planprogram::Planned;
using planprogram::planText;
using planprogram::scenario;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

const std::string NO_AUTHENTICATION;

Json::Value onlyJob(const Json::Value& plan) {
    EXPECT_EQ(plan["files"].size(), 1U) << plan;
    EXPECT_EQ(plan["files"][0]["jobs"].size(), 1U) << plan;
    return plan["files"][0]["jobs"][0];
}

/// Names of the files followed, without what all of them begin with.
std::vector<std::string> filesOf(const Json::Value& plan) {
    std::vector<std::string> names;
    for (const Json::Value& file : plan["files"]) {
        const std::string url = file["url"].asString();
        names.push_back(url.substr(url.rfind('/') + 1));
    }
    return names;
}

std::string propertyOf(const Json::Value& plan, const std::string& key) {
    std::string value = "(not written)";
    for (const Json::Value& entry : actionsWith(plan, "property"))
        if (entry["property"].asString() == key)
            value = entry["new"].asString();
    return value;
}

TEST(PlanJobs, ParametersWithTheirOldValuesAndTheCredentialsOfThePhone) {
    Phone phone; // asks for the factory credentials
    phone.publishEncrypted("/p.xml",
                           parameterFile(param("Time.Zone", "Europe/Berlin") + param("A", "1") +
                                         param("SIP.Account.1.Ringtone", "/a/b/Ring.wav") +
                                         param("A", "2")));
    phone.store().setValue("Time.Zone", "UTC");
    phone.store().setValue("SIP.Account.1.Ringtone", "Ring.mp3");
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    EXPECT_EQ(planned.plan["result"], "success");
    EXPECT_EQ(planned.plan["cause"], "");
    EXPECT_EQ(planned.plan["httpStatus"], 200);
    EXPECT_EQ(planned.plan["root"], phone.root().path());

    const Json::Value job = onlyJob(planned.plan);
    EXPECT_EQ(job["element"], "settings");
    EXPECT_EQ(job["job"], "NVMJobHandler");
    EXPECT_EQ(job["status"], "success");
    EXPECT_EQ(job["requested"], 4);
    EXPECT_EQ(job["attempted"], 4);
    EXPECT_EQ(job["applied"], 3);
    const Json::Value& parameters = job["parameters"];
    ASSERT_EQ(parameters.size(), 4U);
    EXPECT_EQ(parameters[0]["name"], "Time.Zone");
    EXPECT_EQ(parameters[0]["old"], "UTC");
    EXPECT_EQ(parameters[0]["new"], "Europe/Berlin");
    EXPECT_TRUE(parameters[0]["changed"].asBool());
    EXPECT_TRUE(parameters[1]["old"].isNull()) << "the store does not have it";
    EXPECT_EQ(parameters[2]["new"], "Ring.mp3");
    EXPECT_FALSE(parameters[2]["changed"].asBool());
    EXPECT_EQ(parameters[3]["old"], "1") << "the second of one name finds the first";
    EXPECT_EQ(parameters[3]["new"], "2");
    EXPECT_EQ(phone.value("Time.Zone"), "UTC");
}

TEST(PlanJobs, RefusedParametersWithTheirReasons) {
    Phone phone(NO_AUTHENTICATION);
    phone.store().setValue("FunctionKeys.1.LockProvisioning", "1");
    phone.store().setValue("FunctionKeys.2.LockProvisioning", "0");
    phone.store().setValue("NET.VLAN.Locked", "1");
    phone.publishPlain("/p.xml",
                       parameterFile(param("PhoneUI.Keys.FunctionKeys.1.Label", "locked") +
                                     param("PhoneUI.Keys.FunctionKeys.2.Label", "free") +
                                     param("PhoneUI.Keys.FunctionKeys.2.LockProvisioning", "0") +
                                     param("PhoneUI.Keys.FunctionKeys.x.Label", "no number") +
                                     param("NET.VLAN.Id", "7") + R"(<param name="No.Value"/>)"));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    const Json::Value job = onlyJob(planned.plan);
    EXPECT_EQ(job["requested"], 6);
    EXPECT_EQ(job["attempted"], 1);
    ASSERT_EQ(job["refused"].size(), 5U);
    const auto why = [&](const std::string& name) {
        return entryOf(job["refused"], "name", name)["why"].asString();
    };
    EXPECT_EQ(why("PhoneUI.Keys.FunctionKeys.1.Label"),
              "is locked by \"FunctionKeys.1.LockProvisioning\"");
    EXPECT_EQ(why("PhoneUI.Keys.FunctionKeys.2.LockProvisioning"),
              "can not be set by provisioning");
    EXPECT_THAT(why("PhoneUI.Keys.FunctionKeys.x.Label"), HasSubstr("name invalid"));
    EXPECT_EQ(why("NET.VLAN.Id"), "is locked by \"NET.VLAN.Locked\"");
    EXPECT_THAT(why("No.Value"), HasSubstr("value"));
    const std::string text = planText(phone.url("/p.xml")).output;
    EXPECT_THAT(text, AllOf(HasSubstr("\"NET.VLAN.Id\": refused: is locked by"),
                            HasSubstr("\"PhoneUI.Keys.FunctionKeys.2.Label\": not set -> "
                                      "\"free\"")));
}

TEST(PlanJobs, AnOpenVlanIsUnlockedFirst) {
    Phone phone(NO_AUTHENTICATION);
    phone.publishPlain("/p.xml", parameterFile(param("NET.VLAN.Id", "7")));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(propertyOf(planned.plan, "NET.VLAN.Locked"), "0");
    EXPECT_FALSE(phone.store().exists("NET.VLAN.Locked"));
}

TEST(PlanJobs, OfALargeFirmwareOnlyTheSizeIsLearned) {
    Phone phone(NO_AUTHENTICATION);
    phone.publishPlain("/fw.bin", std::string(3000000, 'F'));
    phone.publishPlain("/p.xml", element("firmware", R"(<file version="7.2.0" url="/fw.bin"/>)"));
    phone.store().setValue("FirmwareManagment.AutomaticCheckForUpdates", "1");
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    const Json::Value job = onlyJob(planned.plan);
    EXPECT_EQ(job["firmware"]["installed"], "7.1.0");
    EXPECT_EQ(job["firmware"]["offered"], "7.2.0");
    EXPECT_EQ(job["firmware"]["decision"], "accepted: newer");
    const auto downloads = entriesWith(job["actions"], "download");
    ASSERT_EQ(downloads.size(), 1U);
    EXPECT_EQ(downloads[0]["download"], phone.url("/fw.bin"));
    EXPECT_EQ(downloads[0]["path"], "/config/swupdate/fw.bin");
    EXPECT_EQ(downloads[0]["bytes"], 3000000);
    EXPECT_FALSE(downloads[0]["fetched"].asBool());
    EXPECT_EQ(propertyOf(planned.plan, "State.FirmwareUpdate.Filename"), "fw.bin");
    EXPECT_EQ(propertyOf(planned.plan, "State.FirmwareUpdate.UpdateSystem"), "request");
    EXPECT_THAT(
        planText(phone.url("/p.xml")).output,
        AllOf(HasSubstr("3000000 bytes, would be downloaded"), HasSubstr("accepted: newer")));
}

TEST(PlanJobs, FirmwareThatIsNotInstalledAndWhy) {
    Phone phone(NO_AUTHENTICATION);
    const auto decisionOf = [&](const std::string& attributes, const std::string& automatic) {
        phone.store().setValue("FirmwareManagment.AutomaticCheckForUpdates", automatic);
        phone.publishPlain("/p.xml",
                           element("firmware", "<file url=\"/fw.bin\" " + attributes + "/>"));
        const Planned planned = plan(phone.url("/p.xml"));
        EXPECT_THAT(entriesWith(onlyJob(planned.plan)["actions"], "download"), testing::IsEmpty());
        return std::to_string(planned.status) + " " +
               onlyJob(planned.plan)["firmware"]["decision"].asString();
    };
    EXPECT_EQ(decisionOf(R"(version="7.1.0")", "1"), "1 refused: \"7.1.0\" is equal to \"7.1.0\"");
    EXPECT_EQ(decisionOf(R"(version="7.0")", "1"), "1 refused: \"7.0\" is older than \"7.1.0\"");
    EXPECT_THAT(decisionOf(R"(version="8.0")", "1"), HasSubstr("not upgradeable"));
    EXPECT_THAT(decisionOf(R"(version="new")", "1"), HasSubstr("is invalid"));
    EXPECT_THAT(decisionOf(R"(version="7.2")", "0"),
                HasSubstr("0 skipped: automatic updates are off"));
}

TEST(PlanJobs, AnImageThatThePhoneWouldFindTooLargeFails) {
    Phone phone(NO_AUTHENTICATION);
    phone.root().write("/etc/phoneconfig.json", R"({"networking.download.MaxBytes": "2000000"})");
    phone.publishPlain("/fw.bin", std::string(3000000, 'F'));
    phone.publishPlain("/p.xml", element("firmware", R"(<file version="7.0" url="/fw.bin"
                                                          flags="FORCE_ACCEPT"/>)"));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 1);
    EXPECT_THAT(planned.plan["cause"].asString(), HasSubstr("larger than 2000000 bytes"));
    const auto downloads = actionsWith(planned.plan, "download");
    ASSERT_EQ(downloads.size(), 1U);
    EXPECT_THAT(downloads[0]["cause"].asString(), HasSubstr("larger than 2000000 bytes"));
}

TEST(PlanJobs, CertificatesAreFetchedCheckedAndAnnounced) {
    Phone phone(NO_AUTHENTICATION);
    const TestCa company("Company authority");
    phone.publishPlain("/ca.pem", company.certificate());
    phone.publishPlain("/bad.pem", "<html>not a certificate</html>");
    phone.publishPlain("/p.xml", scenario(R"(<step type="certificate" url="/ca.pem"/>
        <step type="certificate" url="/ca.pem" flags="FORCE_ACCEPT"/>
        <step type="certificate" url="/bad.pem"/>)"));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    std::vector<std::string> operations;
    for (const Json::Value& message : actionsWith(planned.plan, "message"))
        if (message["message"] == "MODIFY_CERTIFICATES")
            operations.push_back(message["to"].asString() + " " +
                                 message["parameters"]["certificates"][0]["operation"].asString());
    EXPECT_THAT(operations, ElementsAre("prov-client/sysconf Pending", "prov-client/sysconf Accept",
                                        "prov-client/sysconf Invalid"));
    EXPECT_FALSE(phone.root().exists("/data/certs/_storage/ca.pem"));
}

TEST(PlanJobs, ClientCertificateAndKeyAreCheckedAndThePasswordStaysHidden) {
    Phone phone(NO_AUTHENTICATION);
    const TestIdentity client = phone.ca().issueClient("phone", "key-pa55word");
    phone.publishPlain("/user.pem", client.certificate);
    phone.publishPlain("/user.key", client.key);
    const auto steps = [&](const std::string& password) {
        phone.publishPlain("/p.xml", scenario(R"(<step type="Clientcertificate" url="/user.pem"/>
            <step type="Clientkey" url="/user.key" password=")" +
                                              password + R"("/>)"));
        return plan(phone.url("/p.xml"));
    };
    const Planned right = steps("key-pa55word");
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_EQ(
        std::count_if(right.output.begin(), right.output.end(), [](char c) { return c == '\n'; }),
        1);
    std::size_t notices = 0;
    for (const Json::Value& message : actionsWith(right.plan, "message"))
        notices += message["message"] == "update_tls_security" ? 1U : 0U;
    EXPECT_EQ(notices, 2U);
    EXPECT_THAT(right.output, Not(HasSubstr("key-pa55word")));
    EXPECT_THAT(right.output, Not(HasSubstr("PRIVATE KEY")));
    EXPECT_FALSE(phone.root().exists("/data/certs/client/user_key.pem"));

    const Planned wrong = steps("wr0ng-pa55word");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_THAT(wrong.plan["cause"].asString(), HasSubstr("key is not valid"));
    EXPECT_THAT(wrong.output, Not(HasSubstr("wr0ng-pa55word")));
}

TEST(PlanJobs, WallpaperPhoneBookAndFunctionKeys) {
    Phone phone(NO_AUTHENTICATION);
    phone.publishPlain("/bg.png", "png");
    phone.publishPlain("/book.xml", std::string((1U << 20U) + 1, 'b'));
    phone.publishPlain("/p.xml", scenario(R"(<step type="DownloadWallpaper" url="/bg.png"/>
        <step type="LocalPhoneBook" url="/book.xml" renewPeriod="3600"/>
        <step type="UnlockAllFunctionKeys"/><step type="Dance"/>)"));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    const Json::Value steps = onlyJob(planned.plan)["steps"];
    ASSERT_EQ(steps.size(), 4U);
    EXPECT_EQ(steps[0]["actions"][0]["path"], "/data/images/bg.png");
    EXPECT_EQ(steps[0]["actions"][0]["bytes"], 3);
    EXPECT_TRUE(steps[0]["actions"][0]["fetched"].asBool());
    const auto book = entriesWith(steps[1]["actions"], "download");
    ASSERT_EQ(book.size(), 1U);
    EXPECT_FALSE(book[0]["fetched"].asBool());
    EXPECT_EQ(propertyOf(planned.plan, "State.LocalDirectoryUpdate.Period"), "3600");
    EXPECT_EQ(propertyOf(planned.plan, "State.LocalDirectoryUpdate.Verify"), "request");
    EXPECT_EQ(entriesWith(steps[2]["actions"], "property").size(), 8U);
    EXPECT_EQ(steps[3]["type"], "Dance");
    EXPECT_EQ(steps[3]["status"], "unknown");
    EXPECT_FALSE(phone.root().exists("/data/images/bg.png"));
}

TEST(PlanJobs, ACheckSyncStateSkipsThePhoneBook) {
    Phone phone(NO_AUTHENTICATION);
    phone.store().setValue("State.Provisioning", "request-check-sync");
    phone.publishPlain("/p.xml", scenario(R"(<step type="LocalPhoneBook" url="/book.xml"/>)"));
    const Planned planned = plan(phone.url("/p.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    EXPECT_THAT(actionsWith(planned.plan, "download"), testing::IsEmpty());
    EXPECT_EQ(phone.value("State.Provisioning"), "request-check-sync");
}

TEST(PlanJobs, FilesAreFollowedDepthFirst) {
    Phone phone("location /old/ { rewrite ^/old/(.*)$ /new/$1 redirect; }");
    phone.publishPlain("/new/start.xml",
                       element("provisioning", R"(<category type="nvm" url="/a.xml"/>
                           <category type="custom" url="/b.xml"/>)"));
    phone.publishPlain("/new/a.xml", element("nvm", R"(<file url="/c.xml"/>)"));
    phone.publishPlain("/new/c.xml", parameterFile(param("C", "1")));
    phone.publishPlain("/new/b.xml", scenario(R"(<step type="Redirect" url="/d.xml"/>)"));
    phone.publishPlain("/new/d.xml", parameterFile(param("C", "1") + param("D", "1")));
    const Planned planned = plan(phone.url("/old/start.xml"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    EXPECT_THAT(filesOf(planned.plan),
                ElementsAre("start.xml", "a.xml", "c.xml", "b.xml", "d.xml"));
    const Json::Value last = planned.plan["files"][4]["jobs"][0]["parameters"];
    EXPECT_FALSE(last[0]["changed"].asBool()) << "an earlier file of the run has written it";
    EXPECT_TRUE(last[1]["changed"].asBool());
}

TEST(PlanJobs, ALocalFileNeedsToBeToldWhereItWillLie) {
    Phone phone(NO_AUTHENTICATION);
    phone.publishPlain("/prov/n.xml", parameterFile(param("N", "1")));
    const std::string file = phone.root().host("/a b%MACC.xml");
    phone.root().write("/a b%MACC.xml", element("nvm", R"(<file url="/n.xml"/>)"));
    const Planned nowhere = plan(file);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_THAT(nowhere.plan["cause"].asString(),
                AllOf(HasSubstr("\"/n.xml\" is relative to a local file"), HasSubstr("--base")));
    EXPECT_EQ(nowhere.plan["start"], file);
    for (const char* base : {"/prov/", "/prov/other.xml"}) {
        const Planned placed = plan(file, {"--base", phone.url(base)});
        EXPECT_EQ(placed.status, 0) << placed.output;
        EXPECT_EQ(placed.plan["files"][1]["url"], phone.url("/prov/n.xml"));
    }
    EXPECT_THAT(planText(file, {"--base", "prov"}).output, HasSubstr("--base: URL \"prov\""));
    EXPECT_EQ(planText(file, {"--base", "prov"}).status, 2);
    EXPECT_EQ(planText(phone.url("/"), {"--base", phone.url("/")}).status, 2);
}

TEST(PlanJobs, TheFrameOfTheRun) {
    Phone phone(NO_AUTHENTICATION);
    phone.store().setValue("State.FirmwareUpdate.TriggerAuto", "request");
    phone.publishPlain("/provisioning.xml", parameterFile(param("A", "1")));
    const Planned planned = plan(phone.url("/"));
    EXPECT_EQ(planned.status, 0) << planned.output;
    std::vector<std::string> frame;
    for (const char* part : {"before", "after"})
        for (const Json::Value& action : planned.plan[part])
            frame.push_back(
                action.isMember("message")
                    ? action["message"].asString() +
                          (action["parameters"]["provInProgress"].asBool() ? " true" : " false")
                    : action["property"].asString() + "=" + action["new"].asString());
    EXPECT_THAT(frame, ElementsAre("provisioningStatus true", "State.Provisioning.InProgress=1",
                                   "State.Provisioning.InProgress=0", "provisioningStatus false",
                                   "State.Provisioning.HttpErrorCode=200",
                                   "State.Provisioning.Report=(the report of the run)",
                                   "State.Provisioning=success",
                                   "State.FirmwareUpdate.TriggerAuto=no_version"));
}

TEST(PlanJobs, ManyUnchangedParametersBecomeOneLine) {
    Phone phone(NO_AUTHENTICATION);
    std::string params;
    for (int number = 0; number < 21; ++number) {
        phone.store().setValue("Same." + std::to_string(number), "x");
        params += param("Same." + std::to_string(number), "x");
        if (number == 19)
            phone.publishPlain("/few.xml", parameterFile(params + param("Other", "y")));
    }
    phone.publishPlain("/many.xml", parameterFile(params + param("Other", "y")));
    EXPECT_THAT(planText(phone.url("/few.xml")).output, HasSubstr("\"Same.19\": \"x\", unchanged"));
    const std::string many = planText(phone.url("/many.xml")).output;
    EXPECT_THAT(many, AllOf(HasSubstr("21 parameters unchanged"), Not(HasSubstr("Same.")),
                            HasSubstr("\"Other\": not set -> \"y\"")));
    EXPECT_THAT(
        planText(phone.url("/many.xml"), {"--all"}).output,
        AllOf(HasSubstr("\"Same.20\": \"x\", unchanged"), Not(HasSubstr("parameters unchanged"))));
    EXPECT_EQ(plan(phone.url("/many.xml")).plan["files"][0]["jobs"][0]["parameters"].size(), 22U);
}

TEST(PlanJobs, PasswordsAndCredentialsNeverShow) {
    Phone phone;
    phone.store().setValue("SIP.Account.1.Password", "old-s3cret");
    phone.publishEncrypted("/p.xml",
                           parameterFile(param("SIP.Account.1.Password", "new-s3cret") +
                                         param("Other.SharedSECRET", "third-s3cret") +
                                         param("Some.Url", "http://me:url-s3cret@h.example.com/x") +
                                         param("State.Provisioning.X", "shown")));
    std::string url = phone.url("/p.xml");
    url.insert(url.find("://") + 3, "me:typed-s3cret@");
    for (const std::string& output :
         {plan(url).output, planText(url).output, planText(url, {"--verbose"}).output}) {
        EXPECT_THAT(output, Not(HasSubstr("s3cret")));
        EXPECT_THAT(output, HasSubstr("shown"));
        EXPECT_THAT(output, Not(HasSubstr(Phone::PASSWORD)));
        EXPECT_THAT(output, Not(HasSubstr(Phone::KEY)));
    }
    EXPECT_THAT(planText(url).output,
                AllOf(HasSubstr("\"SIP.Account.1.Password\": \"***\" -> \"***\""),
                      HasSubstr("\"http://h.example.com/x\"")));
}

} // namespace
