// SPDX-License-Identifier: Apache-2.0
#include "UrlGenerator.h"
#include "http/UrlException.h"
#include "http/UrlInfo.h"
#include "paths/Paths.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using http::UrlException;
using http::UrlInfo;
using testing::HasSubstr;
using testing::Not;

std::string refusal(const std::string& text) {
    try {
        const UrlInfo url(text);
        return "parsed as " + url.getUrl();
    } catch (const UrlException& error) {
        return error.what();
    }
}

TEST(UrlParser, SplitsAUrlIntoItsParts) {
    const UrlInfo url("https://user:secret@prov.example.com:8443/a/b/phone.xml?x=1");
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "secret");
    EXPECT_EQ(url.host, "prov.example.com");
    EXPECT_EQ(url.port, 8443U);
    EXPECT_EQ(url.path, "/a/b/");
    EXPECT_EQ(url.fileName, "phone.xml?x=1");
}

TEST(UrlParser, TakesTheFileNameBehindTheLastSlashQueryIncluded) {
    const UrlInfo url("http://h/get?file=/a/b.xml#part");
    EXPECT_EQ(url.path, "/get?file=/a/");
    EXPECT_EQ(url.fileName, "b.xml#part");
}

TEST(UrlParser, LeavesPercentEscapesAndPlaceholdersAsWritten) {
    const UrlInfo url("http://%DVID.example/%7Euser/%MACD%20x.xml");
    EXPECT_EQ(url.host, "%DVID.example");
    EXPECT_EQ(url.path, "/%7Euser/");
    EXPECT_EQ(url.fileName, "%MACD%20x.xml");
}

TEST(UrlParser, KeepsTheBracketsOfAnIpv6Host) {
    const UrlInfo url("http://u:p@[2001:db8::1]:8080/x");
    EXPECT_EQ(url.host, "[2001:db8::1]");
    EXPECT_EQ(url.port, 8080U);
    EXPECT_EQ(UrlInfo("http://[::1]").host, "[::1]");
    EXPECT_EQ(UrlInfo("http://[::1]").port, 0U);
}

TEST(UrlParser, HasTheRootAsPathWhereNothingIsBehindTheHost) {
    for (const char* text : {"http://h", "http://h/", "http://h:80"}) {
        const UrlInfo url(text);
        EXPECT_EQ(url.path, "/") << text;
        EXPECT_EQ(url.fileName, "") << text;
    }
}

TEST(UrlParser, PutsAQueryRightBehindTheHostIntoTheRootDirectory) {
    const UrlInfo url("http://h:81?file=a/b");
    EXPECT_EQ(url.host, "h");
    EXPECT_EQ(url.port, 81U);
    EXPECT_EQ(url.getUrl(), "http://h:81/?file=a/b");
    EXPECT_EQ(UrlInfo("http://h#part").getUrl(), "http://h/#part");
}

TEST(UrlParser, SplitsCredentialsAtTheLastAtSignAndTheFirstColon) {
    const UrlInfo url("http://user:p@ss:w%3Frd@h/x");
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "p@ss:w%3Frd");
    EXPECT_EQ(url.host, "h");
    EXPECT_EQ(UrlInfo("http://h/mail@example").host, "h");
}

TEST(UrlParser, DropsHalfCredentials) {
    for (const char* text : {"http://user@h/x", "http://user:@h/x", "http://:secret@h/x",
                             "http://@h/x", "http://:@h/x"}) {
        const UrlInfo url(text);
        EXPECT_EQ(url.getUrl(), "http://h/x") << text;
        EXPECT_TRUE(url.user.empty() && url.password.empty()) << text;
    }
}

TEST(UrlParser, TakesPortZeroForNone) {
    EXPECT_EQ(UrlInfo("http://h:0/x").port, 0U);
    EXPECT_EQ(UrlInfo("http://h:65535/x").port, 65535U);
    EXPECT_EQ(UrlInfo("http://h:00080/x").port, 80U);
}

TEST(UrlParser, SaysWhatItRefuses) {
    EXPECT_EQ(refusal("phone.xml"), "URL \"phone.xml\" refused: it has no \"://\"");
}

/// A text, and what is said of it; empty: it is a URL.
struct Text {
    std::string text;
    const char* refusal;

    friend void PrintTo(const Text& url, std::ostream* out) { *out << url.text; }
};

class ListedError : public testing::TestWithParam<Text> {};

TEST_P(ListedError, IsRefusedAndWhatIsNearItIsNot) {
    const std::string& text = GetParam().text;
    const char* expected = GetParam().refusal;
    if (*expected == '\0')
        EXPECT_NO_THROW(UrlInfo{text}) << refusal(text);
    else
        EXPECT_THAT(refusal(text), testing::EndsWith(std::string("refused: ") + expected));
}

constexpr const char* NO_SEPARATOR = "it has no \"://\"";
constexpr const char* NO_SCHEME = "it does not begin with a scheme";
constexpr const char* NO_HOST = "it names no host";
constexpr const char* BRACKETS = "the brackets of its host do not match";
constexpr const char* NO_PORT = "the port is not a number up to 65535";
constexpr const char* BLANK = "it holds a blank or a control character";
constexpr const char* QUERY_MARK = "it holds \"?\" or \"#\" before the \"@\" of its host";
constexpr const char* NONE = "";

INSTANTIATE_TEST_SUITE_P(
    UrlParser, ListedError,
    testing::Values(
        Text{"http:/h/x", NO_SEPARATOR}, Text{"http:h", NO_SEPARATOR}, Text{"//h/x", NO_SEPARATOR},
        Text{"h/x", NO_SEPARATOR}, Text{"", NO_SEPARATOR}, Text{"http://h/x://", NONE},
        Text{"://h/x", NO_SCHEME}, Text{"1http://h/x", NO_SCHEME}, Text{"ht_tp://h/x", NO_SCHEME},
        Text{"-x://h/x", NO_SCHEME}, Text{"h/http://h/x", NO_SCHEME},
        Text{"ht\xc3\xa4://h", NO_SCHEME}, Text{"u:p@h/x://y", NO_SCHEME},
        Text{"x1+y-z.a://h/x", NONE}, Text{"http://", NO_HOST}, Text{"http:///x", NO_HOST},
        Text{"http://:80/x", NO_HOST}, Text{"http://u:p@/x", NO_HOST}, Text{"http://@/", NO_HOST},
        Text{"http://?x", NO_HOST}, Text{"http://#x", NO_HOST}, Text{"http://u:p@:80", NO_HOST},
        Text{"http://./", NONE}, Text{"http://[::1/x", BRACKETS}, Text{"http://[::1", BRACKETS},
        Text{"http://[/x", BRACKETS}, Text{"http://[]/x", BRACKETS}, Text{"http://]/x", BRACKETS},
        Text{"http://a]/x", BRACKETS}, Text{"http://a[b]/x", BRACKETS},
        Text{"http://[[::1]]/x", BRACKETS}, Text{"http://[a[b]/x", BRACKETS},
        Text{"http://[a[/x", BRACKETS}, Text{"http://[::1]]/x", BRACKETS},
        Text{"http://[::1][::1]/x", BRACKETS}, Text{"http://[::1]x/", BRACKETS},
        Text{"http://[::1]:80/x", NONE}, Text{"http://u:[p]]@h/x", NONE},
        Text{"http://h/[[x]", NONE}, Text{"http://h:/x", NO_PORT},
        Text{"http://h:65536/x", NO_PORT}, Text{"http://h:99999999999999999999/x", NO_PORT},
        Text{"http://h:8o/x", NO_PORT}, Text{"http://h:-1/x", NO_PORT},
        Text{"http://h:+1/x", NO_PORT}, Text{"http://h:0x50/x", NO_PORT},
        Text{"http://a:1:2/x", NO_PORT}, Text{"http://[::1]:x/", NO_PORT},
        Text{"http://[::1]:/", NO_PORT}, Text{"http://user:pa/ss@h/x", NO_PORT},
        Text{"http://h:65535/x", NONE}, Text{"http://h:0/x", NONE}, Text{"http://h/x:y", NONE},
        Text{" http://h/x", BLANK}, Text{"http://h/x ", BLANK}, Text{"http://h h/x", BLANK},
        Text{"http://u:p p@h/x", BLANK}, Text{"http://h/x?a b", BLANK}, Text{"http://h/\t", BLANK},
        Text{"http://h/x\n", BLANK}, Text{"http://h/x\r\n", BLANK},
        Text{std::string("http://h/\0x", 11), BLANK}, Text{"http://h/\x7f", BLANK},
        Text{"http://h/\x1f", BLANK}, Text{"http://h/%20", NONE}, Text{"http://h/\xc3\xa4", NONE},
        Text{"http://host?mail=a@b", QUERY_MARK}, Text{"http://host#a@b", QUERY_MARK},
        Text{"http://us?er:p@h/x", QUERY_MARK}, Text{"http://us#er:p@h/x", QUERY_MARK},
        Text{"http://user:p?w@h/x", QUERY_MARK}, Text{"http://user:p#w@h/x", QUERY_MARK},
        Text{"http://good:80#@evil/", QUERY_MARK}, Text{"http://good:80?@evil/", QUERY_MARK},
        Text{"http://good:#@evil", QUERY_MARK}, Text{"http://:#@evil", QUERY_MARK},
        Text{"http://a@b?c@d", QUERY_MARK}, Text{"http://u:p@h?a@b", QUERY_MARK},
        Text{"http://u:p@h/?a@b", NONE}, Text{"http://u:p@h/#a@b", NONE},
        Text{"http://u:%23%3F@h/x", NONE}, Text{"http://u:p@h?a", NONE}, Text{"http://h?u:p", NONE},
        Text{"http://DOMAIN\\user:p@h/x", NONE}, Text{"http://h/a\\b", NONE}));

TEST(UrlParser, NeverQuotesCredentials) {
    for (const char* text :
         {"http://user:secret@h:99999/x", "http://user:se/cret@h/x", "user:secret@h/x",
          "http://user:secret@/x", "http://user:secret@h/a b", "http://us@user:secret@h:x/",
          "http:/user:secret@h/x", "http://us?er:secret@h/x", "http://user:sec#ret@h/x",
          "http://user:secret#@h/x", "http://user:secret@h:x/a@b", "user:secret@h://x"}) {
        const std::string message = refusal(text);
        EXPECT_THAT(message, HasSubstr("refused")) << text;
        EXPECT_THAT(message, Not(HasSubstr("ret"))) << text;
        EXPECT_THAT(message, Not(HasSubstr("user"))) << text;
    }
    EXPECT_THAT(refusal("http://user:secret@h:99999/x"), HasSubstr("\"http://h:99999/x\""));
}

TEST(UrlParser, GivesBackEveryParsedUrlFromItsText) {
    constexpr int TEXTS = 20000;
    UrlGenerator generator;
    int parsed = 0;
    for (int count = 0; count < TEXTS; ++count) {
        const std::string text = generator.next();
        try {
            const UrlInfo url(text);
            ++parsed;
            ASSERT_EQ(UrlInfo(url.getUrl()), url) << text;
            ASSERT_EQ(url.fileName.find('/'), std::string::npos) << text;
            ASSERT_FALSE(url.host.empty()) << text;
            ASSERT_EQ(url.path.front(), '/') << text;
            ASSERT_EQ(url.path.back(), '/') << text;
            ASSERT_EQ(url.user.empty(), url.password.empty()) << text;
            ASSERT_LE(url.port, 65535U) << text;
        } catch (const UrlException&) {
        }
    }
    EXPECT_GT(parsed, 4000);
    EXPECT_LT(parsed, TEXTS - 4000);
}

TEST(UrlParser, GivesNoFileNameThatLeadsOutOfTheDirectoryMeant) {
    const std::string directory = "/var/volatile/provisioning";
    UrlGenerator generator;
    int refused = 0;
    int inside = 0;
    for (int count = 0; count < 10000; ++count) {
        std::string fileName;
        try {
            fileName = UrlInfo(generator.next()).fileName;
        } catch (const UrlException&) {
            continue;
        }
        try {
            const std::filesystem::path path = paths::toHost(directory + "/" + fileName).text();
            ASSERT_EQ(path.lexically_normal().parent_path(), paths::directory() + directory)
                << fileName;
            ++inside;
        } catch (const std::runtime_error&) {
            ASSERT_TRUE(fileName == "." || fileName == "..") << fileName;
            ++refused;
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(refused, 10);
}

} // namespace
