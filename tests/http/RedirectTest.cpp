// SPDX-License-Identifier: Apache-2.0
#include "DownloadFixture.h"
#include "support/http/FaultyServer.h"
#include "support/http/Nginx.h"
#include "support/process/FreePort.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::SizeIs;
using Exchange = FaultyServer::Exchange;
using Then = FaultyServer::Then;

/// A server that redirects "/N" to "/N-1" and has the file at "/0".
Then countDown(Exchange& exchange) {
    const int left = std::stoi(exchange.request().target.substr(1));
    exchange.send(left == 0 ? answer(200, "found")
                            : answer(302, "", "Location: " + std::to_string(left - 1) + "\r\n"));
    return Then::Keep;
}

FaultyServer::Handler redirectsTo(const std::string& headers) {
    return [headers](Exchange& exchange) {
        exchange.send(answer(302, "elsewhere", headers));
        return Then::Keep;
    };
}

class RedirectTest : public DownloadFixture {
protected:
    RedirectTest() { root.write(security->getCaBundlePath(), ca.certificate()); }

    Nginx::Tls tls() const { return {ca.issueServer({"IP:127.0.0.1"}), "", ""}; }

    TestCa ca{"Test CA"};
};

TEST_F(RedirectTest, EveryKindOfRedirectIsFollowed) {
    for (const int status : {301, 302, 303, 307, 308}) {
        FaultyServer server([&](Exchange& exchange) {
            exchange.send(exchange.request().target == "/a/x"
                              ? answer(status, "moved", "Location: ../b/y?z\r\n")
                              : answer(200, exchange.request().target));
            return Then::Keep;
        });
        const auto result = download(server.url("/a/x"));
        EXPECT_EQ(content(), "/b/y?z") << status;
        EXPECT_EQ(result.httpStatus(), 200);
        EXPECT_EQ(result.serverAddress()->getUrl(), server.url("/b/y?z"));
    }
}

TEST_F(RedirectTest, TenAreFollowedAndElevenAreNot) {
    FaultyServer server(countDown);
    download(server.url("/10"));
    EXPECT_EQ(content(), "found");
    EXPECT_THAT(failure(server.url("/11")), HasSubstr("failed: more than 10 redirects"));
    EXPECT_EQ(downloader().getLastResult().httpStatus(), 302);
}

TEST_F(RedirectTest, ALoopEnds) {
    const Nginx nginx("location = /a { return 301 /b; } location = /b { return 301 /a; }");
    EXPECT_THAT(failure(nginx.url("/a")), HasSubstr("failed: more than 10 redirects"));
    EXPECT_THAT(nginx.accesses(11), SizeIs(11));
}

TEST_F(RedirectTest, FromHttpToHttpsIsFollowed) {
    const Nginx nginx("location = /moved { return 301 https://127.0.0.1:@TLSPORT@/x; }", tls());
    nginx.publish("/x", "found");
    const auto result = download(nginx.url("/moved"));
    EXPECT_EQ(content(), "found");
    EXPECT_EQ(result.serverAddress()->getUrl(), nginx.tlsUrl("/x"));
}

TEST_F(RedirectTest, FromHttpsToHttpIsRefused) {
    const Nginx nginx("location = /moved { return 301 http://127.0.0.1:@PORT@/x; }", tls());
    nginx.publish("/x", "found");
    EXPECT_THAT(failure(nginx.tlsUrl("/moved")),
                HasSubstr("failed: the redirect leads from https to http"));
    EXPECT_THAT(nginx.accesses(1), SizeIs(1)) << "and the target is not asked";
    // Not even by way of a further redirect.
    const Nginx first("location = /first { return 301 https://127.0.0.1:" +
                      std::to_string(nginx.tlsPort()) + "/moved; }");
    EXPECT_THAT(failure(first.url("/first")), HasSubstr("from https to http"));
}

TEST_F(RedirectTest, ToAnotherSchemeIsRefused) {
    for (const char* target : {"ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        FaultyServer server(redirectsTo(std::string("Location: ") + target + "\r\n"));
        EXPECT_THAT(failure(server.url("/x")), HasSubstr("failed: the ")) << target;
    }
}

TEST_F(RedirectTest, WithoutATargetIsAFailure) {
    FaultyServer server(redirectsTo(""));
    EXPECT_THAT(failure(server.url("/x")), HasSubstr("failed: the server redirected to nowhere"));
}

TEST_F(RedirectTest, ToNoUrlIsAFailure) {
    FaultyServer server(redirectsTo("Location: http://user:secret@:99999/\r\n"));
    EXPECT_THAT(failure(server.url("/x")),
                HasSubstr("failed: the target of the redirect is not a usable URL"));
    EXPECT_FALSE(log.mentions("secret"));
}

TEST_F(RedirectTest, ToAHostThatDoesNotAnswerNamesBothHosts) {
    const std::string nobody = "127.0.0.1:" + std::to_string(freePort());
    FaultyServer server(redirectsTo("Location: http://" + nobody + "/x\r\n"));
    EXPECT_EQ(failure(server.url("/x")),
              "Download from 127.0.0.1:" + std::to_string(server.port()) + ", redirected to " +
                  nobody + ", failed: connection refused");
    EXPECT_EQ(downloader().getLastResult().httpStatus(), 302);
}

TEST_F(RedirectTest, CredentialsInATargetAreNotUsed) {
    FaultyServer target([](Exchange& exchange) {
        exchange.send(exchange.request().header("authorization").empty()
                          ? answer(401, "", "WWW-Authenticate: Basic realm=\"x\"\r\n")
                          : answer(200, "found"));
        return Then::Keep;
    });
    FaultyServer server(redirectsTo(
        "Location: http://user:secret@127.0.0.1:" + std::to_string(target.port()) + "/x\r\n"));
    EXPECT_THAT(failure(server.url("/x")),
                HasSubstr("credentials, which the target of a redirect does not get"));
    EXPECT_THAT(target.requests(), SizeIs(1));
}

} // namespace
