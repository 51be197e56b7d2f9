// SPDX-License-Identifier: Apache-2.0
// Rules that need a phone, a key, or several files.

#include "CheckFixture.h"
#include "propertyapi/PropertyApiException.h"
#include "propertyapi/sqlite/SqlitePropertyApi.h"
#include "support/process/ChildProcess.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <optional>

namespace {

using ovoctl::check::readPhone;
using ovoctl::check::Values;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const char* GOOD = "<settings version='1.1'><param name='A' value='1'/></settings>";

class CheckPhone : public CheckFixture {
protected:
    void makeStore(const Values& values) {
        store_.emplace();
        for (const auto& [key, value] : values)
            store_->setValue(key, value);
    }
    void closeStore() { store_.reset(); }

    /// Every file below the root with size and time of its last change.
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> state() {
        std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path()))
            files[entry.path()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                   entry.last_write_time()};
        return files;
    }

    PhoneRoot root_;

private:
    std::optional<propertyapi::SqlitePropertyApi> store_;
};

TEST_F(CheckPhone, AFileForAnotherPhoneIsNamed) {
    options.phone.values =
        std::make_shared<Values>(Values{{"NET.MAC.Address", "02:00:00:00:00:01"}});
    const std::string begin = "<settings version='1.1' macAddress='";
    const std::string end = "'><param name='A' value='1'/></settings>";
    EXPECT_THAT(check(begin + "02:00:00:00:00:02" + end), ElementsAre("1:25 mac-address"));
    EXPECT_THAT(sentences(), Contains(HasSubstr("not for \"02:00:00:00:00:01\"")));
    EXPECT_THAT(check(begin + "02:00:00:00:00:01" + end), IsEmpty());
    EXPECT_THAT(check(begin + "02-00-00-00-00-01" + end), ElementsAre("1:25 mac-address"))
        << "written otherwise";
}

TEST_F(CheckPhone, AFileForAnotherProductIsNamed) {
    options.phone.product = "hd7k";
    const std::string begin = "<settings version='1.1' productID='";
    const std::string end = "'><param name='A' value='1'/></settings>";
    EXPECT_THAT(check(begin + "hd9" + end), ElementsAre("1:25 other-product"));
    EXPECT_THAT(check(begin + "hd7k" + end), IsEmpty());
    EXPECT_THAT(check(GOOD), IsEmpty());
}

TEST_F(CheckPhone, TheLocksOfThePhoneCount) {
    const std::string file = "<settings version='1.1'>\n"
                             "<param name='PhoneUI.Keys.FunctionKeys.1.Label' value='1'/>\n"
                             "<param name='PhoneUI.Keys.FunctionKeys.2.Label' value='1'/>\n"
                             "<param name='NET.VLAN.Id' value='1'/>\n</settings>";
    EXPECT_THAT(check(file), IsEmpty()) << "nothing is known";
    makeStore({{"FunctionKeys.1.LockProvisioning", "0"}, {"NET.VLAN.Locked", "1"}});
    options.phone = readPhone("");
    EXPECT_THAT(check(file), ElementsAre("3:8 refused-parameter", "4:8 refused-parameter"));
    EXPECT_THAT(sentences(),
                ElementsAre(HasSubstr("is locked by \"FunctionKeys.2.LockProvisioning\""),
                            HasSubstr("is locked by \"NET.VLAN.Locked\"")));
}

TEST_F(CheckPhone, TheAddressOfThePhoneCountsUnlessAnotherOneIsGiven) {
    makeStore({{"NET.MAC.Address", "02:00:00:00:00:01"}});
    EXPECT_EQ(readPhone("").macAddress(), "02:00:00:00:00:01");
    EXPECT_EQ(readPhone("02:00:00:00:00:02").macAddress(), "02:00:00:00:00:02");
}

TEST_F(CheckPhone, AnImageThatIsNotNewerIsNamed) {
    makeStore({});
    root_.write("/etc/firmware-version", "7.2.0\n");
    options.phone = readPhone("");
    const auto checkImage = [&](const std::string& version, const std::string& flags) {
        return check("<firmware version='1.1'><file version='" + version + "' url='/i'" + flags +
                     "/></firmware>");
    };
    EXPECT_THAT(checkImage("7.2.1", ""), IsEmpty());
    EXPECT_THAT(checkImage("7.2", ""), ElementsAre("1:31 firmware-not-newer"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("is equal")));
    EXPECT_THAT(checkImage("7.2", " flags='FORCE_ACCEPT'"), ElementsAre("1:31 firmware-not-newer"));
    EXPECT_THAT(checkImage("7.1.9", ""), ElementsAre("1:31 firmware-not-newer"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("is older")));
    EXPECT_THAT(checkImage("7.1.9", " flags='FORCE_ACCEPT'"), IsEmpty());
    EXPECT_THAT(checkImage("8.0", ""), ElementsAre("1:31 firmware-not-newer"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("another hardware generation")));
}

TEST_F(CheckPhone, ReadingAPhoneChangesNothing) {
    makeStore({{"NET.MAC.Address", "02:00:00:00:00:01"}});
    const auto open = state();
    EXPECT_EQ(readPhone("").macAddress(), "02:00:00:00:00:01") << "what is in the log counts";
    EXPECT_EQ(state(), open);
    closeStore();
    const auto closed = state();
    EXPECT_EQ(readPhone("").macAddress(), "02:00:00:00:00:01");
    EXPECT_EQ(state(), closed);
}

TEST_F(CheckPhone, AMissingOrBrokenStoreIsNamed) {
    const auto reading = [] {
        static_cast<void>(readPhone(""));
    };
    EXPECT_THAT(reading, testing::ThrowsMessage<propertyapi::PropertyApiException>(
                             HasSubstr(root_.host("/data/properties.db"))));
    root_.write("/data/properties.db",
                "not a database, but longer than a header of one ............"
                "........................................................");
    const auto before = state();
    EXPECT_THAT(reading, testing::ThrowsMessage<propertyapi::PropertyApiException>(
                             HasSubstr(root_.host("/data/properties.db"))));
    EXPECT_EQ(state(), before);
}

// Several files

using CheckTree = CheckFixture;

std::string redirect(const std::string& url) {
    return "<scenario version='1.1'>\n<step type='Redirect' url='" + url + "'/></scenario>";
}

TEST_F(CheckTree, LoopsAreFoundOverTheWholeTree) {
    write("tree/a.xml", redirect("/b/b.xml"));
    write("tree/b/b.xml", "<nvm version='1.1'><file url='/c.xml'/><file url='/d.xml'/></nvm>");
    write("tree/b/c.xml", redirect("https://prov.example.com/phones/a.xml"));
    write("tree/b/d.xml", GOOD);
    EXPECT_THAT(checkFiles({"tree"}), ElementsAre("2:23 loop"));
    EXPECT_THAT(sentences(),
                ElementsAre("this leads back to \"" + path("tree/a.xml") + "\" by way of \"" +
                            path("tree/b/b.xml") + "\", \"" + path("tree/b/c.xml") + "\""));
    write("tree/b/c.xml", redirect("https://prov.example.com/phones/x.xml"));
    EXPECT_THAT(checkFiles({"tree"}), IsEmpty());
}

TEST_F(CheckTree, ARelativeUrlIsLookedUpFromTheDirectoryOfItsFileOnly) {
    write("lp/a.xml", redirect("/lp/a.xml"));
    EXPECT_THAT(checkFiles({"lp"}), IsEmpty());
    write("lp/a.xml", redirect("https://prov.example.com/lp/a.xml"));
    EXPECT_THAT(checkFiles({"lp"}), ElementsAre("2:23 loop"));
}

TEST_F(CheckTree, WaysThatMeetAreNoLoop) {
    write("tree/a.xml", "<nvm version='1.1'><file url='/b.xml'/><file url='/c.xml'/></nvm>");
    write("tree/b.xml", redirect("/d.xml"));
    write("tree/c.xml", redirect("/d.xml"));
    write("tree/d.xml", GOOD);
    EXPECT_THAT(checkFiles({"tree"}), IsEmpty());
}

TEST_F(CheckTree, WithABaseOnlyItsAddressesLeadIntoTheTree) {
    write("tree/a.xml", redirect("https://prov.example.com/p/a.xml"));
    options.base = "https://prov.example.com/p";
    EXPECT_THAT(checkFiles({"tree"}), ElementsAre("2:23 loop"));
    options.base = "https://prov.example.com/q/";
    EXPECT_THAT(checkFiles({"tree"}), IsEmpty());
}

TEST_F(CheckTree, PlaceholdersAreThoseOfTheKnownPhone) {
    write("tree/02-00-00-00-00-01.xml", redirect("/%MACD.xml"));
    EXPECT_THAT(checkFiles({"tree"}), IsEmpty());
    options.phone.values =
        std::make_shared<Values>(Values{{"NET.MAC.Address", "02:00:00:00:00:01"}});
    EXPECT_THAT(checkFiles({"tree"}), ElementsAre("2:23 loop"));
}

TEST_F(CheckTree, NoFindingShowsThePasswordOfAUrl) {
    for (const char* file :
         {"<nvm version='1.1'><category type='http://u:S3CRET@h.test/' url='/a.xml'/></nvm>",
          "<scenario version='1.1'><step type='http://a:S3CRET@h/'/></scenario>",
          "<settings version='http://a:S3CRET@h/'><param name='A' value='1'/></settings>"}) {
        EXPECT_THAT(check(file), testing::Not(IsEmpty())) << file;
        for (const std::string& sentence : sentences())
            EXPECT_THAT(sentence, testing::Not(HasSubstr("S3CRET")));
    }
}

TEST_F(CheckTree, APasswordInAPlainFileThatComesOverPlainHttpIsNamed) {
    const std::string file = "<scenario version='1.1'><step type='Clientkey' url='https://h/k' "
                             "password='x'/></scenario>";
    EXPECT_THAT(check(file), IsEmpty()) << "the way is not known";
    options.base = "https://prov.example.com/";
    EXPECT_THAT(check(file), IsEmpty());
    options.base = "http://prov.example.com/";
    EXPECT_THAT(check(file), ElementsAre("1:66 plain-secret"));
}

TEST_F(CheckTree, FilesAreThoseOfTheTreeInTheOrderOfTheirNames) {
    for (const char* name : {"t/b.xml", "t/a/z.XML", "t/a.xml.enc", "t/image.bin", "t/c.txt"})
        write(name, "<x/>");
    options.arguments = {path("t"), path("t/b.xml"), path("t/c.txt")};
    std::vector<std::string> names;
    for (const auto& file : ovoctl::check::runCheck(options))
        names.push_back(file.name);
    EXPECT_THAT(names, ElementsAre(path("t/a.xml.enc"), path("t/a/z.XML"), path("t/b.xml"),
                                   path("t/c.txt")));
}

// Encrypted files

class CheckEncrypted : public CheckFixture {
protected:
    CheckEncrypted() {
        write("plain.xml", GOOD);
        write("key", "the key\n");
    }

    std::vector<std::string> checkEncrypted(const std::vector<std::string>& toolOptions,
                                            const std::string& key = "the key\n") {
        std::vector<std::string> command{"openssl", "enc",
                                         "-in",     path("plain.xml"),
                                         "-out",    path("file.enc"),
                                         "-pass",   "file:" + path("key")};
        command.insert(command.end(), toolOptions.begin(), toolOptions.end());
        EXPECT_EQ(run(command).status, 0);
        options.key = key;
        return checkFiles({"file.enc"});
    }
};

TEST_F(CheckEncrypted, AFileAsThePhoneReadsItIsReadWithTheKey) {
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}), IsEmpty());
    write("plain.xml", "<settings version='1.1'>\n<param name='A'/></settings>");
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}), ElementsAre("2:1 missing-attribute"))
        << "places are those of the plain text";
    options.base = "http://prov.example.com/";
    write("plain.xml", "<scenario version='1.1'><step type='Clientkey' url='https://h/k' "
                       "password='x'/></scenario>");
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}), IsEmpty())
        << "a password is safe in it";
    options.key.reset();
    EXPECT_THAT(checkFiles({"file.enc"}), ElementsAre("1:1 encrypted"));
}

TEST_F(CheckEncrypted, OtherOptionsAreToldApart) {
    const struct {
        std::vector<std::string> options;
        const char* sentence;
    } table[] = {
        {{"-aes-128-cbc"}, "the file was encrypted without -pbkdf2 (-aes-128-cbc);"},
        {{"-aes-128-cbc", "-md", "md5"}, "without -pbkdf2 (-aes-128-cbc -md md5);"},
        {{"-aes-128-cbc", "-pbkdf2", "-iter", "1000"},
         "with another number of rounds (-aes-128-cbc -pbkdf2 -iter 1000);"},
        {{"-aes-128-cbc", "-pbkdf2", "-md", "sha512"},
         "with another digest (-aes-128-cbc -pbkdf2 -md sha512);"},
        {{"-aes-256-cbc", "-pbkdf2"}, "with another cipher (-aes-256-cbc -pbkdf2);"},
        {{"-aes-128-cbc", "-pbkdf2", "-a"}, "written as text (-a);"},
    };
    for (const auto& each : table) {
        EXPECT_THAT(checkEncrypted(each.options), ElementsAre("1:1 encryption")) << each.sentence;
        EXPECT_THAT(sentences(), Contains(HasSubstr(each.sentence)));
    }
}

TEST_F(CheckEncrypted, AWrongKeyAndACutFileAreNamed) {
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}, "another key\n"),
                ElementsAre("1:1 encryption"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("the key is wrong")));
    const std::string whole = readHostFile(path("file.enc"));
    write("file.enc", whole.substr(0, whole.size() - 1));
    options.key = "the key\n";
    EXPECT_THAT(checkFiles({"file.enc"}), ElementsAre("1:1 encryption"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("damaged or was cut")));
}

TEST_F(CheckEncrypted, WhatIsNotADocumentIsNamed) {
    write("plain.xml", "what is encrypted");
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}), ElementsAre("1:1 not-well-formed"));
    write("plain.xml", std::string(16, '\x01'));
    EXPECT_THAT(checkEncrypted({"-aes-128-cbc", "-pbkdf2"}), ElementsAre("1:1 encryption"));
    EXPECT_THAT(sentences(), ElementsAre(HasSubstr("not text, or the key is wrong")));
}

} // namespace
