// The update description and the version rule.
#include "app/MacQuenthBrowserClient.h"

#include <gtest/gtest.h>

#include <optional>

TEST(UpdateDescriptionTest, VersionRule) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    std::optional<bool> newer;
  } cases[] = {
      {L"2026.2", L"2026.1.39.64", true},       {L"2026.1.39", L"2026.1.39.64", false},
      {L"2026.1.39.64", L"2026.1.39", true},    {L"2026.01.39.64", L"2026.1.39.64", false},
      {L"2026.1.39.64", L"2026.01.39.64", false}, {L"2026.1.0", L"2026.1", true},
      {L"2026.x", L"2026.1", std::nullopt},     {L"", L"1", std::nullopt},
      {L"1..2", L"1", std::nullopt},            {L"99999999999999999999", L"1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MacQuenthBrowserClient::isNewerVersion(c.a, c.b), c.newer) << c.a << " " << c.b;
  EXPECT_EQ(MacQuenthBrowserClient::runningVersion(), L"2026.1.39.64");
}

TEST(UpdateDescriptionTest, ReleasesOfThePlatformElement) {
  const std::string description =
      "<UpdateDescr>"
      "<Mac><Release Version=\"2026.2.0.1\" ReleaseDate=\"2026-03-07\" Update=\"optional\">"
      "<DownloadPath>https://dl.velnor.example/mac.zip</DownloadPath>"
      "<Description lang=\"en\">first</Description><Description lang=\"en\">New things</Description>"
      "<Description lang=\"\">ignored</Description><Description lang=\"de\"></Description></Release>"
      "<Release Version=\"2026.1.39.64\" ReleaseDate=\"2026-01-02\" Update=\"mandatory\"/></Mac>"
      "<Macintel><Release Version=\"2030.1\" ReleaseDate=\"2030-01-01\"/></Macintel>"
      "</UpdateDescr>";
  auto arm = MacQuenthBrowserClient::readReleases(description, false);
  ASSERT_EQ(arm.size(), 2u);
  EXPECT_EQ(arm[0].version, L"2026.2.0.1");
  EXPECT_FALSE(arm[0].mandatory);
  EXPECT_EQ(arm[0].year, 2026);
  EXPECT_EQ(arm[0].month, 3);
  EXPECT_EQ(arm[0].day, 7);
  EXPECT_EQ(arm[0].downloadPath, L"https://dl.velnor.example/mac.zip");
  EXPECT_EQ(arm[0].descriptions, (std::map<std::wstring, std::wstring>{{L"en", L"New things"}}));
  EXPECT_TRUE(arm[1].mandatory);
  auto intel = MacQuenthBrowserClient::readReleases(description, true);
  ASSERT_EQ(intel.size(), 1u);
  EXPECT_EQ(intel[0].version, L"2030.1");
  // Unreadable versions or dates make the description unusable; so does no platform element.
  for (const char* bad : {"<U><Mac><Release Version=\"2026.beta\" ReleaseDate=\"2026-01-01\"/></Mac></U>",
                          "<U><Mac><Release Version=\"2027\" ReleaseDate=\"soon\"/></Mac></U>",
                          "<U><Mac><Release Version=\"2027\" ReleaseDate=\"2026-xx-01\"/></Mac></U>",
                          "<U><Windows><Release Version=\"2027\" ReleaseDate=\"2026-01-01\"/></Windows></U>", "not xml", ""}) {
    EXPECT_TRUE(MacQuenthBrowserClient::readReleases(bad, false).empty()) << bad;
  }
}
