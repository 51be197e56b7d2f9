#include "Root.h"
#include "http/UrlException.h"
#include "http/UrlInfo.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <random>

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
    const UrlInfo url("http://user:p@ss:w?rd@h/x");
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "p@ss:w?rd");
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

TEST(UrlParser, RefusesWhatIsNoUrl) {
    EXPECT_THAT(refusal(""), HasSubstr("it has no \"://\""));
    EXPECT_THAT(refusal("phone.xml"), HasSubstr("URL \"phone.xml\" refused"));
    EXPECT_THAT(refusal("http:/h/x"), HasSubstr("it has no \"://\""));
    EXPECT_THAT(refusal("://h/x"), HasSubstr("scheme"));
    EXPECT_THAT(refusal("ht/tp://h/x"), HasSubstr("scheme"));
    for (const char* text : {"http://", "http:///x", "http://:80/x", "http://u:p@/x", "http://?x"})
        EXPECT_THAT(refusal(text), HasSubstr("it names no host")) << text;
    for (const char* text :
         {"http://h:/x", "http://h:65536/x", "http://h:99999999999999999999/x", "http://h:8o/x",
          "http://h:-1/x", "http://h:+1/x", "http://a:1:2/x", "http://[::1]:x/"})
        EXPECT_THAT(refusal(text), HasSubstr("the port is no number up to 65535")) << text;
    EXPECT_THAT(refusal("http://::1/x"), HasSubstr("it names no host"));
    for (const char* text : {"http://[::1/x", "http://[]/x"})
        EXPECT_THAT(refusal(text), HasSubstr("brackets")) << text;
    EXPECT_THAT(refusal("http://a[b]/x"), HasSubstr("bracket"));
    EXPECT_THAT(refusal("http://[::1]x/"), HasSubstr("followed by something else"));
}

TEST(UrlParser, RefusesBlanksAndControlCharacters) {
    for (const std::string& text :
         {std::string("http://h/a b"), std::string("http://h/a\nb"), std::string(" http://h/"),
          std::string("http://h/\0x", 11), std::string("http://h/\x7f")})
        EXPECT_THAT(refusal(text), HasSubstr("it holds a blank or a control character"));
}

TEST(UrlParser, RefusesAQueryMarkInTheUserName) {
    EXPECT_THAT(refusal("http://host?mail=a@b"), HasSubstr("before the \"@\""));
}

TEST(UrlParser, NeverQuotesCredentials) {
    for (const char* text :
         {"http://user:secret@h:99999/x", "http://user:se/cret@h/x", "user:secret@h/x",
          "http://user:secret@/x", "http://user:secret@h/a b", "http:/user:secret@h/x",
          "http://us?er:secret@h/x", "http://user:secret@h:x/a@b", "user:secret@h://x"}) {
        const std::string message = refusal(text);
        EXPECT_THAT(message, HasSubstr("refused")) << text;
        EXPECT_THAT(message, Not(HasSubstr("cret"))) << text;
        EXPECT_THAT(message, Not(HasSubstr("user"))) << text;
    }
    EXPECT_THAT(refusal("http://user:secret@h:99999/x"), HasSubstr("\"http://h:99999/x\""));
}

/// Makes texts that are nearly URLs; the same ones in every run.
class UrlGenerator {
public:
    std::string next() {
        std::string text = pick({"http", "https", "HTTP", "ftp", "x+y", "", "1a"}) +
                           pick({"://", "://", "://", "://", ":/", "//"});
        if (chance(3))
            text += word() + pick({":", "", "::"}) + word() + "@";
        text += pick({"h", "10.0.0.1", "[::1]", "[fe80::1%25eth0]", "a.example", "", "[", word()});
        if (chance(3))
            text += ":" + pick({"80", "0", "65535", "65536", "", "8080", "x", word()});
        for (auto parts = random_() % 5; parts > 0; --parts)
            text += pick({"/", "//", "?", "#", "/../", "/..", "/.", "%2e%2e%2f", word(), word()});
        return text;
    }

private:
    bool chance(unsigned int ofHowMany) { return random_() % ofHowMany == 0; }

    std::string pick(const std::vector<std::string>& choices) {
        return choices[random_() % choices.size()];
    }

    std::string word() {
        static const std::string ALPHABET = "abzAZ019.-_~%:@?#[]&=+\\\xc3\xa4";
        std::string text;
        for (auto length = random_() % 6; length > 0; --length)
            text += ALPHABET[random_() % ALPHABET.size()];
        return text;
    }

    std::mt19937 random_{20240229}; // NOLINT(cert-msc51-cpp): the same texts in every run
};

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
            const std::filesystem::path path = root::toHost(directory + "/" + fileName);
            ASSERT_EQ(path.lexically_normal().parent_path(), root::directory() + directory)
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
