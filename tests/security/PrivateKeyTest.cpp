// SPDX-License-Identifier: Apache-2.0
#include "CertificateMaker.h"
#include "http/Security.h"
#include "support/logger/LogRecorder.h"
#include "support/process/PhoneRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class PrivateKeyFile : public testing::Test {
protected:
    std::shared_ptr<http::IPrivateKey> load(const std::string& content,
                                            const std::string& password) {
        phone.write("/key", content);
        auto key = security.loadPrivateKey("/key", password);
        EXPECT_EQ(ERR_peek_error(), 0U) << "an error was left behind";
        return key;
    }
    bool isValid(const std::string& content, const std::string& password) {
        return load(content, password)->isValid();
    }
    /// A key's public half: the same for every form of it.
    std::string publicKey(const std::string& key, const std::string& password = "x") {
        return tool.openssl({"pkey", "-pubout", "-passin", "pass:" + password}, key);
    }
    std::string pkcs8(const std::string& key, const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"pkcs8", "-topk8"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return tool.openssl(arguments, key);
    }

    const PhoneRoot phone;
    LogRecorder log;
    CertificateMaker tool;
    const http::Security security{nullptr};
};

TEST_F(PrivateKeyFile, EveryKindAndFormIsLoaded) {
    for (const std::string algorithm : {"RSA", "EC", "ED25519"}) {
        const std::string key = tool.makeKey(algorithm);
        EXPECT_TRUE(isValid(key, "")) << algorithm;
        EXPECT_TRUE(isValid(key, "not needed")) << algorithm;
        EXPECT_TRUE(isValid(pkcs8(key, {"-nocrypt", "-outform", "DER"}), "")) << algorithm;
        for (const std::string form : {"PEM", "DER"}) {
            const std::string encrypted =
                pkcs8(key, {"-outform", form, "-passout", "pass:secret", "-v2", "aes-256-cbc"});
            EXPECT_TRUE(isValid(encrypted, "secret")) << algorithm << ' ' << form;
            EXPECT_FALSE(isValid(encrypted, "Secret")) << algorithm << ' ' << form;
            EXPECT_FALSE(isValid(encrypted, "")) << algorithm << ' ' << form;
        }
    }
}

TEST_F(PrivateKeyFile, TheOlderFormsAreLoaded) {
    const std::string rsa = tool.makeKey("RSA");
    const std::string ec = tool.makeKey("EC");
    EXPECT_TRUE(isValid(tool.openssl({"rsa", "-traditional"}, rsa), ""));
    EXPECT_TRUE(isValid(tool.openssl({"rsa", "-traditional", "-outform", "DER"}, rsa), ""));
    EXPECT_TRUE(isValid(tool.openssl({"ec"}, ec), ""));
    EXPECT_TRUE(isValid(tool.openssl({"ec", "-outform", "DER"}, ec), ""));
    const std::string encrypted =
        tool.openssl({"rsa", "-traditional", "-aes128", "-passout", "pass:secret"}, rsa);
    ASSERT_THAT(encrypted, HasSubstr("Proc-Type: 4,ENCRYPTED"));
    EXPECT_TRUE(isValid(encrypted, "secret"));
    EXPECT_FALSE(isValid(encrypted, "other"));
    // Behind its parameters and a certificate, as files of servers have it.
    const std::string parameters = tool.openssl({"ecparam", "-name", "prime256v1"});
    EXPECT_TRUE(isValid(tool.make("CA") + parameters + tool.openssl({"ec"}, ec), ""));
}

TEST_F(PrivateKeyFile, WhatIsNoKeyIsInvalid) {
    const std::string key = tool.makeKey();
    const std::vector<std::string> contents{
        "",
        "no key",
        key.substr(0, key.size() / 2),
        "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
        tool.openssl({"pkey", "-pubout"}, key),
        tool.openssl({"pkey", "-pubout", "-outform", "DER"}, key),
        tool.make("CA"),
        tool.toDer(tool.make("CA")),
    };
    for (const std::string& content : contents)
        EXPECT_FALSE(isValid(content, "")) << content;
}

TEST_F(PrivateKeyFile, APasswordTooLongForTheLibraryIsWrongAndNotCut) {
    const std::string key = tool.makeKey();
    const std::string password(1000, 'p');
    const std::string encrypted =
        pkcs8(key, {"-passout", "pass:" + password, "-v2", "aes-256-cbc"});
    EXPECT_TRUE(isValid(encrypted, password));
    EXPECT_FALSE(isValid(encrypted, password + std::string(100000, 'p')));
}

TEST_F(PrivateKeyFile, IsSavedEncryptedWhenThereIsAPassword) {
    for (const std::string algorithm : {"RSA", "EC"}) {
        const std::string key = tool.makeKey(algorithm);
        EXPECT_TRUE(load(key, "")->save("/data/certs/client/user_key.pem", "secret"));
        const std::string saved = phone.read("/data/certs/client/user_key.pem");
        EXPECT_THAT(saved, StartsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
        EXPECT_EQ(publicKey(saved, "secret"), publicKey(key));
        EXPECT_THAT(tool.openssl({"asn1parse"}, saved), HasSubstr("aes-256-cbc"));
        EXPECT_TRUE(isValid(saved, "secret"));
        EXPECT_FALSE(isValid(saved, "other"));
        struct stat status {};
        ASSERT_EQ(::stat(phone.host("/data/certs/client/user_key.pem").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777U, 0600U);
    }
    struct stat status {};
    ASSERT_EQ(::stat(phone.host("/data/certs/client").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777U, 0775U);
}

TEST_F(PrivateKeyFile, IsSavedPlainWithoutAPassword) {
    const std::string key = tool.makeKey();
    const std::string encrypted =
        pkcs8(key, {"-passout", "pass:secret", "-v2", "aes-256-cbc", "-outform", "DER"});
    EXPECT_TRUE(load(encrypted, "secret")->save("/saved.pem", ""));
    EXPECT_EQ(phone.read("/saved.pem"), key);
}

TEST_F(PrivateKeyFile, SaysWhyItWasNotSaved) {
    const auto nothing = load("nothing", "secret");
    log.clear(); // what was said when it was loaded
    EXPECT_FALSE(nothing->save("/saved.pem", "secret"));
    EXPECT_FALSE(phone.exists("/saved.pem"));
    EXPECT_FALSE(load(tool.makeKey(), "")->save("/key/saved.pem", "secret"));
    ASSERT_EQ(log.lines().size(), 2U);
    EXPECT_EQ(log.lines()[0].text,
              "The private key for \"/saved.pem\" is not saved: it is invalid");
    EXPECT_THAT(log.lines()[1].text, HasSubstr("Not a directory"));
    for (const LogRecorder::Line& line : log.lines()) {
        EXPECT_EQ(line.level, 2);
        EXPECT_THAT(line.text, Not(HasSubstr("secret")));
    }
}

TEST_F(PrivateKeyFile, SaysWhyItIsInvalidWhenItIsLoaded) {
    const std::string key = tool.makeKey();
    const std::string pem = pkcs8(key, {"-passout", "pass:sesame", "-v2", "aes-256-cbc"});
    const std::string der =
        pkcs8(key, {"-passout", "pass:sesame", "-v2", "aes-256-cbc", "-outform", "DER"});
    struct UseCase {
        std::string content;
        std::string password;
        std::string reason;
    };
    const std::vector<UseCase> cases{
        {"nothing", "other", "it holds no private key"},
        {tool.make("CA"), "", "it holds no private key"},
        {pem, "other", "the password does not open it"},
        {der, "other", "the password does not open it"},
        {pem, "", "it is encrypted and there is no password"},
        {der, "", "it is encrypted and there is no password"},
    };
    for (const UseCase& example : cases) {
        log.clear();
        EXPECT_FALSE(isValid(example.content, example.password));
        EXPECT_THAT(log.texts(), testing::ElementsAre("2 Security: Private key \"/key\" is not "
                                                      "usable: " +
                                                      example.reason));
        EXPECT_FALSE(log.mentions("sesame") || log.mentions("other"));
    }
    log.clear();
    EXPECT_TRUE(isValid(pem, "sesame"));
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
