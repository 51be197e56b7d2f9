// SPDX-License-Identifier: Apache-2.0
#include "UrlGenerator.h"
#include "http/UrlException.h"
#include "http/UrlInfo.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using http::UrlException;
using http::UrlInfo;

/// What libcurl sees in a text.
struct LibraryUrl {
    std::string host;
    std::string port; ///< empty: none was given
    std::string user;
};

std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (::curl_url_get(url, which, &text, 0) != CURLUE_OK)
        return {};
    std::string result = text;
    ::curl_free(text);
    return result;
}

/// Nothing when libcurl refuses the text.
std::optional<LibraryUrl> readByLibrary(const std::string& text) {
    CURLU* url = ::curl_url();
    std::optional<LibraryUrl> result;
    if (::curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
        result = {part(url, CURLUPART_HOST), part(url, CURLUPART_PORT), part(url, CURLUPART_USER)};
    ::curl_url_cleanup(url);
    return result;
}

int hexDigit(char character) {
    const auto code = static_cast<unsigned char>(character);
    if (std::isxdigit(code) == 0)
        return -1;
    return std::isdigit(code) != 0 ? code - '0' : std::tolower(code) - 'a' + 10;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    return text;
}

std::string withoutEscapes(const std::string& text) {
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const int high = at + 2 < text.size() ? hexDigit(text[at + 1]) : -1;
        const int low = at + 2 < text.size() ? hexDigit(text[at + 2]) : -1;
        const bool escape = text[at] == '%' && high >= 0 && low >= 0;
        result += escape ? static_cast<char>(high * 16 + low) : text[at];
        at += escape ? 2 : 0;
    }
    return result;
}

/// The shortest notation of an IPv6 address in brackets, without its zone.
std::string plainIpv6(const std::string& host) {
    const std::string address = host.substr(1, host.find_first_of("%]") - 1);
    in6_addr binary{};
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET6, address.c_str(), &binary) != 1)
        return host;
    return "[" + std::string(::inet_ntop(AF_INET6, &binary, text, sizeof text)) + "]";
}

/// Our host in the notation in which libcurl gives it: without percent escapes, an IPv4 address as
/// four decimal numbers, an IPv6 address in short and without its zone; small letters.
std::string plainNotation(const std::string& host) {
    if (host.front() == '[')
        return plainIpv6(host);
    const std::string name = withoutEscapes(host);
    in_addr address{};
    return lowerCase(::inet_aton(name.c_str(), &address) == 0 ? name : ::inet_ntoa(address));
}

std::string portText(const UrlInfo& url) {
    return url.port == 0 ? std::string() : std::to_string(url.port);
}

/// How the two readings of a text compare.
enum class Readings { OneRefuses, Agree };

/// Compares our reading with libcurl's, of the text itself and of what the web client hands to
/// libcurl for it.
Readings compare(const std::string& text) {
    std::optional<UrlInfo> ours;
    try {
        ours.emplace(text);
    } catch (const UrlException&) {
        return Readings::OneRefuses;
    }
    const std::optional<LibraryUrl> requested =
        readByLibrary(ours->getAbsolutePath() + ours->fileName);
    if (requested) {
        EXPECT_EQ(lowerCase(requested->host), plainNotation(ours->host)) << text;
        EXPECT_EQ(requested->port, portText(*ours)) << text;
        EXPECT_EQ(requested->user, "") << text;
    }
    const std::optional<LibraryUrl> theirs = readByLibrary(text);
    if (!theirs)
        return Readings::OneRefuses;
    EXPECT_TRUE(requested) << text;
    EXPECT_EQ(lowerCase(theirs->host), plainNotation(ours->host)) << text;
    EXPECT_EQ(theirs->port == "0" ? "" : theirs->port, portText(*ours)) << text;
    return Readings::Agree;
}

/// Texts of which readers of URLs are known to disagree.
const std::vector<std::string> ODD{
    "http://good:80#@evil/",
    "http://good:80?@evil/",
    "http://good#@evil/",
    "http://good?@evil/",
    "http://good\\@evil/",
    "http://good\\evil/",
    "http://good\\.evil/",
    "http:\\\\good@evil/",
    "http://good/@evil/",
    "http://good/:80@evil/",
    "http://good:80/@evil",
    "http://good@evil:80@other/",
    "http://@good@evil/",
    "http://@@evil/",
    "http://u:p@@evil/",
    "http://u:p@evil@/",
    "http://u:@good:@evil/",
    "http://[::1]@evil/",
    "http://[::1]:80@evil/",
    "http://u:[p]@evil/",
    "http://good]@evil/",
    "http://[good@evil]/",
    "http://[good]@[evil]/",
    "http://[good]/",
    "http://[::1]evil/",
    "http://[::1].evil/",
    "http://[::1%25eth0]/",
    "http://[fe80::1%eth0]/",
    "http://[fe80::1%25]/",
    "http://[::ffff:192.0.2.1]/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://192.0.2.1/",
    "http://0300.0.2.1/",
    "http://0xc0.0.2.1/",
    "http://3221225985/",
    "http://192.0.513/",
    "http://192.0.2.1./",
    "http://192.0.2.256/",
    "http://192.0.2.1.5/",
    "http://127.1/",
    "http://0/",
    "http://g%6Fod/",
    "http://good%2eexample/",
    "http://good%2Fevil/",
    "http://good%40evil/",
    "http://good%3A80/",
    "http://good%00.evil/",
    "http://good%20evil/",
    "http://good%0d%0aevil/",
    "http://good%2541/",
    "http://%5B::1%5D/",
    "http://good%23@evil/",
    "http://good%3F@evil/",
    "http://u:p%40good@evil/",
    "http://u:p%2F@evil/",
    "http://good:80:81/",
    "http://good:80@/",
    "http://good:/",
    "http://good:0/",
    "http://good:00080/",
    "http://good:080@evil:00081/",
    "http://good:4294967376/",
    "http://good:80 /",
    "http://good: 80/",
    "http://good:+80/",
    "http://good .evil/",
    "http://good\t.evil/",
    "http://good\n.evil/",
    "http:///good/",
    "http:////good/",
    "http:/good/",
    "http:good/",
    "//good/",
    "good://evil/",
    "good.example://evil/",
    "good:80://evil/",
    "http://http://evil/",
    "http://http:80//evil/",
    "http://user:http://evil@good/",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa://evil/",
    "http://good;evil/",
    "http://good,evil/",
    "http://good&@evil/",
    "http://good=@evil/",
    "http://good$evil/",
    "http://good*/",
    "http://good\"@evil/",
    "http://<good>@evil/",
    "http://{good,evil}/",
    "http://good`evil/",
    "http://good|evil/",
    "http://good^evil/",
    "http://good../",
    "http://good./",
    "http://.good/",
    "http://./",
    "http://../",
    "http://good/../../@evil/",
    "http://good/..//evil/",
    "http://good//evil/",
    "http://good?/../@evil",
    "http://good#/../@evil",
    "http://good?x=http://evil/",
    "http://good#http://evil/",
    "HTTP://GOOD/",
    "http://\u3002evil/",
    "http://good\u3002evil/",
    "http://good\uff0f@evil/",
    "http://good\uff1f@evil/",
    "http://good\u00a0evil/",
    "http://g\u00f6\u00f6d/",
    "http://good\xff/",
};

TEST(UrlReaders, AgreeOnTheHostOfOddTexts) {
    const auto agreed = std::count_if(ODD.begin(), ODD.end(), [](const std::string& text) {
        return compare(text) == Readings::Agree;
    });
    EXPECT_GT(agreed, 30);
    EXPECT_LT(agreed, static_cast<std::ptrdiff_t>(ODD.size()) - 30);
}

TEST(UrlReaders, AgreeOnTheHostOfGeneratedTexts) {
    constexpr int TEXTS = 20000;
    UrlGenerator generator;
    int agreed = 0;
    for (int count = 0; count < TEXTS && !testing::Test::HasFailure(); ++count)
        agreed += compare(generator.next()) == Readings::Agree ? 1 : 0;
    EXPECT_GT(agreed, 2000);
}

TEST(UrlReaders, AgreeWhateverStandsBetweenTwoHosts) {
    // One character, or two, of each kind: the places where one reader ends a part and another
    // does not.
    static constexpr std::string_view CHARACTERS = ":/?#@[]\\;,&=+$!*'()%.-_~|^`<>{}\"x0";
    int agreed = 0;
    for (const char first : CHARACTERS) {
        for (const char second : CHARACTERS) {
            const std::string between{first, second};
            for (const std::string& text :
                 {"http://good" + between + "evil/", "http://good:80" + between + "evil/",
                  "http://u:p" + between + "@evil/", "http://[::1]" + between + "evil/"})
                agreed += compare(text) == Readings::Agree ? 1 : 0;
        }
    }
    EXPECT_GT(agreed, 500);
}

} // namespace
