// SPDX-License-Identifier: Apache-2.0
#include "phone-simulator/EventPrinter.h"

#include "SimulatorProcess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

using simulator::Event;
using simulator::EventPrinter;
using Kind = simulator::Event::Kind;

namespace {

/// 2024-05-01T12:00:00.007Z
const EventPrinter::TimePoint NOON(std::chrono::milliseconds(1714564800007));

Event answer() {
    Json::Value data(Json::objectValue);
    data["name"] = "phoneui";
    data["value"] = true;
    return {"phone-ui", Kind::ANSWERED, "AreYouReady", data};
}

std::string json(const Event& event) {
    return EventPrinter::line(event, EventPrinter::Format::JSON, NOON);
}

std::string text(const Event& event) {
    return EventPrinter::line(event, EventPrinter::Format::TEXT, NOON);
}

/// The line without its time, which is the local one.
std::string textBehindTime(const Event& event) {
    return text(event).substr(std::string("12:00:00.007  ").size());
}

} // namespace

TEST(EventPrinterTest, AJsonLineHasTheDocumentedMembersAndNoOthers) {
    EXPECT_EQ(json(answer()), R"({"data":{"name":"phoneui","value":true},"event":"answered",)"
                              R"("name":"AreYouReady","time":"2024-05-01T12:00:00.007Z",)"
                              R"("who":"phone-ui"})");
}

TEST(EventPrinterTest, ATextLineBeginsWithTheLocalTimeToTheMillisecond) {
    const std::time_t seconds = 1714564800;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
    EXPECT_EQ(text(answer()).substr(0, 14), expected + std::string(".007  "));
}

TEST(EventPrinterTest, ATextLineNamesWhoWhatAndTheParameters) {
    EXPECT_EQ(textBehindTime(answer()),
              R"(phone-ui    answered  AreYouReady  name="phoneui" value=true)");
}

TEST(EventPrinterTest, AMessageWithoutParametersEndsWithItsName) {
    EXPECT_EQ(textBehindTime({"netmgr", Kind::RECEIVED, "AreYouReady", Json::objectValue}),
              "netmgr      received  AreYouReady");
}

TEST(EventPrinterTest, AChangedPropertyIsKeyAndValue) {
    EXPECT_EQ(textBehindTime({"store", Kind::CHANGED, "State.Provisioning", "success"}),
              R"(store       changed   State.Provisioning = "success")");
}

TEST(EventPrinterTest, APropertyThatWasRemovedShowsTheEmptyText) {
    EXPECT_EQ(textBehindTime({"store", Kind::CHANGED, "State.Provisioning", ""}),
              R"(store       changed   State.Provisioning = "")");
}

TEST(EventPrinterTest, ANoteIsItsText) {
    EXPECT_EQ(textBehindTime({"simulator", Kind::NOTE, "", "all well"}),
              "simulator   note      all well");
}

TEST(EventPrinterTest, ControlCharactersStayOnTheLine) {
    EXPECT_EQ(textBehindTime({"store", Kind::CHANGED, "Key", "a\nb\x1b[0m"}),
              "store       changed   Key = \"a\\nb\\u001b[0m\"");
    EXPECT_EQ(json({"store", Kind::CHANGED, "Key", "a\nb"}).find('\n'), std::string::npos);
}

TEST(EventPrinterTest, TextBeyondAsciiStaysReadable) {
    EXPECT_EQ(textBehindTime({"store", Kind::CHANGED, "Key", "Müller"}),
              "store       changed   Key = \"Müller\"");
}

TEST(EventPrinterTest, PasswordsAreMaskedInParametersAndProperties) {
    Json::Value data(Json::objectValue);
    data["username"] = "alice";
    data["password"] = "sesame";
    data["nested"]["adminPassword"][0] = "sesame";
    data["numericPassword"] = 4711;
    const Event sent{"phone-ui", Kind::SENT, "HttpCredentialsEntered", data};
    const Event changed{"store", Kind::CHANGED, "SIP.Account.1.PASSWORD", "sesame"};
    for (const std::string& line : {json(sent), text(sent), json(changed), text(changed)}) {
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_NE(line.find("***"), std::string::npos) << line;
    }
    EXPECT_NE(json(sent).find("alice"), std::string::npos);
}

TEST(EventPrinterTest, AnEmptyPasswordIsShownToBeEmpty) {
    EXPECT_EQ(textBehindTime({"store", Kind::CHANGED, "Password", ""}),
              R"(store       changed   Password = "")");
}

TEST(EventPrinterTest, AMessageMayBeNamedAfterPasswordsWithoutHidingItsParameters) {
    Json::Value data(Json::objectValue);
    data["result"] = "done";
    EXPECT_NE(json({"phone-ui", Kind::RECEIVED, "passwordChanged", data}).find("done"),
              std::string::npos);
}

TEST(EventPrinterTest, UrlsAreShownWithoutTheirCredentials) {
    Json::Value data(Json::objectValue);
    data["location"] = "https://alice:sesame@host/file";
    const std::string line = json({"auto-reboot", Kind::SENT, "startProvisioning", data});
    EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
    EXPECT_NE(line.find("https://host/file"), std::string::npos) << line;
}

TEST(EventPrinterTest, EachEventIsOneLineWrittenAtOnce) {
    std::ostringstream output;
    EventPrinter printer(output, EventPrinter::Format::JSON);
    printer.note("one");
    printer.note("two");
    std::istringstream lines(output.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(parsed(line)["data"], "one");
    std::getline(lines, line);
    EXPECT_EQ(parsed(line)["data"], "two");
}

TEST(EventPrinterTest, AnOutputThatIsGoneIsReportedOnce) {
    std::ostringstream output;
    output.setstate(std::ios::badbit);
    int lost = 0;
    EventPrinter printer(output, EventPrinter::Format::TEXT, [&lost] { ++lost; });
    printer.note("one");
    printer.note("two");
    EXPECT_EQ(lost, 1);
}
