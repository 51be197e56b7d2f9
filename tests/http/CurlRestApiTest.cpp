// SPDX-License-Identifier: Apache-2.0
#include "http/curl/CurlRestApi.h"

#include "Gzip.h"
#include "NoProxy.h"
#include "common/Guarded.h"
#include "fault-server/ServerDigest.h"
#include "http/curl/CurlNumber.h"
#include "support/http/FaultyServer.h"
#include "support/http/FullPort.h"
#include "support/http/Nginx.h"
#include "support/process/FreePort.h"
#include "support/process/WaitUntil.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <future>

namespace {

using http::AuthScheme;
using http::CurlRestApi;
using http::HttpRequest;
using http::HttpResponse;
using http::UrlInfo;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::SizeIs;
using Exchange = FaultyServer::Exchange;
using Then = FaultyServer::Then;

/// The library looks once a second whether to go on; the rest is for a busy machine.
constexpr std::chrono::milliseconds ABORT_TIME{1900};

class CurlRestApiTest : public testing::Test {
protected:
    CurlRestApiTest() { forgetProxies(); }

    HttpRequest request(const std::string& url) {
        HttpRequest result;
        result.url = UrlInfo(url);
        result.connectTimeout = std::chrono::seconds(10);
        result.onBody = [this](const char* data, std::size_t size) {
            body.append(data, size);
        };
        return result;
    }

    HttpResponse get(const std::string& url) { return api.get(request(url)); }

    /// Performs a request that is to end early, and checks that it does so within a second.
    HttpResponse getPromptly(const HttpRequest& request) {
        const auto begin = std::chrono::steady_clock::now();
        HttpResponse response = api.get(request);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        return response;
    }

    CurlRestApi api;
    std::string body;
};

/// A server that sends the same bytes to every request and closes the connection.
FaultyServer::Handler sends(const std::string& bytes) {
    return [bytes](Exchange& exchange) {
        exchange.send(bytes);
        return Then::Close;
    };
}

/// A server that sends these bytes and then nothing more, but keeps the connection.
FaultyServer::Handler sendsAndStalls(const std::string& bytes) {
    return [bytes](Exchange& exchange) {
        exchange.send(bytes);
        exchange.stall();
        return Then::Close;
    };
}

TEST_F(CurlRestApiTest, GetsABody) {
    const Nginx nginx;
    nginx.publish("/a/phone.xml", "<nvm/>");
    const HttpResponse response = get(nginx.url("/a/phone.xml"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body, "<nvm/>");
}

TEST_F(CurlRestApiTest, DropsTheBodyOfAnotherStatusAndTellsTheStatus) {
    const Nginx nginx;
    const HttpResponse response = get(nginx.url("/missing"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(body, "");
}

TEST_F(CurlRestApiTest, KeepsTheConnectionFromRequestToRequestAcrossThreads) {
    const Nginx nginx;
    nginx.publish("/x", "x");
    for (const char* target : {"/x", "/missing", "/x", "/x"}) {
        std::async(std::launch::async, [&] { return get(nginx.url(target)); }).get();
    }
    const auto accesses = nginx.accesses(4);
    ASSERT_THAT(accesses, SizeIs(4));
    for (const auto& access : accesses)
        EXPECT_EQ(access.connection, accesses[0].connection);
}

TEST_F(CurlRestApiTest, AsksAgainWhenTheServerHasClosedTheKeptConnection) {
    FaultyServer server([](Exchange& exchange) {
        if (exchange.request().connection == 1 && exchange.request().target == "/second")
            return Then::Close; // the request crosses the end of the connection
        exchange.send(answer(200, exchange.request().target));
        return Then::Keep;
    });
    EXPECT_EQ(get(server.url("/first")).status, 200);
    const HttpResponse response = get(server.url("/second"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body, "/first/second");
    EXPECT_THAT(server.requests(), SizeIs(3));
}

TEST_F(CurlRestApiTest, HasNoThreadBetweenRequests) {
    const Nginx nginx;
    nginx.publish("/x", "x");
    EXPECT_EQ(get(nginx.url("/x")).status, 200);
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    EXPECT_TRUE(waitUntil([&] { return threads() <= 2; })) << "a sanitizer may have one of its own";
}

TEST_F(CurlRestApiTest, DoesNotFollowRedirectsButResolvesThem) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send(answer(302, "", "Location: ../c?d\r\n"));
        return Then::Keep;
    });
    const HttpResponse response = get(server.url("/a/b/x"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.location, server.url("/a/c?d"));
    EXPECT_THAT(server.requests(), SizeIs(1));
}

TEST_F(CurlRestApiTest, SendsNoCredentialsUnlessTold) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send(answer(401, "",
                             "WWW-Authenticate: Basic realm=\"x\", Digest realm=\"x\", "
                             "nonce=\"1\"\r\n"));
        return Then::Keep;
    });
    HttpRequest plain = request("http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/");
    plain.user = "user";
    plain.password = "secret";
    const HttpResponse response = api.get(plain);
    EXPECT_EQ(response.status, 401);
    EXPECT_TRUE(response.offersBasic);
    EXPECT_TRUE(response.offersDigest);
    ASSERT_THAT(server.requests(), SizeIs(1));
    EXPECT_EQ(server.requests()[0].header("authorization"), "");
}

TEST_F(CurlRestApiTest, TellsWhichAuthenticationIsOffered) {
    common::Guarded<std::string> offer;
    FaultyServer server([&](Exchange& exchange) {
        exchange.send(answer(401, "", offer.get()));
        return Then::Close;
    });
    offer.set("WWW-Authenticate: Basic realm=\"x\"\r\n");
    HttpResponse response = get(server.url("/"));
    EXPECT_TRUE(response.offersBasic && !response.offersDigest);
    offer.set("WWW-Authenticate: Bearer\r\n");
    response = get(server.url("/"));
    EXPECT_FALSE(response.offersBasic || response.offersDigest);
}

TEST_F(CurlRestApiTest, SendsBasicCredentialsAtOnce) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send(answer(200, "x"));
        return Then::Keep;
    });
    HttpRequest basic = request(server.url("/"));
    basic.auth = AuthScheme::Basic;
    basic.user = "Aladdin";
    basic.password = "open sesame";
    EXPECT_EQ(api.get(basic).status, 200);
    EXPECT_EQ(get(server.url("/")).status, 200);
    ASSERT_THAT(server.requests(), SizeIs(2));
    EXPECT_EQ(server.requests()[0].header("authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(server.requests()[1].header("authorization"), "") << "and does not remember them";
}

TEST_F(CurlRestApiTest, AnswersADigestChallenge) {
    const ServerDigest digest("user", "se:cret");
    FaultyServer server([&](Exchange& exchange) {
        exchange.send(digest.accepts(exchange.request()) ? answer(200, "x")
                                                         : answer(401, "no", digest.challenge()));
        return Then::Keep;
    });
    HttpRequest request = this->request(server.url("/a?b=c"));
    request.auth = AuthScheme::Digest;
    request.user = "user";
    request.password = "se:cret";
    HttpResponse response = api.get(request);
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body, "x");
    EXPECT_THAT(server.requests(), SizeIs(2));
    request.password = "wrong";
    response = api.get(request);
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 401);
    EXPECT_TRUE(response.offersDigest);
}

TEST_F(CurlRestApiTest, GivesUpOnAServerWhoseDigestIsAlwaysStale) {
    const ServerDigest digest("user", "secret");
    FaultyServer server([&](Exchange& exchange) {
        exchange.send(answer(401, "", digest.challenge(true)));
        return Then::Keep;
    });
    HttpRequest request = this->request(server.url("/"));
    request.auth = AuthScheme::Digest;
    request.user = "user";
    request.password = "secret";
    const HttpResponse response = api.get(request);
    EXPECT_EQ(response.failure, "the server keeps asking for authentication");
    EXPECT_EQ(response.status, 401);
    EXPECT_LT(server.requests().size(), 10U);
}

TEST_F(CurlRestApiTest, SupportsNothingButHttp) {
    EXPECT_EQ(get("file://host/etc/passwd").failure, "only http and https are supported");
    EXPECT_EQ(get("ftp://127.0.0.1/x").failure, "only http and https are supported");
    const Nginx nginx;
    nginx.publish("/x", "x");
    EXPECT_EQ(get("HTTP://127.0.0.1:" + std::to_string(nginx.port()) + "/x").status, 200);
}

TEST_F(CurlRestApiTest, NamesTheCauseWhenThereIsNoConnection) {
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(freePort()) + "/").failure,
              "connection refused");
    // A label of more than 63 characters is refused without asking a name server.
    EXPECT_EQ(get("http://" + std::string(70, 'a') + ".invalid/").failure,
              "the host name cannot be resolved");
    const FullPort full;
    HttpRequest request = this->request("http://127.0.0.1:" + std::to_string(full.port()) + "/");
    request.connectTimeout = milliseconds(150);
    const HttpResponse response = getPromptly(request);
    EXPECT_EQ(response.failure, "timed out while connecting");
    EXPECT_EQ(response.status, 0);
}

struct Fault {
    const char* name;
    std::string bytes;
    std::string failure;
    int status;

    friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
};

class BrokenAnswer : public CurlRestApiTest, public testing::WithParamInterface<Fault> {};

TEST_P(BrokenAnswer, IsAFailure) {
    FaultyServer server(sends(GetParam().bytes));
    const HttpResponse response = get(server.url("/"));
    EXPECT_EQ(response.failure, GetParam().failure);
    EXPECT_EQ(response.status, GetParam().status);
}

std::string cut(const std::string& text, std::size_t bytes) {
    return text.substr(0, text.size() - bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenAnswer,
    testing::Values(
        Fault{"Nothing", "", "the server closed the connection without an answer", 0},
        Fault{"HalfAStatus", "HTTP/1.1 2", "the server closed the connection without an answer", 0},
        Fault{"InformationOnly", "HTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n",
              "the server closed the connection without an answer", 0},
        Fault{"AnotherVersion", "HTTP/3 200 OK\r\n\r\n", "the server does not speak HTTP", 0},
        Fault{"ImpossibleStatus", "HTTP/1.1 99 OK\r\n\r\n", "the server does not speak HTTP", 0},
        Fault{"GarbledLength", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
              "the answer is garbled", 200},
        Fault{"HalfAHeader", "HTTP/1.1 200 OK\r\nContent-Le", "the answer was cut short", 200},
        Fault{"HeaderWithoutEnd", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
              "the answer was cut short", 200},
        Fault{"ShorterThanAnnounced", cut(answer(200, "0123456789"), 3), "the answer was cut short",
              200},
        Fault{"NoLastChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
              "the answer was cut short", 200},
        Fault{"HalfAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
              "the answer was cut short", 200},
        Fault{"GarbledChunk",
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\nabc\r\n0\r\n\r\n",
              "the answer was cut short", 200},
        Fault{"ShortError", cut(answer(404, "0123456789"), 3), "the answer was cut short", 404},
        Fault{"NoHttp", "220 mail.example ready\r\n", "the server does not speak HTTP", 0},
        Fault{"GzipCutShort",
              answer(200, cut(gzip(std::string(1000, 'x')), 9), "Content-Encoding: gzip\r\n"),
              "the compressed answer was cut short", 200},
        Fault{"GzipEmpty", answer(200, "", "Content-Encoding: gzip\r\n"),
              "the compressed answer was cut short", 200},
        Fault{"GzipThatIsNone", answer(200, "plain", "Content-Encoding: gzip\r\n"),
              "the compressed answer is damaged", 200},
        Fault{"OtherCompression", answer(200, "plain", "Content-Encoding: br\r\n"),
              "the answer is compressed in a way that was not asked for", 200}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(CurlRestApiTest, SaysThatNoAnswerCameToAQuestionAskedAgain) {
    const ServerDigest digest("user", "secret");
    for (const bool reset : {false, true}) {
        RawServer server([&](Wire& wire, int) {
            if (wire.receiveUntil("\r\n\r\n").find("Digest") == std::string::npos)
                wire.send(answer(401, "no", digest.challenge() + "Connection: close\r\n"));
            else if (reset)
                wire.endByReset();
        });
        HttpRequest request = this->request(server.url("http"));
        request.auth = AuthScheme::Digest;
        request.user = "user";
        request.password = "secret";
        const HttpResponse response = api.get(request);
        EXPECT_EQ(response.failure, reset ? "the server broke the connection without an answer"
                                          : "the server closed the connection without an answer");
        EXPECT_EQ(response.status, 401) << "the last one that came";
    }
}

TEST_F(CurlRestApiTest, SaysThatNoAnswerCameBeforeTheConnectionBroke) {
    RawServer server([](Wire& wire, int) {
        wire.receiveUntil("\r\n\r\n");
        wire.send("HTTP/1.1 103 Early Hints\r\n\r\n");
        wire.endByReset();
    });
    const HttpResponse response = get(server.url("http"));
    EXPECT_EQ(response.failure, "the server broke the connection without an answer");
    EXPECT_EQ(response.status, 0);
}

TEST_F(CurlRestApiTest, TakesCompressedAnswers) {
    const std::string content(100000, 'x');
    FaultyServer server([&](Exchange& exchange) {
        exchange.send(answer(200, gzip(content), "Content-Encoding: gzip\r\n"));
        return Then::Keep;
    });
    HttpRequest request = this->request(server.url("/"));
    bool announced = false;
    request.onLength = [&](std::uint64_t) {
        announced = true;
    };
    EXPECT_EQ(api.get(request).failure, "");
    EXPECT_EQ(body, content);
    EXPECT_FALSE(announced) << "the length of a compressed answer says nothing";
    EXPECT_THAT(server.requests()[0].header("accept-encoding"), HasSubstr("gzip"));
}

TEST_F(CurlRestApiTest, TellsTheAnnouncedLengthBeforeTheBody) {
    FaultyServer server(sendsAndStalls("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n"));
    HttpRequest request = this->request(server.url("/"));
    std::uint64_t announced = 0;
    request.onLength = [&](std::uint64_t length) {
        announced = length;
        throw std::runtime_error("too large");
    };
    EXPECT_EQ(getPromptly(request).failure, "the transfer was aborted");
    EXPECT_EQ(announced, 5000000000U);
}

TEST_F(CurlRestApiTest, DoesNotBelieveALengthBesideChunks) {
    FaultyServer server(sends("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: "
                              "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
    HttpRequest request = this->request(server.url("/"));
    bool announced = false;
    request.onLength = [&](std::uint64_t) {
        announced = true;
    };
    EXPECT_EQ(api.get(request).failure, "");
    EXPECT_FALSE(announced);
    EXPECT_EQ(body, "abc");
}

TEST_F(CurlRestApiTest, TakesInformationalAnswersAndTrailers) {
    FaultyServer server(
        sends("HTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: "
              "chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n"));
    const HttpResponse response = get(server.url("/"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body, "abc");
}

TEST_F(CurlRestApiTest, DoesNotWaitForTheEndOfALargeErrorPage) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send("HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n");
        while (exchange.send("400\r\n" + std::string(1024, 'x') + "\r\n")) {
        }
        return Then::Close;
    });
    const HttpResponse response = get(server.url("/"));
    EXPECT_EQ(response.failure, "");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(body, "");
}

TEST_F(CurlRestApiTest, RefusesAHeaderWithoutEnd) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\n");
        while (exchange.send("X-Padding: " + std::string(1000, 'x') + "\r\n")) {
        }
        return Then::Close;
    });
    EXPECT_EQ(get(server.url("/")).failure, "the header of the answer is too large");
}

struct SlowAnswer {
    const char* name;
    std::string begin; ///< of the answer, at once
    std::string rest;  ///< again and again, 25 times a second
    std::string failure;

    friend void PrintTo(const SlowAnswer& answer, std::ostream* out) { *out << answer.name; }
};

class SlowServer : public CurlRestApiTest, public testing::WithParamInterface<SlowAnswer> {};

TEST_P(SlowServer, IsAStallBelowHundredBytesASecond) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send(GetParam().begin);
        if (GetParam().rest.empty())
            exchange.stall();
        else
            while (exchange.send(GetParam().rest))
                std::this_thread::sleep_for(milliseconds(40));
        return Then::Close;
    });
    HttpRequest request = this->request(server.url("/"));
    request.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(api.get(request).failure, GetParam().failure);
}

constexpr const char* STALLED = "the transfer stalled";
const std::string LONG_ANSWER = "HTTP/1.1 200 OK\r\nContent-Length: 900000\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, SlowServer,
    testing::Values(SlowAnswer{"Nothing", "", "", STALLED},
                    SlowAnswer{"HalfAHeader", "HTTP/1.1 200 OK\r\n", "", STALLED},
                    SlowAnswer{"SilenceAfterABurst", LONG_ANSWER + std::string(100000, 'x'), "",
                               STALLED},
                    SlowAnswer{"Trickle", LONG_ANSWER, "x", STALLED},
                    SlowAnswer{"WholeAnswer", answer(200, "x"), "", ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(CurlRestApiTest, TellsItsProgress) {
    FaultyServer server(sends(answer(200, std::string(300000, 'x'))));
    HttpRequest request = this->request(server.url("/"));
    std::int64_t total = -1;
    std::int64_t received = -1;
    request.onProgress = [&](std::int64_t newTotal, std::int64_t newReceived) {
        EXPECT_GE(newReceived, received);
        total = newTotal;
        received = newReceived;
        return 0;
    };
    EXPECT_EQ(api.get(request).failure, "");
    EXPECT_EQ(total, 300000);
    EXPECT_EQ(received, 300000);
}

TEST_F(CurlRestApiTest, IsAbortedByItsProgressCallbackWithinASecondWhileTheServerIsSilent) {
    const FullPort full;
    FaultyServer silent(sendsAndStalls(""));
    FaultyServer stalled(sendsAndStalls("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx"));
    for (const std::uint16_t port : {full.port(), silent.port(), stalled.port()}) {
        HttpRequest request = this->request("http://127.0.0.1:" + std::to_string(port) + "/");
        std::atomic<int> calls{0};
        std::atomic<bool> abort{false};
        request.onProgress = [&](std::int64_t, std::int64_t) {
            ++calls;
            return abort ? 1 : 0;
        };
        auto running = std::async(std::launch::async, [&] { return api.get(request); });
        ASSERT_TRUE(waitUntil([&] { return calls >= 2; })) << "also while nothing arrives";
        abort = true;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(running.get().failure, "the transfer was aborted");
        EXPECT_LT(std::chrono::steady_clock::now() - begin, ABORT_TIME);
    }
}

TEST_F(CurlRestApiTest, HandsOutWhatACallbackThrowsWithTheResponse) {
    FaultyServer server([](Exchange& exchange) {
        exchange.send(answer(200, "x"));
        return Then::Keep;
    });
    const auto throwing = [&](auto change, int status) {
        HttpRequest request = this->request(server.url("/"));
        change(request);
        const HttpResponse response = api.get(request);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.failure, "the transfer was aborted");
        ASSERT_TRUE(response.callbackError);
        EXPECT_THAT([&] { std::rethrow_exception(response.callbackError); },
                    testing::ThrowsMessage<std::runtime_error>("disk"));
    };
    throwing(
        [](HttpRequest& request) {
            request.onLength = [](std::uint64_t) {
                throw std::runtime_error("disk");
            };
        },
        200);
    throwing(
        [](HttpRequest& request) {
            request.onBody = [](const char*, std::size_t) {
                throw std::runtime_error("disk");
            };
        },
        200);
    throwing(
        [](HttpRequest& request) {
            request.onProgress = [](std::int64_t, std::int64_t) -> int {
                throw std::runtime_error("disk");
            };
        },
        0);
    const HttpResponse response = get(server.url("/"));
    EXPECT_EQ(response.status, 200) << "and works on";
    EXPECT_FALSE(response.callbackError);
}

TEST_F(CurlRestApiTest, AbortsRunningRequestsWithinASecondWhenTheProcessEnds) {
    FaultyServer silent(sendsAndStalls(""));
    const FullPort full;
    std::vector<std::future<HttpResponse>> running;
    for (const std::uint16_t port : {silent.port(), silent.port(), full.port()})
        running.push_back(std::async(std::launch::async, [this, port] {
            HttpRequest request;
            request.url = UrlInfo("http://127.0.0.1:" + std::to_string(port) + "/");
            return api.get(request);
        }));
    ASSERT_TRUE(silent.waitForRequests(2));
    const auto begin = std::chrono::steady_clock::now();
    api.shutdown();
    for (auto& request : running)
        EXPECT_EQ(request.get().failure, "the process is ending");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, ABORT_TIME);
    EXPECT_EQ(get(silent.url("/")).failure, "the process is ending") << "further ones are refused";
    EXPECT_THAT(silent.requests(), SizeIs(2));
}

TEST_F(CurlRestApiTest, ServesSeveralThreadsAtOnce) {
    const Nginx nginx;
    nginx.publish("/x", std::string(200000, 'x'));
    std::vector<std::future<std::size_t>> running;
    running.reserve(8);
    for (int thread = 0; thread < 8; ++thread)
        running.push_back(std::async(std::launch::async, [&] {
            std::size_t bytes = 0;
            for (int count = 0; count < 10; ++count) {
                HttpRequest request;
                request.url = UrlInfo(nginx.url("/x"));
                request.onBody = [&](const char*, std::size_t size) {
                    bytes += size;
                };
                EXPECT_EQ(api.get(request).failure, "");
            }
            return bytes;
        }));
    for (auto& thread : running)
        EXPECT_EQ(thread.get(), 2000000U);
}

TEST_F(CurlRestApiTest, UsesTheProxyOfTheEnvironment) {
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(freePort())).c_str(), 1);
    EXPECT_THAT(get("http://server.example/x").failure, HasSubstr("connection refused"));
    {
        FaultyServer proxy([](Exchange& exchange) {
            exchange.send(answer(200, exchange.request().target));
            return Then::Keep;
        });
        ::setenv("http_proxy", proxy.url("").c_str(), 1);
        api.proxyChanged();
        EXPECT_EQ(get("http://server.example/x").failure, "");
        EXPECT_EQ(body, "http://server.example/x");
    }
    ::unsetenv("http_proxy");
    api.proxyChanged();
    const Nginx nginx;
    nginx.publish("/x", "x");
    EXPECT_EQ(get(nginx.url("/x")).status, 200);
}

TEST(CurlNumber, IsTheLargestWhereTheLibraryCannotHoldIt) {
    EXPECT_EQ(http::curlNumber(0), 0);
    EXPECT_EQ(http::curlNumber(86'400'000), 86'400'000);
    EXPECT_EQ(http::curlNumber(2'147'483'647), 2'147'483'647);
    for (const std::int64_t number : {2'147'483'648, 4'294'967'295, 4'294'967'296 + 60})
        EXPECT_EQ(http::curlNumber(number), 2'147'483'647) << number;
    EXPECT_EQ(http::curlNumber(-1), 0);
}

TEST_F(CurlRestApiTest, TakesADnsCacheTimeout) {
    const Nginx nginx;
    nginx.publish("/x", "x");
    api.setDnsCacheTimeout(std::chrono::seconds(0));
    EXPECT_EQ(get("http://localhost:" + std::to_string(nginx.port()) + "/x").status, 200);
}

} // namespace
