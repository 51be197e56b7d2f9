// SPDX-License-Identifier: Apache-2.0
#include "Ctl.h"
#include "propertyapi/sqlite/SqlitePropertyApi.h"
#include "support/process/PhoneRoot.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

using propertyapi::SqlitePropertyApi;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;

class PropertyCommand : public testing::Test {
protected:
    static CtlResult property(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "property");
        return ctl(arguments);
    }
    static void set(const propertyapi::IPropertyApi::Batch& batch) {
        SqlitePropertyApi().setValues(batch, "test");
    }
    std::string store() const { return root_.host("/data/properties.db"); }

    const PhoneRoot root_;
};

TEST_F(PropertyCommand, GetPrintsValuesAsTheyAre) {
    set({{"A", "1"}, {"B", "two\nlines\t\\"}, {"Password", "secret"}});
    const CtlResult result = property({"get", "B", "A", "Password"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "two\nlines\t\\\n1\nsecret\n");
    EXPECT_THAT(result.errors, IsEmpty());
}

TEST_F(PropertyCommand, GetNamesAMissingKey) {
    set({{"A", "1"}, {"Empty", "x"}, {"Empty", ""}});
    const CtlResult result = property({"get", "A", "C", "D", "Empty"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "1\n\n");
    EXPECT_EQ(result.errors, "ovoctl: the property \"C\" does not exist\n"
                             "ovoctl: the property \"D\" does not exist\n");
}

TEST_F(PropertyCommand, GetPrintsJson) {
    set({{"A", "1"}, {"Binary", std::string("\0\xff", 2)}});
    const CtlResult result = property({"get", "--json", "A", "Binary", "C"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              "{\"key\":\"A\",\"origin\":\"test\",\"value\":\"1\"}\n"
              "{\"key\":\"Binary\",\"origin\":\"test\",\"value\":{\"base64\":\"AP8=\"}}\n"
              "{\"key\":\"C\",\"value\":null}\n");
}

TEST_F(PropertyCommand, SetMakesTheStoreAndWritesABatch) {
    const CtlResult result = property({"set", "NET.MAC.Address=02:00:5E:00:00:01", "Empty="});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "1 of 2 changed\n"); // the empty text is what Empty read as before
    const SqlitePropertyApi api;
    EXPECT_EQ(api.getValue("NET.MAC.Address"), "02:00:5E:00:00:01");
    EXPECT_TRUE(api.exists("Empty"));
}

TEST_F(PropertyCommand, SetTakesWordsAsTheyAre) {
    EXPECT_EQ(property({"set", "A", "[b,c]"}).status, 0);
    EXPECT_EQ(property({"set", "B=x=y", "C={}", "D=[1,2]"}).status, 0);
    EXPECT_EQ(property({"set", "[E]=f", "watch=on"}).status, 0);
    EXPECT_EQ(property({"set", "list", "B=2"}).status, 0);
    EXPECT_EQ(property({"set", "--", "F", "--json"}).status, 0);
    EXPECT_EQ(property({"set", "G", "--", ""}).status, 0);
    EXPECT_EQ(property({"set", "H", "{}"}).status, 0);
    EXPECT_EQ(property({"set", "I", "\x01[J]"}).status, 0);
    EXPECT_EQ(property({"list"}).output,
              "A=[b,c]\nB=x=y\nC={}\nD=[1,2]\nF=--json\nG=\nH={}\nI=\\x01[J]"
              "\n[E]=f\nlist=B=2\nwatch=on\n");
    EXPECT_EQ(property({"get", "[E]", "list"}).output, "f\nB=2\n");
}

TEST_F(PropertyCommand, SetNotesTheOrigin) {
    property({"set", "A=1"});
    property({"set", "B=1", "--origin", "factory"});
    EXPECT_EQ(property({"list", "--origin"}).output, "A=1  (ovoctl)\nB=1  (factory)\n");
    EXPECT_EQ(property({"set", "--json", "A=1", "D=2"}).output,
              "{\"changed\":1,\"requested\":2}\n");
}

TEST_F(PropertyCommand, WrongAssignmentsWriteNothing) {
    for (const auto& [words, text] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"A"}, "\"A\" is not KEY=VALUE"},
             {{"A=1", "B"}, "\"B\" is not KEY=VALUE"},
             {{"A", "1", "B"}, "\"A\" is not KEY=VALUE"},
             {{"=1"}, "the key is empty"},
             {{"", "1"}, "the key is empty"},
             {{"A=1", "A=2"}, "the key \"A\" is given twice"},
             {{"A=\xff"}, "the value of \"A\" is not UTF-8"},
             {{"A\xff=1"}, "the key \"A\\xff\" is not UTF-8"},
             {{"A=1", "--origin", ""}, "the origin is empty"},
             {{"A=1", "--origin", "\xff"}, "the origin \"\\xff\" is not UTF-8"}}) {
        std::vector<std::string> arguments{"set"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const CtlResult result = property(arguments);
        EXPECT_EQ(result.status, 2) << text;
        EXPECT_EQ(result.errors, "ovoctl: " + text + "\n");
    }
    EXPECT_FALSE(root_.exists("/data"));
}

TEST_F(PropertyCommand, AStoreThatCannotBeOpenedIsNamedByItsFileOnThisMachine) {
    root_.write("/data", "not a directory");
    const CtlResult result = property({"set", "A=1"});
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.errors,
                testing::StartsWith("ovoctl: Cannot open property store \"" + store() + "\": "));
}

TEST_F(PropertyCommand, UnsetTellsAMissingKey) {
    set({{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(property({"unset", "A"}).status, 0);
    const CtlResult result = property({"unset", "A", "B"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ovoctl: the property \"A\" does not exist\n");
    EXPECT_THAT(result.output, IsEmpty());
    EXPECT_THAT(property({"list"}).output, IsEmpty());
    set({{"A", "1"}, {"B", "2"}});
    const CtlResult json = property({"unset", "--json", "A", "B", "C"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.output, "{\"missing\":[\"C\"],\"removed\":[\"A\",\"B\"]}\n");
    EXPECT_EQ(json.errors, "ovoctl: the property \"C\" does not exist\n");
    EXPECT_EQ(property({"unset", "--json", "A"}).output, "{\"missing\":[\"A\"],\"removed\":[]}\n");
}

TEST_F(PropertyCommand, ListPrintsTheKeysOfAPrefixInOrder) {
    set({{"SIP.B", "2"}, {"SIP.A", "1"}, {"SIPX", "3"}, {"sip.c", "4"}, {"S%P.D", "5"}});
    EXPECT_EQ(property({"list", "SIP."}).output, "SIP.A=1\nSIP.B=2\n");
    EXPECT_EQ(property({"list", "S%"}).output, "S%P.D=5\n");
    EXPECT_EQ(property({"list"}).output, "S%P.D=5\nSIP.A=1\nSIP.B=2\nSIPX=3\nsip.c=4\n");
    EXPECT_EQ(property({"list", "--json", "SIP.A"}).output,
              "{\"key\":\"SIP.A\",\"origin\":\"test\",\"value\":\"1\"}\n");
}

TEST_F(PropertyCommand, ListShowsEveryKeyOnALineAndHidesSecrets) {
    set({{"B", "two\nlines\x1b"}, {"X.Password", "secret"}, {"Url", "http://me:secret@host/"}});
    ASSERT_EQ(run({"sqlite3", store(),
                   "INSERT INTO property(key, value) VALUES(CAST(x'41ff' AS TEXT), "
                   "CAST(x'fe' AS TEXT))"})
                  .status,
              0);
    EXPECT_EQ(property({"list"}).output,
              "A\\xff=\\xfe\nB=two\\nlines\\x1b\nUrl=http://host/\nX.Password=***\n");
    EXPECT_THAT(property({"list", "--secrets"}).output,
                AllOf(HasSubstr("X.Password=secret\n"), HasSubstr("http://me:secret@host/")));
    EXPECT_EQ(property({"list", "--json", "A"}).output,
              "{\"key\":{\"base64\":\"Qf8=\"},\"origin\":\"\",\"value\":{\"base64\":\"/g==\"}}\n");
}

TEST_F(PropertyCommand, ADumpGivesTheStoreBackToTheByte) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    set({{"A", "1"},
         {"Binary", bytes},
         {"One", "\xff"},
         {"Two", "\xff\xfe"},
         {"Nul", std::string("a\0b", 3)},
         {"Text", "\"gr\xc3\xbc\xc3\x9f\"\n\\"},
         {"Password", "secret"}});
    const CtlResult dump = property({"dump"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_THAT(dump.output,
                AllOf(HasSubstr("\n  \"A\": \"1\",\n"), HasSubstr("\"Nul\": {\"base64\":\"YQBi\"}"),
                      HasSubstr("\"One\": {\"base64\":\"/w==\"}")));
    root_.write("/dump", dump.output);
    std::filesystem::remove_all(root_.host("/data"));
    EXPECT_EQ(property({"load", root_.host("/dump")}).output, "7 of 7 changed\n");
    EXPECT_EQ(property({"dump"}).output, dump.output);
    EXPECT_EQ(SqlitePropertyApi().getValue("Binary"), bytes);
    EXPECT_EQ(property({"list", "A", "--origin"}).output, "A=1  (ovoctl)\n");
    EXPECT_EQ(property({"dump", "T"}).output.find("\"A\""), std::string::npos);
}

TEST_F(PropertyCommand, ADumpLeavesOutWhatIsNoKeyAndSaysSo) {
    set({{"A", "1"}});
    run({"sqlite3", store(), "INSERT INTO property(key, value) VALUES(CAST(x'ff' AS TEXT), '')"});
    const CtlResult dump = property({"dump"});
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.output, "{\n  \"A\": \"1\"\n}\n");
    EXPECT_EQ(dump.errors, "ovoctl: the key \"\\xff\" is not UTF-8; it is left out\n");
}

TEST_F(PropertyCommand, LoadReadsTheStandardInput) {
    EXPECT_EQ(shell(R"(echo '{"A": "1"}' | "$OVOCTL" property load --origin me -)").output,
              "1 of 1 changed\n");
    EXPECT_EQ(property({"list", "--origin"}).output, "A=1  (me)\n");
}

TEST_F(PropertyCommand, AWrongDumpIsNamedAndWritesNothing) {
    const std::string file = root_.host("/dump");
    for (const auto& [content, text] : std::vector<std::pair<std::string, std::string>>{
             {"", "is not a dump of properties"},
             {"[]", "is not a JSON object"},
             {"{\"A\": 1}", "the value of \"A\" is neither"},
             {"{\"A\": \"1\", \"B\": {\"base64\": \"AAA\"}}", "the value of \"B\" is neither"},
             {"{\"A\": {\"base64\": \"!!!!\"}}", "the value of \"A\" is neither"},
             {"{\"A\": {\"base32\": \"AAAA\"}}", "the value of \"A\" is neither"},
             {"{\"\": \"1\"}", "the key \"\""},
             {"{\"A\": \"1\", \"A\": \"2\"}", "is not a dump of properties"},
             {"{\"A\": \"\xff\"}", "is not a dump of properties: line 1: it is not UTF-8"}}) {
        root_.write("/dump", content);
        for (const char* command : {"load", "diff"}) {
            const CtlResult result = property({command, file});
            EXPECT_EQ(result.status, 2) << content;
            EXPECT_THAT(result.errors, AllOf(HasSubstr(file), HasSubstr(text)));
        }
    }
    const CtlResult missing = property({"load", root_.host("/none")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors,
              "ovoctl: cannot read \"" + root_.host("/none") + "\": No such file or directory\n");
    EXPECT_FALSE(root_.exists("/data"));
}

TEST_F(PropertyCommand, DiffShowsWhatLoadingWouldChange) {
    set({{"A", "1"}, {"B", "2"}, {"Same", "x"}, {"X.Password", "old"}});
    root_.write("/dump", R"({"B": "3", "C": "4", "Same": "x", "X.Password": "new"})");
    const CtlResult diff = property({"diff", root_.host("/dump")});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.output, "-A=1\n-B=2\n+B=3\n+C=4\n-X.Password=***\n+X.Password=***\n");
    const CtlResult ofPrefix = property({"diff", "--json", root_.host("/dump"), "B"});
    EXPECT_EQ(ofPrefix.status, 1);
    EXPECT_EQ(ofPrefix.output, "{\"file\":\"3\",\"key\":\"B\",\"store\":\"2\"}\n");
    const CtlResult same = property({"diff", root_.host("/dump"), "Same"});
    EXPECT_EQ(same.status, 0);
    EXPECT_THAT(same.output, IsEmpty());
    const CtlResult one = property({"diff", "--json", "--secrets", root_.host("/dump"), "A"});
    EXPECT_EQ(one.output, "{\"file\":null,\"key\":\"A\",\"store\":\"1\"}\n");
}

const std::vector<std::vector<std::string>> READING{
    {"get", "A"}, {"list"}, {"dump"}, {"diff", "-"}, {"watch"}, {"watch", "A"}, {"unset", "A"}};

CtlResult read(const std::vector<std::string>& command) {
    std::string line = "echo '{}' | \"$OVOCTL\" property";
    for (const std::string& word : command)
        line += " " + word;
    return shell(line);
}

TEST_F(PropertyCommand, NoReadingCommandMakesAStore) {
    for (const std::vector<std::string>& command : READING) {
        const CtlResult result = read(command);
        EXPECT_EQ(result.status, 3) << command[0];
        EXPECT_EQ(result.errors,
                  "ovoctl: Cannot read the property store " + store() + ": it does not exist\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(root_.path()));
}

TEST_F(PropertyCommand, NoReadingCommandPutsADamagedStoreAside) {
    root_.write("/data/properties.db", std::string(10'000, 'x'));
    for (const std::vector<std::string>& command : READING) {
        const CtlResult result = read(command);
        EXPECT_EQ(result.status, 3) << command[0];
        EXPECT_THAT(result.errors, AllOf(HasSubstr(store()), HasSubstr("not a database")));
    }
    EXPECT_EQ(root_.read("/data/properties.db"), std::string(10'000, 'x'));
    EXPECT_FALSE(root_.exists("/data/properties.db.corrupt"));
}

TEST_F(PropertyCommand, ReadingLeavesNoTrace) {
    set({{"State.A", "1"}});
    run({"sqlite3", store(), "UPDATE property_meta SET value = 'another' WHERE name = 'boot'"});
    ASSERT_EQ(::chmod(store().c_str(), 0644), 0);
    for (const char* command : {"get State.A", "list", "dump", "diff -"})
        EXPECT_THAT(read({command}).errors, IsEmpty()) << command;
    EXPECT_EQ(property({"get", "State.A"}).output, "1\n");
    struct stat status {};
    ASSERT_EQ(::stat(store().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777U, 0644U);
    const auto files = std::filesystem::directory_iterator(root_.host("/data"));
    EXPECT_EQ(std::distance(begin(files), end(files)), 1) << "log or index was left";
}

} // namespace
