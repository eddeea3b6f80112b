/*
 * Tests the host's request channel from admission to a typed call. `admitRequest` checks the
 * origin first, then the key, then whether the command is granted for the window label and URI
 * host, and either returns the command text or a refusal `ChannelReply`. `readHostCall` turns an
 * admitted command's headers and body into a `HostCall`, or a 400/403 reply. It checks every path
 * against the fixture's `PickedPaths`. `refuseBeforeBody` reaches the same header-only refusals
 * without reading a body. The smaller helpers are tested alongside: `bodyBound`, `percentDecode`,
 * `pickedPathReply`, `withFilterExtension`, and the strict JSON reader and writer.
 */
#include "core/channel_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "core/json.hpp"

namespace mosavel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string bodyText(const ChannelReply& reply) {
  return {reply.body.begin(), reply.body.end()};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

class Channel : public ::testing::Test {
 protected:
  // A fresh key per test, so no test can pass with a key left over from another.
  ChannelKey key = ChannelKey::generate();
  // Only `settings.grant` is used here, as the grant passed to `admitRequest`.
  HostSettings settings = buildHostSettings(builtInAssetTable(), builtInIconImages());
  // Starts empty: `readHostCall` refuses any path until a test adds it.
  PickedPaths picked;

  // An empty argument leaves the header out entirely, so "" tests a missing header rather than an
  // empty value.
  Headers headersWith(std::string_view origin, std::string_view candidate) const {
    Headers headers;
    if (!origin.empty()) headers.push_back({"Origin", std::string(origin)});
    if (!candidate.empty()) headers.push_back({"X-Mosavel-Key", std::string(candidate)});
    return headers;
  }

  Headers goodHeaders() const { return headersWith("mosavel://localhost", key.text()); }

  std::variant<ChannelReply, std::string> admit(const Headers& headers, std::string_view command,
                                                std::string_view label = "main",
                                                std::string_view method = "POST") const {
    std::string uri = "ipc://localhost/" + std::string(command);
    return admitRequest({method, uri, headers, label}, key, settings.grant);
  }

  // If the request was wrongly admitted, this records a failure and returns an empty reply, so the
  // caller's remaining expectations still run.
  ChannelReply refusalOf(const Headers& headers, std::string_view command,
                         std::string_view label = "main", std::string_view method = "POST") const {
    auto result = admit(headers, command, label, method);
    EXPECT_TRUE(std::holds_alternative<ChannelReply>(result)) << command;
    return std::holds_alternative<ChannelReply>(result) ? std::get<ChannelReply>(result)
                                                        : ChannelReply{};
  }

  // Skips admission and goes straight to `readHostCall` with the fixture's picked paths, so body
  // parsing and path checks are tested on their own.
  std::variant<ChannelReply, HostCall> call(std::string_view command, std::string_view body,
                                            Headers headers = {}) const {
    return readHostCall(command, headers, ByteBuffer(bytes(body)), picked);
  }
};

// Each granted command is admitted and echoed back unchanged as the result.
TEST_F(Channel, AdmitsTheSixCommandsFromTheProgramsPageWithTheKey) {
  for (std::string_view command : grantedCommands) {
    auto result = admit(goodHeaders(), command);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << command;
    EXPECT_EQ(std::get<std::string>(result), command);
  }
  // Header names are matched without regard to case: lower-case Origin and key headers are still
  // admitted.
  Headers lowerCase = {{"origin", "mosavel://localhost"},
                       {"x-mosavel-key", std::string(key.text())}};
  EXPECT_TRUE(std::holds_alternative<std::string>(admit(lowerCase, "dialog/open")));
}

TEST_F(Channel, RefusesAnyOtherOriginFirstAndWithoutTheCorsHeader) {
  // The origin must match exactly. A missing origin, "null", another scheme, host or case, a
  // longer host or a trailing slash are all refused.
  for (const char* origin :
       {"", "null", "http://localhost", "mosavel://localhost.evil.example", "mosavel://other",
        "MOSAVEL://localhost", "ipc://localhost", "mosavel://localhost/"}) {
    // Even with a wrong key and a command outside the grant: the origin is checked first.
    for (std::string_view candidate : {key.text(), std::string_view("wrong")}) {
      ChannelReply reply = refusalOf(headersWith(origin, candidate), "dialog/message");
      EXPECT_EQ(reply.status, 403) << origin;
      // Unlike a key refusal, an origin refusal carries no allow-origin header.
      EXPECT_FALSE(reply.allowOrigin) << origin;
    }
  }
}

TEST_F(Channel, RefusesAMissingOrWrongKeyWithoutRepeatingAnyKey) {
  // Three near misses: another valid key, the right key cut to 19 characters, and the right key
  // with one character added.
  std::string other(ChannelKey::generate().text());
  std::string truncated(key.text().substr(0, 19));
  for (const std::string& candidate :
       {std::string(), other, truncated, std::string(key.text()) + "x"}) {
    for (std::string_view command : {"fs/read-file", "dialog/message"}) {
      ChannelReply reply = refusalOf(headersWith("mosavel://localhost", candidate), command);
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(bodyText(reply), "request refused");
      EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
      EXPECT_TRUE(reply.allowOrigin);
      // The refusal text is fixed, so it never echoes the expected key back.
      EXPECT_THAT(bodyText(reply), Not(HasSubstr(key.text())));
    }
  }
}

TEST_F(Channel, RefusesCommandsOutsideTheGrantAndOtherWindows) {
  // Commands are compared as text: "x/../fs/open" is not resolved into a granted command, and the
  // empty command is refused too.
  for (const char* command :
       {"dialog/message", "fs/close", "fs/remove", "fs/read", "", "x/../fs/open"}) {
    ChannelReply reply = refusalOf(goodHeaders(), command);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(bodyText(reply), "command not allowed: " + std::string(command));
  }
  // A granted command from any window label but "main" gets the same refusal as an ungranted
  // command.
  for (const char* label : {"", "other", "main2"}) {
    ChannelReply reply = refusalOf(goodHeaders(), "fs/read-file", label);
    EXPECT_EQ(bodyText(reply), "command not allowed: fs/read-file") << label;
  }
  // Another URI host is refused, and the refusal text repeats the whole URI rather than just its
  // path.
  std::string uri = "ipc://elsewhere/fs/read-file";
  auto result = admitRequest({"POST", uri, goodHeaders(), "main"}, key, settings.grant);
  ASSERT_TRUE(std::holds_alternative<ChannelReply>(result));
  EXPECT_EQ(bodyText(std::get<ChannelReply>(result)), "command not allowed: " + uri);
  // A wrong method is a malformed request (400), not a refused one (403).
  EXPECT_EQ(refusalOf(goodHeaders(), "fs/read-file", "main", "GET").status, 400);
}

// Filter names keep their UTF-8 text, and the extensions keep their order.
TEST_F(Channel, ReadsTheDialogOptionsThePageSends) {
  auto open =
      call("dialog/open",
           R"({"options":{"multiple":false,"directory":false,"filters":[{"name":"Imágenes",)"
           R"("extensions":["jpg","jpeg","png","webp"]}]}})");
  ASSERT_TRUE(std::holds_alternative<HostCall>(open));
  const auto& openCall = std::get<OpenDialogCall>(std::get<HostCall>(open));
  ASSERT_EQ(openCall.filters.size(), 1u);
  EXPECT_EQ(openCall.filters[0].name, "Imágenes");
  EXPECT_THAT(openCall.filters[0].extensions, ::testing::ElementsAre("jpg", "jpeg", "png", "webp"));

  auto save = call(
      "dialog/save",
      R"({"options":{"defaultPath":"foto-puzle.pdf","filters":[{"name":"Documento PDF","extensions":["pdf"]}]}})");
  ASSERT_TRUE(std::holds_alternative<HostCall>(save));
  const auto& saveCall = std::get<SaveDialogCall>(std::get<HostCall>(save));
  EXPECT_EQ(saveCall.defaultPath, "foto-puzle.pdf");
  EXPECT_EQ(saveCall.filters[0].extensions, std::vector<std::string>{"pdf"});
}

TEST_F(Channel, RefusesMalformedRequestsWith400) {
  // Each body is well-formed JSON or empty but wrong for its command. Examples are missing
  // options, an open asking for several files or a folder, wrong value types, and an `fs/open`
  // whose options are missing, carry only read, or give write as a string. An empty write with no
  // headers lacks its rid or path header.
  const std::pair<const char*, const char*> cases[] = {
      {"dialog/open", ""},
      {"dialog/open", "{}"},
      {"dialog/open", R"({"options":{"multiple":true}})"},
      {"dialog/open", R"({"options":{"directory":true}})"},
      {"dialog/open", R"({"options":{"filters":{}}})"},
      {"dialog/open", R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"},
      {"dialog/save", R"({"options":{"defaultPath":3}})"},
      {"dialog/save", R"({"options":[]})"},
      {"fs/read-file", ""},
      {"fs/read-file", R"({"path":7})"},
      {"fs/read-file", R"(["/tmp/x"])"},
      {"fs/open", R"({"path":"/tmp/x"})"},
      {"fs/open", R"({"path":"/tmp/x","options":{"read":true}})"},
      {"fs/open", R"({"path":"/tmp/x","options":{"write":"yes"}})"},
      {"fs/write", ""},
      {"fs/write-file", ""},
  };
  for (const auto& [command, body] : cases) {
    auto result = call(command, body);
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(result)) << command << " " << body;
    EXPECT_EQ(std::get<ChannelReply>(result).status, 400) << command << " " << body;
  }
  // The rid header must be a plain unsigned decimal that fits; sign, trailing letters, empty text
  // and 11 digits all give 400.
  for (const char* rid : {"", "x", "-1", "1x", "99999999999"}) {
    auto result = call("fs/write", "", {{"X-Mosavel-Rid", rid}});
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(result)) << rid;
    EXPECT_EQ(std::get<ChannelReply>(result).status, 400) << rid;
    // Decided by the headers alone: the body is never read.
    EXPECT_EQ(refuseBeforeBody("fs/write", {{"X-Mosavel-Rid", rid}}, picked)->status, 400) << rid;
  }
  // A truncated percent escape in the path header is malformed (400) both before and after the
  // body.
  auto broken = call("fs/write-file", "", {{"X-Mosavel-Path", "%2Ftmp%2"}});
  EXPECT_EQ(std::get<ChannelReply>(broken).status, 400);
  EXPECT_EQ(refuseBeforeBody("fs/write-file", {{"X-Mosavel-Path", "%2Ftmp%2"}}, picked)->status,
            400);
}

// JSON-bodied commands, and commands outside the grant, get `maxOptionsBodyBytes`; the two writes
// get `maxBodyBytes`.
TEST(BodyBound, IsSmallForTheJsonCommandsAndTheDataBoundForTheWrites) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"dialog/open", maxOptionsBodyBytes},    {"dialog/save", maxOptionsBodyBytes},
      {"fs/read-file", maxOptionsBodyBytes},   {"fs/open", maxOptionsBodyBytes},
      {"fs/write-file", maxBodyBytes},         {"fs/write", maxBodyBytes},
      {"dialog/message", maxOptionsBodyBytes},
  };
  for (const auto& [command, bound] : cases) EXPECT_EQ(bodyBound(command), bound) << command;
  // A smaller data bound (the test build's) lowers the JSON commands' bound too, never raises it.
  EXPECT_EQ(bodyBound("fs/write", 1000), 1000u);
  EXPECT_EQ(bodyBound("fs/read-file", 1000), 1000u);
  EXPECT_EQ(bodyBound("fs/write-file", 1'000'000), 1'000'000u);
  EXPECT_EQ(bodyBound("fs/open", 1'000'000), maxOptionsBodyBytes);
}

// The longest path, every byte escaped as \u00XX, with the filters the page sends.
TEST_F(Channel, TheJsonBoundHoldsTheLongestPathFullyEscaped) {
  // With the leading slash the path is PATH_MAX - 1 bytes, leaving room for the terminating NUL.
  std::string path = "/" + std::string(PATH_MAX - 2, '\x01');
  // Picked first, so the path-taking commands reach a `HostCall` instead of a forbidden-path
  // refusal.
  picked.add(path);
  std::string filters = R"([{"name":"Imágenes","extensions":["jpg","jpeg","png","webp"]},)"
                        R"({"name":"Documento PDF","extensions":["pdf"]}])";
  const std::pair<const char*, std::string> cases[] = {
      {"dialog/open",
       R"({"options":{"multiple":false,"directory":false,"filters":)" + filters + "}}"},
      {"dialog/save",
       R"({"options":{"defaultPath":)" + jsonString(path) + ",\"filters\":" + filters + "}}"},
      {"fs/read-file", "{\"path\":" + jsonString(path) + "}"},
      {"fs/open", "{\"path\":" + jsonString(path) +
                      R"(,"options":{"write":true,"append":false,"create":true,"truncate":true}})"},
  };
  for (const auto& [command, body] : cases) {
    // The longest body must both fit the bound and still parse, so the bound never cuts off a
    // legal request.
    EXPECT_LE(body.size(), bodyBound(command)) << command;
    EXPECT_TRUE(std::holds_alternative<HostCall>(call(command, body))) << command;
  }
}

TEST_F(Channel, ReachesOnlyThePickedPathsAndNotTheirNeighbours) {
  picked.add("/home/ana/fotos/playa.jpg");
  picked.add("/home/ana/puzle.pdf");
  auto read = call("fs/read-file", R"({"path":"/home/ana/fotos/playa.jpg"})");
  ASSERT_TRUE(std::holds_alternative<HostCall>(read));
  EXPECT_EQ(std::get<ReadFileCall>(std::get<HostCall>(read)).path, "/home/ana/fotos/playa.jpg");

  // The write's path comes percent-encoded in a header; the body is the file's raw bytes.
  auto write = call("fs/write-file", "%PDF", {{"X-Mosavel-Path", "%2Fhome%2Fana%2Fpuzle.pdf"}});
  ASSERT_TRUE(std::holds_alternative<HostCall>(write));
  const auto& writeCall = std::get<WriteFileCall>(std::get<HostCall>(write));
  EXPECT_EQ(writeCall.path, "/home/ana/puzle.pdf");
  EXPECT_EQ(std::vector(writeCall.bytes.bytes().begin(), writeCall.bytes.bytes().end()),
            bytes("%PDF"));
  // Without an options header a write replaces the file (append off) and may create it (create
  // on).
  EXPECT_FALSE(writeCall.settings.append);
  EXPECT_TRUE(writeCall.settings.create);
  Headers pickedWrite{{"X-Mosavel-Path", "%2Fhome%2Fana%2Fpuzle.pdf"}};
  // An empty optional means the headers give no reason to refuse. `fs/read-file` carries its path
  // in the body, so its headers alone never refuse it.
  EXPECT_FALSE(refuseBeforeBody("fs/write-file", pickedWrite, picked));
  EXPECT_FALSE(refuseBeforeBody("fs/write", {{"X-Mosavel-Rid", "3"}}, picked));
  EXPECT_FALSE(refuseBeforeBody("fs/read-file", {}, picked));

  auto open = call(
      "fs/open",
      R"({"path":"/home/ana/puzle.pdf","options":{"write":true,"create":true,"truncate":true}})");
  ASSERT_TRUE(std::holds_alternative<HostCall>(open));
  EXPECT_TRUE(std::get<OpenHandleCall>(std::get<HostCall>(open)).settings.truncate);

  // Picked paths match byte for byte: a trailing space, a ".." detour, the parent folder, a
  // relative name, another case or an empty path is refused.
  for (const char* path : {"/home/ana/fotos/otra.jpg", "/home/ana/fotos/playa.jpg ",
                           "/home/ana/fotos/../fotos/playa.jpg", "/home/ana/fotos", "playa.jpg",
                           "/home/ana/fotos/PLAYA.JPG", ""}) {
    std::string expected = "forbidden path: " + std::string(path);
    auto refusedRead = call("fs/read-file", "{\"path\":" + jsonString(path) + "}");
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(refusedRead)) << path;
    EXPECT_EQ(std::get<ChannelReply>(refusedRead).status, 403);
    EXPECT_EQ(bodyText(std::get<ChannelReply>(refusedRead)), expected);

    // Every byte is escaped, so the header decodes back to exactly the refused path and the
    // refusal text can be compared.
    std::string encoded;
    for (char c : std::string(path)) {
      char escape[4];
      // Four bytes hold "%XX" and the terminating NUL.
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      encoded += escape;
    }
    auto refusedWrite = call("fs/write-file", "x", {{"X-Mosavel-Path", encoded}});
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(refusedWrite)) << path;
    EXPECT_EQ(bodyText(std::get<ChannelReply>(refusedWrite)), expected);
    std::optional<ChannelReply> early =
        refuseBeforeBody("fs/write-file", {{"X-Mosavel-Path", encoded}}, picked);
    ASSERT_TRUE(early.has_value()) << path;
    EXPECT_EQ(bodyText(*early), expected);

    auto refusedOpen =
        call("fs/open", "{\"path\":" + jsonString(path) + R"(,"options":{"write":true}})");
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(refusedOpen)) << path;
    EXPECT_EQ(bodyText(std::get<ChannelReply>(refusedOpen)), expected);
  }
}

// Options arrive as percent-encoded JSON in a header. Unreadable options fall back to the defaults
// instead of refusing the write.
TEST_F(Channel, ReadsWriteSettingsAndIgnoresUnreadableOnes) {
  picked.add("/tmp/a.pdf");
  auto settingsOf = [&](const char* options) {
    auto result = call("fs/write-file", "",
                       {{"X-Mosavel-Path", "%2Ftmp%2Fa.pdf"}, {"X-Mosavel-Options", options}});
    return std::get<WriteFileCall>(std::get<HostCall>(result)).settings;
  };
  // Decodes to {"append":true}; the next case to {"create":false}.
  EXPECT_TRUE(settingsOf("%7B%22append%22%3Atrue%7D").append);
  EXPECT_FALSE(settingsOf("%7B%22create%22%3Afalse%7D").create);
  // Fall back to the defaults: an empty or cut-off value, plain text, a JSON array, append given
  // as 1, and a bad escape.
  for (const char* unreadable :
       {"", "%7B", "nonsense", "%5B%5D", "%7B%22append%22%3A1%7D", "%ZZ"}) {
    WriteSettings settings = settingsOf(unreadable);
    EXPECT_FALSE(settings.append) << unreadable;
    EXPECT_TRUE(settings.create) << unreadable;
  }
}

// "+" stays a plus rather than a space. Hex digits may be lower case, and escaped UTF-8 bytes
// reassemble into the character. An incomplete or non-hex escape gives nullopt.
TEST(PercentDecode, UndoesEncodeUriComponent) {
  EXPECT_EQ(percentDecode("%2Fhome%2Fana%2Ffoto%20puzle.pdf"), "/home/ana/foto puzle.pdf");
  EXPECT_EQ(percentDecode("%C3%A1rbol-(1)!*'~.png"), "árbol-(1)!*'~.png");
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  EXPECT_EQ(percentDecode("%e2%82%ac"), "€");
  for (const char* broken : {"%", "%2", "%G0", "a%2"})
    EXPECT_EQ(percentDecode(broken), std::nullopt) << broken;
}

// A cancel (nullopt) answers JSON null. A chosen path is answered as a JSON string with its quotes
// and backslashes escaped, and it is added to picked exactly, without its parent folder.
TEST(PickedPathReply, AddsTheChosenPathBeforeAnsweringIt) {
  PickedPaths picked;
  ChannelReply cancelled = pickedPathReply(std::nullopt, picked);
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.contentType, "application/json");
  EXPECT_EQ(bodyText(cancelled), "null");
  ChannelReply chosen = pickedPathReply("/home/ana/\"raro\"\\ñ.png", picked);
  EXPECT_EQ(bodyText(chosen), R"("/home/ana/\"raro\"\\ñ.png")");
  EXPECT_TRUE(picked.contains("/home/ana/\"raro\"\\ñ.png"));
  EXPECT_FALSE(picked.contains("/home/ana"));
}

// The extension is added only when the last name has none. A dot in a folder name does not count,
// and a name's leading dot is not an extension; any existing extension, of any case, is kept.
TEST(WithFilterExtension, AddsTheFiltersExtensionToABareName) {
  const std::vector<FileFilter> pdf = {{"Documento PDF", {"pdf"}}};
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ana/puzle", "/home/ana/puzle.pdf"},
      {"/home/ana/puzle.pdf", "/home/ana/puzle.pdf"},
      {"/home/ana/puzle.PDF", "/home/ana/puzle.PDF"},
      {"/home/ana/puzle.png", "/home/ana/puzle.png"},
      {"/home/an.a/puzle", "/home/an.a/puzle.pdf"},
      {"/home/ana/.puzle", "/home/ana/.puzle.pdf"},
      {"/home/ana/.puzle.v2", "/home/ana/.puzle.v2"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(withFilterExtension(path, pdf), expected) << path;
  // With no filters there is no extension to add.
  EXPECT_EQ(withFilterExtension("/home/ana/puzle", {}), "/home/ana/puzle");
}

// Strict JSON only. Leading zeros, bare or signed numbers, trailing commas, raw control characters
// in strings, lone surrogates, out-of-range numbers, trailing values and non-JSON literals are all
// rejected. A surrogate pair decodes to one UTF-8 character.
TEST(Json, ReadsStrictJsonOnly) {
  std::optional<JsonValue> value =
      parseJson(R"( {"a":[1,-2.5e3,true,false,null],"b":{"c":"\u00e1\ud83d\ude00\n"}} )");
  ASSERT_TRUE(value);
  const JsonValue::Array& a = *value->member("a")->array();
  EXPECT_EQ(*a[0].number(), 1);
  EXPECT_EQ(*a[1].number(), -2500);
  EXPECT_TRUE(*a[2].boolean());
  EXPECT_FALSE(*a[3].boolean());
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(a[4].value));
  EXPECT_EQ(*value->member("b")->member("c")->string(), "á😀\n");
  for (const char* broken :
       {"",    "{",   "{\"a\"}",    "[1,]",    "[1 2]",    "01",          "1.",
        ".5",  "+1",  "1e",         "\"\\x\"", "\"a\nb\"", "\"\\ud83d\"", "\"\\ude00\"",
        "tru", "nul", "{\"a\":1,}", "1e999",   "[] []",    "'a'",         "NaN"}) {
    EXPECT_FALSE(parseJson(broken)) << broken;
  }
  // Nesting exactly `maxJsonDepth` deep parses; 100000 levels are rejected.
  EXPECT_TRUE(parseJson(std::string(maxJsonDepth, '[') + std::string(maxJsonDepth, ']')));
  EXPECT_FALSE(parseJson(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(Json, StringsRoundTripThroughTheWriter) {
  // A fixed seed (11) keeps the 500 rounds repeatable. Strings are up to 23 ASCII bytes, control
  // bytes and NUL included, and each must parse back unchanged.
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 24, '\0');
    for (char& c : text) c = static_cast<char>(random() % 128);
    std::optional<JsonValue> value = parseJson(jsonString(text));
    ASSERT_TRUE(value) << jsonString(text);
    EXPECT_EQ(*value->string(), text);
  }
}

}  // namespace
}  // namespace mosavel
