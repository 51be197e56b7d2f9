// SPDX-License-Identifier: Apache-2.0
#include "TlsFixture.h"
#include "support/http/FaultyServer.h"
#include "support/http/FullPort.h"
#include "support/http/TestProxy.h"
#include "support/process/FreePort.h"
#include "support/process/TextReplacement.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

namespace {

using http::HttpResponse;
using std::chrono::hours;
using testing::HasSubstr;
using testing::SizeIs;

class ProxyTest : public TlsFixture {
protected:
    static void useProxy(const std::string& url) {
        ::setenv("http_proxy", url.c_str(), 1);
        ::setenv("https_proxy", url.c_str(), 1);
    }

    static std::string nameOf(std::uint16_t port) {
        return "the proxy 127.0.0.1:" + std::to_string(port);
    }

    /// Failures of a plain and of an encrypted request through a proxy that does this with each
    /// connection, with "PROXY" in the place of its name.
    std::string failureOf(const std::string& scheme, const RawServer::Handler& handler,
                          const std::string& proxyScheme = "http") {
        RawServer proxy(handler);
        useProxy(proxy.url(proxyScheme, ""));
        const HttpResponse response = get(scheme + "://server.example/x");
        EXPECT_EQ(response.status == 0 || response.status == 407, true) << response.status;
        return withoutName(response.failure, proxy.port());
    }

    static std::string withoutName(std::string text, std::uint16_t port) {
        return replaced(std::move(text), nameOf(port), "PROXY");
    }

    TlsWire::Settings proxyTls(TestIdentity identity) const {
        TlsWire::Settings result;
        result.server = std::move(identity);
        return result;
    }
};

RawServer::Handler answers(const std::string& bytes) {
    return [bytes](Wire& wire, int) {
        wire.receiveUntil("\r\n\r\n");
        wire.send(bytes);
    };
}

TEST_F(ProxyTest, ThatMakesATunnelIsNotNamed) {
    const Nginx nginx("location = /moved { return 302 /x; }", good());
    nginx.publish("/x", "x");
    const TestProxy proxy({nginx.tlsPort(), {}});
    useProxy(proxy.url());
    EXPECT_EQ(get("https://server.example/x").status, 200);
    EXPECT_EQ(get("https://server.example/x").status, 200) << "over the same tunnel";
    EXPECT_THAT(proxy.requests(), SizeIs(1));
    EXPECT_EQ(get("https://elsewhere.example/x").failure,
              "the certificate is for another host name");
}

TEST_F(ProxyTest, ThatMadeATunnelBeforeIsNotNamed) {
    const Nginx nginx("location = /reset { return 444; }", good());
    nginx.publish("/x", "x");
    const TestProxy proxy({nginx.tlsPort(), {}});
    useProxy(proxy.url());
    EXPECT_EQ(get("https://server.example/x").status, 200);
    EXPECT_EQ(get("https://server.example/reset").failure,
              "the server broke off without an answer");
    EXPECT_THAT(proxy.requests(), SizeIs(1));
}

TEST_F(ProxyTest, ThatCannotBeReachedIsNamed) {
    const std::uint16_t nobody = freePort();
    for (const char* scheme : {"http", "https"}) {
        useProxy("http://127.0.0.1:" + std::to_string(nobody));
        EXPECT_EQ(get(std::string(scheme) + "://server.example/").failure,
                  nameOf(nobody) + " cannot be reached: connection refused");
        // A label of more than 63 characters is refused without asking a name server.
        const std::string unknown = std::string(70, 'a') + ".invalid";
        useProxy("http://" + unknown + ":3128");
        EXPECT_EQ(get(std::string(scheme) + "://server.example/").failure,
                  "the proxy " + unknown +
                      ":3128 cannot be reached: the host name cannot be resolved");
    }
}

TEST_F(ProxyTest, ThatDoesNotAnswerIsNamed) {
    connectTimeout = std::chrono::milliseconds(300);
    const FullPort full;
    useProxy("http://127.0.0.1:" + std::to_string(full.port()));
    EXPECT_EQ(get("http://server.example/").failure,
              nameOf(full.port()) + " did not answer in time");
    EXPECT_EQ(get("https://server.example/").failure,
              nameOf(full.port()) + " did not answer in time");
    const auto silent = [](Wire& wire, int) {
        while (!wire.receive().empty()) {
        }
    };
    EXPECT_EQ(failureOf("https", silent), "PROXY did not answer in time");
    EXPECT_EQ(failureOf("https", silent, "https"), "the TLS handshake with PROXY timed out");
    EXPECT_EQ(failureOf("https", silent, "socks5h"), "PROXY did not answer in time");
}

TEST_F(ProxyTest, ThatRefusesATunnelIsNamedWithItsStatus) {
    for (const int status : {302, 400, 403, 405, 502, 503})
        EXPECT_EQ(failureOf("https", answers(answer(status))),
                  "PROXY refused CONNECT with status " + std::to_string(status));
}

TEST_F(ProxyTest, ThatAsksForCredentialsIsNamed) {
    const std::string challenge = answer(407, "", "Proxy-Authenticate: Basic realm=\"x\"\r\n");
    EXPECT_EQ(failureOf("https", answers(challenge)), "PROXY asks for credentials");
    EXPECT_EQ(failureOf("http", answers(challenge)), "PROXY asks for credentials");
}

TEST_F(ProxyTest, ThatRefusesItsCredentialsIsNamedWithoutThem) {
    for (const std::string scheme : {"http", "https"}) {
        FaultyServer proxy([](FaultyServer::Exchange& exchange) {
            exchange.send(answer(407, "", "Proxy-Authenticate: Basic realm=\"x\"\r\n"));
            return FaultyServer::Then::Keep;
        });
        useProxy("http://user:secret@127.0.0.1:" + std::to_string(proxy.port()));
        EXPECT_EQ(get(scheme + "://server.example/").failure,
                  nameOf(proxy.port()) + " refused its credentials");
        EXPECT_NE(proxy.requests().back().header("proxy-authorization"), "");
    }
}

TEST_F(ProxyTest, WithItsCredentialsIsUsed) {
    FaultyServer proxy([](FaultyServer::Exchange& exchange) {
        exchange.send(exchange.request().header("proxy-authorization") == "Basic dXNlcjpzZWNyZXQ="
                          ? answer(200, "x")
                          : answer(407));
        return FaultyServer::Then::Keep;
    });
    useProxy("http://user:secret@127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(get("http://server.example/").status, 200);
}

TEST_F(ProxyTest, ThatBreaksOffIsNamed) {
    const auto closes = [](Wire& wire, int) {
        wire.receiveUntil("\r\n\r\n");
    };
    const auto resets = [](Wire& wire, int) {
        wire.receiveUntil("\r\n\r\n");
        wire.endByReset();
    };
    EXPECT_EQ(failureOf("http", closes), "PROXY closed the connection without an answer");
    EXPECT_EQ(failureOf("http", resets), "PROXY broke the connection without an answer");
    EXPECT_EQ(failureOf("https", closes), "PROXY broke the connection without an answer");
    EXPECT_EQ(failureOf("https", resets), "PROXY broke the connection without an answer");
}

TEST_F(ProxyTest, ThatSpeaksSomethingElseIsNamed) {
    for (const char* scheme : {"http", "https"})
        EXPECT_EQ(failureOf(scheme, answers("SSH-2.0-OpenSSH\r\n\r\n")),
                  "PROXY does not speak HTTP");
    for (const char* scheme : {"http", "https"})
        EXPECT_EQ(failureOf(
                      scheme, [](Wire& wire, int) { wire.send("SSH-2.0\r\n"); }, "https"),
                  "PROXY does not speak TLS");
}

TEST_F(ProxyTest, WhoseCertificateFailsIsNamedWithTheCause) {
    const std::vector<std::string> names{"IP:127.0.0.1"};
    const auto failureWith = [&](TestIdentity identity, const std::string& scheme) {
        const TestProxy proxy({1, proxyTls(std::move(identity))});
        useProxy(proxy.url());
        const HttpResponse response = get(scheme + "://server.example/");
        EXPECT_EQ(response.status, 0);
        EXPECT_THAT(proxy.requests(), SizeIs(0));
        return withoutName(response.failure, proxy.port());
    };
    for (const char* scheme : {"http", "https"}) {
        EXPECT_EQ(failureWith(ca.issueServer(names, {hours(-2), hours(-1)}), scheme),
                  "the certificate of PROXY has expired");
        EXPECT_EQ(failureWith(ca.issueServer(names, {hours(1), hours(2)}), scheme),
                  "the certificate of PROXY is not valid yet");
        EXPECT_EQ(failureWith(other.issueServer(names), scheme),
                  "the certificate of PROXY has an unknown issuer");
        EXPECT_EQ(failureWith(ca.issueServer({"DNS:elsewhere.example"}), scheme),
                  "the certificate of PROXY is for another host name");
        EXPECT_EQ(failureWith(ca.issueClient("no server"), scheme),
                  "the certificate of PROXY is not one for servers");
    }
}

TEST_F(ProxyTest, ThatRefusesTheHandshakeIsNamed) {
    const auto closes = [](Wire& wire, int) {
        wire.receive();
    };
    for (const char* scheme : {"http", "https"})
        EXPECT_EQ(failureOf(scheme, closes, "https"),
                  "PROXY refused the handshake (it may require a client certificate)");
    TlsWire::Settings requiring = proxyTls(goodIdentity());
    requiring.client = TlsWire::ClientCertificate::Required;
    requiring.clientCa = ca.certificate();
    installClient(ca.issueClient("phone"));
    const auto judges = [&](Wire& wire, int) {
        TlsWire encrypted(wire, requiring);
        EXPECT_FALSE(encrypted.shakeHands()) << "the client's certificate is not for proxies";
        while (!wire.receive().empty()) {
        }
    };
    const auto dislikes = [](Wire& wire, int) {
        wire.receive();
        wire.send(std::string("\x15\x03\x03\x00\x02\x02\x2a", 7)); // bad certificate
        wire.receive();
    };
    EXPECT_EQ(failureOf("https", dislikes, "https"),
              "PROXY refused the handshake (it may require a client certificate)");
    EXPECT_EQ(failureOf("http", judges, "https"), "PROXY requires a client certificate");
    EXPECT_EQ(failureOf("https", judges, "https"), "PROXY requires a client certificate");
}

TEST_F(ProxyTest, IsNotBlamedForTheServerBehindIt) {
    const std::vector<std::string> names{"DNS:server.example"};
    for (const bool encryptedProxy : {false, true}) {
        const auto throughProxy = [&](std::uint16_t target) {
            TestProxy::Settings settings;
            settings.target = target;
            if (encryptedProxy)
                settings.tls = proxyTls(goodIdentity());
            const TestProxy proxy(settings);
            useProxy(proxy.url());
            return get("https://server.example/x");
        };
        const auto withIdentity = [&](TestIdentity identity) {
            const Nginx nginx("location = /x { return 444; }", tls(std::move(identity)));
            return throughProxy(nginx.tlsPort()).failure;
        };
        const auto withHandler = [&](const RawServer::Handler& handler) {
            const RawServer server(handler);
            return throughProxy(server.port()).failure;
        };
        EXPECT_EQ(withIdentity(ca.issueServer(names, {hours(-2), hours(-1)})),
                  "the certificate has expired");
        EXPECT_EQ(withIdentity(other.issueServer(names)), "the certificate has an unknown issuer");
        EXPECT_EQ(withIdentity(ca.issueServer({"DNS:elsewhere.example"})),
                  "the certificate is for another host name");
        EXPECT_EQ(withIdentity(goodIdentity()), "the server broke off without an answer");
        EXPECT_EQ(withHandler([](Wire& wire, int) { wire.send("SSH-2.0\r\n"); }),
                  "the server does not speak TLS");
        EXPECT_EQ(withHandler([](Wire& wire, int) { wire.receive(); }),
                  "the server refused the handshake (it may require a client certificate)");
        EXPECT_EQ(withHandler([&](Wire& wire, int) {
                      TlsWire encrypted(wire, proxyTls(goodIdentity()));
                      EXPECT_TRUE(encrypted.shakeHands());
                      encrypted.receive();
                  }),
                  "the server closed the connection without an answer");
    }
}

TEST_F(ProxyTest, IsNotWhatAServerIsThatAnswers407) {
    constexpr const char* NO_PROXY =
        "the server asks for proxy credentials (status 407), but it is not a proxy";
    const Nginx nginx("location = /x { return 407; }", good());
    for (const std::string& url : {nginx.url("/x"), nginx.tlsUrl("/x")}) {
        const HttpResponse response = get(url);
        EXPECT_EQ(response.failure, NO_PROXY);
        EXPECT_EQ(response.status, 407);
    }
    const TestProxy proxy({nginx.tlsPort(), {}});
    useProxy(proxy.url());
    const HttpResponse response = get("https://server.example/x");
    EXPECT_EQ(response.failure, NO_PROXY) << "through a tunnel";
    EXPECT_EQ(response.status, 407);
}

TEST_F(ProxyTest, IsNotUsedForHostsThatAreExempt) {
    const Nginx nginx;
    nginx.publish("/x", "x");
    useProxy("http://127.0.0.1:" + std::to_string(freePort()));
    ::setenv("no_proxy", "127.0.0.0/8", 1);
    EXPECT_EQ(get(nginx.url("/x")).status, 200);
    ::setenv("no_proxy", "192.0.2.0/24", 1);
    EXPECT_THAT(get(nginx.url("/x")).failure, HasSubstr("the proxy"));
    // The library takes this address for a name in a domain.
    ::setenv("no_proxy", "0.0.1", 1);
    EXPECT_THAT(get("http://[::ffff:127.0.0.1]:" + std::to_string(nginx.port()) + "/x").failure,
                HasSubstr("the proxy"));
}

TEST_F(ProxyTest, ThatIsNoneIsSaidWithoutItsCredentials) {
    useProxy("foo://user:secret@127.0.0.1:1");
    EXPECT_EQ(get("http://server.example/").failure,
              "what the environment names as proxy is not usable");
}

TEST_F(ProxyTest, WithEncryptionNeedsTrustedCertificates) {
    const TestProxy proxy({1, proxyTls(goodIdentity())});
    useProxy(proxy.url());
    std::filesystem::remove(root.host(BUNDLE));
    EXPECT_EQ(get("http://server.example/").failure,
              "no trusted certificates are installed, so no server is trusted");
    useProxy("http://127.0.0.1:" + std::to_string(freePort()));
    EXPECT_THAT(get("http://server.example/").failure, HasSubstr("connection refused"));
}

/// What a SOCKS proxy answers to the request for a connection, and what is said of it.
struct Refusal {
    char reply;
    const char* failure;
};

TEST_F(ProxyTest, OfTheOtherKindIsNamedWithTheCause) {
    const auto failureAfter = [&](const std::string& greeting, const std::string& reply) {
        return failureOf(
            "http",
            [&](Wire& wire, int) {
                wire.receive();
                wire.send(greeting);
                wire.receive();
                wire.send(reply);
                wire.receive();
            },
            "socks5h");
    };
    const std::string welcome("\x05\x00", 2);
    for (const auto& [reply, failure] :
         {Refusal{'\x01', "PROXY refused the connection"},
          Refusal{'\x02', "PROXY does not allow the connection"},
          Refusal{'\x03', "PROXY cannot reach the network of the host"},
          Refusal{'\x04', "PROXY cannot reach the host"},
          Refusal{'\x05', "PROXY was refused the connection"},
          Refusal{'\x06', "PROXY cannot reach the host"}})
        EXPECT_EQ(failureAfter(welcome, std::string("\x05", 1) + reply +
                                            std::string("\x00\x01\0\0\0\0\0\0", 8)),
                  failure);
    EXPECT_EQ(failureAfter(std::string("\x05\xff", 2), ""), "PROXY asks for credentials");
    EXPECT_EQ(failureAfter("HTTP/1.1 400 Bad\r\n\r\n", ""), "PROXY does not speak SOCKS");
    EXPECT_EQ(failureOf(
                  "http", [](Wire& wire, int) { wire.receive(); }, "socks5h"),
              "PROXY closed the connection without an answer");
    useProxy("socks5h://127.0.0.1:" + std::to_string(freePort()));
    EXPECT_THAT(get("http://server.example/").failure,
                AllOf(HasSubstr("the proxy "), HasSubstr("cannot be reached: connection refused")));
}

TEST_F(ProxyTest, OfTheOtherKindIsNotBlamedForTheServer) {
    const auto passOn = [](std::uint16_t target) {
        return [target](Wire& client, int) {
            client.receive();
            client.send(std::string("\x05\x00", 2));
            client.receive();
            client.send(std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
            ClientWire server(target);
            relay(client, server);
        };
    };
    const Nginx nginx("location = /x { return 407; }", tls(other.issueServer({"IP:127.0.0.1"})));
    EXPECT_EQ(failureOf("http", passOn(nginx.port()), "socks5h"),
              "the server asks for proxy credentials (status 407), but it is not a proxy");
    EXPECT_EQ(failureOf("https", passOn(nginx.tlsPort()), "socks5h"),
              "the certificate has an unknown issuer");
    const RawServer closing([](Wire& wire, int) { wire.receive(); });
    EXPECT_EQ(failureOf("https", passOn(closing.port()), "socks5h"),
              "the server refused the handshake (it may require a client certificate)");
    EXPECT_EQ(failureOf("http", passOn(closing.port()), "socks5h"),
              "the server closed the connection without an answer");
    const RawServer silent([](Wire& wire, int) {
        while (!wire.receive().empty()) {
        }
    });
    connectTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(failureOf("https", passOn(silent.port()), "socks5h"),
              "the TLS handshake with the server timed out");
}

} // namespace
