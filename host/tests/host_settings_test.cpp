/*
 * Checks the host's settings builder against the built-in asset table and icon images: the content
 * security policy text, the program identity, the single main window, the command grant and the
 * decoded window icons. It also checks how `buildHostSettings` and `parseSemanticVersion` fail on
 * bad input. Every failure the tests expect is a `HostError`; the icon cases also match part of
 * its message.
 */
#include "core/host_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/host_error.hpp"

namespace mosavel {
namespace {

using ::testing::HasSubstr;

// Four quoted sources in the order the policy must print them; `NeedsTheFourScriptHashes` reuses
// the first three of them.
const std::string_view sampleHashes[] = {
    "'sha256-bridgebridgebridgebridgebridgebridgebridge='",
    "'sha256-mainmainmainmainmainmainmainmainmainmainmai='",
    "'sha256-pdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfp='",
    "'sha256-workerworkerworkerworkerworkerworkerworker='",
};

TEST(ContentSecurityPolicy, IsTheElevenDirectivesWithTheHashesInScriptSrc) {
  // The hashes appear only in script-src, space-separated and in input order, with the closing
  // semicolon after the last one; all other directives are fixed text.
  EXPECT_EQ(contentSecurityPolicy(sampleHashes),
            "default-src 'self'; "
            "script-src 'self' 'sha256-bridgebridgebridgebridgebridgebridgebridge=' "
            "'sha256-mainmainmainmainmainmainmainmainmainmainmai=' "
            "'sha256-pdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfpdfp=' "
            "'sha256-workerworkerworkerworkerworkerworkerworker='; "
            "worker-src 'self'; style-src 'self'; img-src 'self' blob:; font-src 'self'; "
            "connect-src 'self' ipc: ipc://localhost; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
}

TEST(BuildHostSettings, DescribesTheProgramItsWindowAndItsGrant) {
  HostSettings settings = buildHostSettings(builtInAssetTable(), builtInIconImages());
  EXPECT_EQ(settings.identity.productName, "Mosavel");
  EXPECT_EQ(settings.identity.name, "Mosavel");
  EXPECT_EQ(settings.identity.version, "1.0.0");
  // Only the suffix is pinned, so the part of the identifier before ".mosavel" can change without
  // failing this test.
  EXPECT_TRUE(settings.identity.identifier.ends_with(".mosavel"));
  EXPECT_EQ(settings.package.name, "Mosavel");
  EXPECT_EQ(settings.package.packageName, "mosavel");
  EXPECT_EQ(settings.package.version, (SemanticVersion{1, 0, 0, "", ""}));

  ASSERT_EQ(settings.windows.size(), 1u);
  const WindowSettings& window = settings.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Mosavel");
  EXPECT_EQ(window.width, 1100);
  EXPECT_EQ(window.height, 760);
  EXPECT_EQ(window.minWidth, 900);
  EXPECT_EQ(window.minHeight, 640);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.maximizable);
  EXPECT_FALSE(window.dragDropEnabled);
  EXPECT_FALSE(window.incognito);

  // The settings must carry the policy built from the table's own script hashes, and must point at
  // that same table rather than a copy of it.
  EXPECT_EQ(settings.contentSecurityPolicy,
            contentSecurityPolicy(builtInAssetTable().scriptHashes));
  EXPECT_EQ(settings.assets, &builtInAssetTable());

  // The grant must list these six commands in exactly this sorted order, each bound to the "main"
  // window and limited to local pages.
  const char* const commands[] = {"dialog/open",  "dialog/save", "fs/open",
                                  "fs/read-file", "fs/write",    "fs/write-file"};
  ASSERT_EQ(settings.grant.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(settings.grant[i].command, commands[i]);
    EXPECT_EQ(settings.grant[i].windowLabel, "main");
    EXPECT_TRUE(settings.grant[i].localPagesOnly);
  }
}

TEST(IsGranted, AdmitsTheSixCommandsForTheMainWindowOnly) {
  HostSettings settings = buildHostSettings(builtInAssetTable(), builtInIconImages());
  // Window labels match exactly and are case-sensitive, so "Main", an empty label and any other
  // label are all refused.
  for (std::string_view command : grantedCommands) {
    EXPECT_TRUE(isGranted(settings.grant, command, "main")) << command;
    EXPECT_FALSE(isGranted(settings.grant, command, "other")) << command;
    EXPECT_FALSE(isGranted(settings.grant, command, "")) << command;
    EXPECT_FALSE(isGranted(settings.grant, command, "Main")) << command;
  }
  // Command names must also match in full: a trailing slash, upper case, an empty name or a
  // command outside the six is refused even for "main".
  for (const char* command : {"dialog/message", "fs/close", "fs/read", "fs/remove", "dialog/ask",
                              "", "dialog/open/", "DIALOG/OPEN", "core/window/close"}) {
    EXPECT_FALSE(isGranted(settings.grant, command, "main")) << command;
  }
}

TEST(BuildHostSettings, DecodesTheSixSquareIconImages) {
  HostSettings settings = buildHostSettings(builtInAssetTable(), builtInIconImages());
  // The six icons must come out in this order, each square at its listed size.
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(settings.windowIcons.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const RgbaImage& icon = settings.windowIcons[i];
    EXPECT_EQ(icon.width, sizes[i]);
    EXPECT_EQ(icon.height, sizes[i]);
    // Each icon holds four bytes per pixel; for 16 px that is 16 * 16 * 4 = 1024 bytes.
    ASSERT_EQ(icon.pixels.size(), std::size_t(sizes[i] * sizes[i] * 4));
    // A rounded tile: clear in the corner, opaque in the middle.
    EXPECT_EQ(icon.pixels[3], 0) << sizes[i];
    // Index of the centre pixel's first byte, and +3 is its alpha byte; for 16 px that is (8 * 16
    // + 8) * 4 = 544, so alpha is byte 547.
    std::size_t middle = (std::size_t(sizes[i] / 2) * sizes[i] + sizes[i] / 2) * 4;
    EXPECT_EQ(icon.pixels[middle + 3], 255) << sizes[i];
  }
}

TEST(BuildHostSettings, FailsWhenAnIconCannotBeDecoded) {
  std::span<const IconImage> real = builtInIconImages();
  const std::uint8_t notPng[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  // The real 16 px image with its last 20 bytes dropped, so decoding starts but cannot finish.
  std::vector<std::uint8_t> cut(real[0].png.begin(), real[0].png.end() - 20);
  struct Case {
    IconImage image;
    const char* message;
  };
  // The third case is a valid image labelled 24 px, so it decodes but fails the check that its
  // width and height equal the stated size.
  const Case cases[] = {
      {{16, notPng}, "The 16 px window icon could not be decoded"},
      {{16, cut}, "The 16 px window icon could not be decoded"},
      {{24, real[0].png}, "The 24 px window icon is not a square of its size"},
  };
  for (const Case& c : cases) {
    try {
      // Each case is passed alone as a one-image span; reaching the next line means no exception
      // was thrown, which counts as a failure.
      buildHostSettings(builtInAssetTable(), std::span(&c.image, 1));
      ADD_FAILURE() << c.message;
    } catch (const HostError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
  // An empty icon list is refused too.
  EXPECT_THROW(buildHostSettings(builtInAssetTable(), {}), HostError);
}

TEST(BuildHostSettings, NeedsTheFourScriptHashes) {
  // Only three of the four hashes are given, so building the settings must throw.
  const AssetTable table{builtInAssetTable().assets, std::span(sampleHashes, 3)};
  EXPECT_THROW(buildHostSettings(table, builtInIconImages()), HostError);
}

TEST(ParseSemanticVersion, ReadsCoreNumbersPreReleaseAndBuild) {
  EXPECT_EQ(parseSemanticVersion("1.0.0"), (SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(parseSemanticVersion("12.3.45"), (SemanticVersion{12, 3, 45, "", ""}));
  EXPECT_EQ(parseSemanticVersion("2.1.3-rc.1+build.5"),
            (SemanticVersion{2, 1, 3, "rc.1", "build.5"}));
  EXPECT_EQ(parseSemanticVersion("1.0.0+x-y"), (SemanticVersion{1, 0, 0, "", "x-y"}));
  // Refused forms include too few or too many core numbers, a leading zero, a non-digit or
  // negative part, an empty pre-release or build after its marker, an empty identifier inside the
  // pre-release, and surrounding spaces.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.-1.0", "1.0.0-",
                           "1.0.0+", "1.0.0-a..b", " 1.0.0", "1..0"}) {
    EXPECT_THROW(parseSemanticVersion(text), HostError) << text;
  }
}

}  // namespace
}  // namespace mosavel
