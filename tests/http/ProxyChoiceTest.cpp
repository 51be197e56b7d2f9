// SPDX-License-Identifier: Apache-2.0
#include "NoProxy.h"
#include "http/curl/Proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using http::Proxy;
using http::UrlInfo;
using Environment = std::map<std::string, std::string>;

constexpr const char* PROXY_ADDRESS = "192.0.2.9";
constexpr const char* PROXY = "http://192.0.2.9:3128";

class ProxyChoice : public testing::Test {
protected:
    ProxyChoice() { forgetProxies(); }
    ~ProxyChoice() override { forgetProxies(); }

    static void set(const Environment& variables) {
        forgetProxies();
        for (const auto& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
};

curl_socket_t refuseSocket(void* opened, curlsocktype /*purpose*/, curl_sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text,
                    sizeof text);
    *static_cast<std::string*>(opened) = text;
    return CURL_SOCKET_BAD;
}

/// Whether libcurl, left alone with the environment, would connect to the proxy for a URL.
bool libraryAsksProxy(const std::string& url) {
    CURL* easy = ::curl_easy_init();
    std::string opened;
    curl_slist* addresses = ::curl_slist_append(nullptr, "*:80:192.0.2.1");
    addresses = ::curl_slist_append(addresses, "*:443:192.0.2.1");
    ::curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    ::curl_easy_setopt(easy, CURLOPT_RESOLVE, addresses);
    ::curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &refuseSocket);
    ::curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &opened);
    EXPECT_NE(::curl_easy_perform(easy), CURLE_OK);
    ::curl_easy_cleanup(easy);
    ::curl_slist_free_all(addresses);
    EXPECT_NE(opened, "") << url;
    return opened == PROXY_ADDRESS;
}

TEST_F(ProxyChoice, IsThatOfTheLibraryForEveryVariable) {
    const std::vector<std::string> names{"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    int proxied = 0;
    for (const std::string& name : names) {
        for (const std::string& other : names) {
            for (const char* otherValue : {"", PROXY}) {
                Environment variables{{name, PROXY}};
                variables[other] = otherValue;
                for (const char* exception : {"no_proxy", "NO_PROXY"}) {
                    if (name == exception || other == exception)
                        variables[exception] = "a.example";
                }
                set(variables);
                for (const char* url : {"http://a.example/", "https://a.example/",
                                        "HTTP://b.example/", "HTTPS://b.example/"}) {
                    const bool expected = libraryAsksProxy(url);
                    EXPECT_EQ(Proxy::of(UrlInfo(url)).has_value(), expected)
                        << name << " " << other << "=" << otherValue << " " << url;
                    proxied += expected ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(proxied, 50);
    ::unsetenv("HTTP_PROXY");
}

TEST_F(ProxyChoice, IsThatOfTheLibraryForEveryException) {
    const std::vector<std::string> lists{"",
                                         "*",
                                         "*,a.example",
                                         "a.example",
                                         "A.EXAMPLE",
                                         ".a.example",
                                         "a.example.",
                                         ".example",
                                         "example",
                                         "*.example",
                                         ".",
                                         "..",
                                         "b.a.example",
                                         "other.example",
                                         "other.example,a.example",
                                         "other.example, a.example",
                                         " a.example ",
                                         "other.example,,a.example,",
                                         ",",
                                         "a.example:80",
                                         "http://a.example",
                                         "192.0.2.1",
                                         "192.0.2.0/24",
                                         "192.0.2.128/25",
                                         "192.0.2.0/31",
                                         "192.0.2.0/32",
                                         "192.0.2.1/32",
                                         "192.0.2.1/0",
                                         "192.0.2.1/33",
                                         "192.0.0.0/8",
                                         "192.0.2",
                                         "0.2.1",
                                         "10.0.0.1,192.0.2.1",
                                         "::1",
                                         "localhost",
                                         "local"};
    const std::vector<std::string> hosts{
        "a.example",   "A.Example",     "b.a.example", "ba.example",  "a.example.",
        "example",     "other.example", "localhost",   "192.0.2.1",   "192.0.2.2",
        "192.0.2.130", "3221225985",    "192.0.513",   "a%2eexample", "a"};
    int exempt = 0;
    for (const std::string& list : lists) {
        set({{"all_proxy", PROXY}, {"no_proxy", list}});
        for (const std::string& host : hosts) {
            const std::string url = "http://" + host + "/";
            const bool expected = libraryAsksProxy(url);
            EXPECT_EQ(Proxy::of(UrlInfo(url)).has_value(), expected) << list << "|" << url;
            exempt += expected ? 0 : 1;
        }
    }
    EXPECT_GT(exempt, 50);
}

TEST_F(ProxyChoice, ExceptsAddressesOfVersion6) {
    // As libcurl's documentation has it; the library itself took them for names for some time.
    for (const auto& [list, exempt] :
         {std::pair("2001:db8::1", true), std::pair("2001:DB8:0:0::1", true),
          std::pair("2001:db8::/32", true), std::pair("2001:db8::1/128", true),
          std::pair("192.0.2.1,2001:db8::/127", true), std::pair("2001:db8::2", false),
          std::pair("2001:db8::/129", false), std::pair("2001:db8::2/127", false),
          std::pair("2001:db9::/32", false), std::pair("32.1.13.184/32", false),
          std::pair("::1", false)}) {
        set({{"all_proxy", PROXY}, {"no_proxy", list}});
        EXPECT_EQ(Proxy::of(UrlInfo("http://[2001:db8::1]/")).has_value(), !exempt) << list;
    }
}

TEST_F(ProxyChoice, NamesTheProxyForPeople) {
    struct Named {
        const char* variable;
        const char* name;
        Proxy::Kind kind;
        bool hasCredentials;
    };
    for (const auto& [variable, name, kind, hasCredentials] :
         {Named{"http://proxy.example:3128", "proxy.example:3128", Proxy::Kind::Http, false},
          Named{"proxy.example:3128", "proxy.example:3128", Proxy::Kind::Http, false},
          Named{"proxy.example", "proxy.example", Proxy::Kind::Http, false},
          Named{"ftp.example:8080", "ftp.example:8080", Proxy::Kind::Http, false},
          Named{"user:secret@proxy.example:3128/", "proxy.example:3128", Proxy::Kind::Http, true},
          Named{"https://u:secret@proxy.example", "proxy.example", Proxy::Kind::Https, true},
          Named{"HTTPS://[2001:db8::1]:8443", "[2001:db8::1]:8443", Proxy::Kind::Https, false},
          Named{"socks4://192.0.2.9:1080", "192.0.2.9:1080", Proxy::Kind::Socks, false},
          Named{"socks4a://192.0.2.9", "192.0.2.9", Proxy::Kind::Socks, false},
          Named{"socks5://u:p@192.0.2.9", "192.0.2.9", Proxy::Kind::Socks, true},
          Named{"socks5h://192.0.2.9", "192.0.2.9", Proxy::Kind::Socks, false}}) {
        set({{"http_proxy", variable}});
        const std::optional<Proxy> proxy = Proxy::of(UrlInfo("http://a.example/"));
        ASSERT_TRUE(proxy) << variable;
        EXPECT_EQ(proxy->url, variable);
        EXPECT_EQ(proxy->name, name) << variable;
        EXPECT_EQ(proxy->kind, kind) << variable;
        EXPECT_EQ(proxy->hasCredentials, hasCredentials) << variable;
    }
}

TEST_F(ProxyChoice, RefusesWhatNamesNoProxy) {
    for (const char* variable : {"ftp://192.0.2.9:3128", "http://[::1", "http://user:secret@:80",
                                 "://192.0.2.9", "http://192.0.2.9:99999", "http://a b"}) {
        set({{"http_proxy", variable}});
        EXPECT_THAT([] { Proxy::of(UrlInfo("http://a.example/")); },
                    testing::ThrowsMessage<std::runtime_error>(
                        "what the environment names as proxy is not usable"))
            << variable;
        EXPECT_FALSE(Proxy::of(UrlInfo("https://a.example/"))) << "another one's variable";
    }
}

} // namespace
