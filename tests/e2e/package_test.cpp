// The files a release carries for Linux, checked with the tools that read them: the Debian
// package by lintian and dpkg-deb, the manual page by man, the AppStream metadata by appstreamcli.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/shell_command.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The files this build made for the install (packaging/linux/ in the build folder).
fs::path made(const std::string& name) {
    return stripBinary().parent_path() / "packaging/linux" / name;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The lines of a tool's output that start so ("E: ", "W: ").
std::vector<std::string> linesStartingWith(const std::string& text, const std::vector<std::string>& starts) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        for (const std::string& start : starts) {
            if (line.starts_with(start)) {
                found.push_back(line);
            }
        }
        at = end + 1;
    }
    return found;
}

// A file inside the package, as it would be installed.
std::string packagedFile(const fs::path& deb, const std::string& path) {
    return runCommand("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -xOf - ." + path).second;
}

class DebianPackageFile : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<fs::path> built = builtPackage();
        if (!built || !fs::exists(*built)) {
            GTEST_SKIP() << "no package built: run scripts/package.sh (the test command does), or name one "
                            "in STRIP_DEB";
        }
        deb = *built;
    }
    fs::path deb;
};

}  // namespace

// Debian's own checks find nothing wrong: copyright, changelog, manual page, hardening.
TEST_F(DebianPackageFile, LintianFindsNoErrorAndNoWarning) {
    if (!onPath("lintian")) {
        GTEST_SKIP() << "lintian is missing (Debian: lintian)";
    }
    const auto [status, output] = runCommand("lintian --fail-on error,warning " + quoted(deb));
    EXPECT_EQ(linesStartingWith(output, {"E: ", "W: "}), std::vector<std::string>{}) << output;
    EXPECT_EQ(status, 0) << output;
    // What it only tells of: each hardening feature is in the program.
    const std::string tells = runCommand("lintian --display-info " + quoted(deb)).second;
    EXPECT_EQ(tells.find("hardening-"), std::string::npos) << tells;
}

// The licence travels with the package, word for word, and the changelog is this version's.
TEST_F(DebianPackageFile, CarriesTheLicenceAndThisVersionsChangelog) {
    const std::string copyright = packagedFile(deb, "/usr/share/doc/volume-strip/copyright");
    EXPECT_TRUE(
        copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright;
    EXPECT_NE(copyright.find("\nCopyright: 2026 the volume-strip authors\nLicense: Expat\n"),
              std::string::npos)
        << copyright;
    // The field's lines, unfolded, are LICENSE's terms.
    const std::string field = copyright.substr(copyright.find("License: Expat\n") + 15);
    const std::string terms =
        std::regex_replace(std::regex_replace(field, std::regex("^ \\.$", std::regex::multiline), ""),
                           std::regex("^ ", std::regex::multiline), "");
    const std::string licence = readBytes(fs::path(STRIP_SOURCE_DIR) / "LICENSE");
    EXPECT_EQ(terms, licence.substr(licence.find("Permission is hereby granted")));

    const std::string changelog =
        runCommand("dpkg-deb --fsys-tarfile " + quoted(deb) +
                   " | tar -xOf - ./usr/share/doc/volume-strip/changelog.gz | gunzip")
            .second;
    EXPECT_TRUE(changelog.starts_with("volume-strip (" STRIP_VERSION ") ")) << changelog;
    EXPECT_NE(changelog.find("\n -- volume-strip maintainers <"), std::string::npos) << changelog;
}

// man renders the page without a warning, and it says what the program does, where its settings
// lie and which signals end it.
TEST(ManualPage, SaysWhatItDoesWhereItsSettingsLieAndWhatEndsIt) {
    if (!onPath("man")) {
        GTEST_SKIP() << "man is missing (Debian: man-db)";
    }
    // Not to a terminal, man gives plain text; its warnings come first.
    const auto [status, page] =
        runCommand("MANWIDTH=200 man --warnings -E UTF-8 -l " + quoted(made("volume-strip.1.gz")));
    ASSERT_EQ(status, 0) << page;
    EXPECT_TRUE(page.starts_with("VOLUME-STRIP(1)")) << "a warning or no page:\n" << page;
    for (const char* says : {"volume-strip - master speaker volume on a thin strip above all windows",
                             "volume-strip " STRIP_VERSION, "beside the executable",
                             "$XDG_CONFIG_HOME/volume-strip/volume-strip.ini",
                             "~/.config/volume-strip/volume-strip.ini", "SIGTERM", "SIGINT", "SIGHUP"}) {
        EXPECT_NE(page.find(says), std::string::npos) << says << " is not in:\n" << page;
    }
}

// appstreamcli accepts the metadata (warnings fail it), installed beside the desktop entry it
// names; its screenshot is a file of the repository, of the size the metadata says.
TEST(AppStreamMetadata, IsValidAndItsScreenshotIsInTheRepository) {
    if (!onPath("appstreamcli")) {
        GTEST_SKIP() << "appstreamcli is missing (Debian: appstream)";
    }
    TempFolder root;
    const auto [installed, log] = runCommand("DESTDIR=" + quoted(root.path()) + " cmake --install " +
                                             quoted(stripBinary().parent_path()) + " --prefix /usr");
    ASSERT_EQ(installed, 0) << log;
    const auto [status, output] = runCommand("appstreamcli validate-tree --no-net " + quoted(root.path()));
    EXPECT_EQ(status, 0) << output;
    const auto [alone, said] =
        runCommand("appstreamcli validate --no-net " + quoted(made(STRIP_APPSTREAM_ID ".metainfo.xml")));
    EXPECT_EQ(alone, 0) << said;

    const std::string metadata = readBytes(made(STRIP_APPSTREAM_ID ".metainfo.xml"));
    std::smatch image;
    ASSERT_TRUE(std::regex_search(
        metadata, image,
        std::regex("<image type=\"source\" width=\"(\\d+)\" height=\"(\\d+)\">([^<]+)</image>")));
    const std::string url = image[3];
    const std::string base = STRIP_HOMEPAGE "/raw/v" STRIP_VERSION "/";
    ASSERT_TRUE(url.starts_with(base)) << url;
    const fs::path file = fs::path(STRIP_SOURCE_DIR) / url.substr(base.size());
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    // A PNG's size is in its header: width and height, big-endian, after the signature and IHDR.
    const std::string png = readBytes(file);
    ASSERT_GE(png.size(), 24u);
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto number = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(std::to_string(number(16)), image[1].str());
    EXPECT_EQ(std::to_string(number(20)), image[2].str());
}
